// The holder: a long-lived process that owns the pseudo-terminals and their
// programs and serves one current core connection at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "error.hpp"
#include "holder_proto.hpp"
#include "paths.hpp"

namespace holder {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kRingLimit = 1'048'576;
inline constexpr std::uint64_t kQueueLimit = 8'388'608;
inline constexpr std::size_t kReadSize = 65'536;

// A first-in first-out channel of byte buffers between one sender and one
// receiver. Either end may close it.
class Channel {
 public:
  // False when the receiver has gone.
  bool send(std::string bytes);
  // The next buffer; nullopt once the sender has closed and all is taken.
  std::optional<std::string> recv();
  void close_sender();
  // Drops whatever is queued; later sends fail.
  void close_receiver();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool sender_closed_ = false;
  bool receiver_closed_ = false;
};

// Bytes handed to a connection's queue and not yet written, or detached.
struct QueueGauge {
  std::mutex mutex;
  std::condition_variable changed;
  bool attached = true;
  std::uint64_t count = 0;
};

// Waits until the gauge is detached or counts at most `limit` bytes, or the
// time limit has passed (Clock::duration::max() waits without limit).
void wait_queue(QueueGauge& gauge, std::uint64_t limit, Clock::duration time_limit);

// The most recent output of a terminal, at most kRingLimit bytes, kept in a
// circular buffer so that trimming only advances its start.
class OutputRing {
 public:
  void append(std::string_view bytes);
  std::string contents() const;
  void clear() { start_ = size_ = 0; }
  std::size_t size() const { return size_; }

 private:
  std::vector<char> buf_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

// Owns one descriptor of a pseudo-terminal's main side.
struct PtyHandle {
  int fd = -1;
  explicit PtyHandle(int f) : fd(f) {}
  ~PtyHandle();
  PtyHandle(const PtyHandle&) = delete;
  PtyHandle& operator=(const PtyHandle&) = delete;
};

struct HeldRecord {
  std::uint32_t id = 0;
  std::shared_ptr<Channel> input;
  OutputRing ring;
  std::optional<std::string> scope;
  std::optional<holder_proto::Exit> exit;
  // nullopt while the output reader waits for room in the core's queue.
  std::optional<Clock::time_point> resumed_at;
  std::shared_ptr<PtyHandle> terminal;
  pid_t pid = 0;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool output_ended = false;
  // The program has been reaped: its pid and group may belong to others now.
  bool reaped = false;

  HeldRecord() = default;
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord();
};

struct CoreLink {
  std::shared_ptr<Channel> queue;
  std::shared_ptr<QueueGauge> gauge;
  std::uint64_t number = 0;
  int control_fd = -1;
};

struct State {
  std::string instance;
  Paths paths;
  std::string socket_path;
  Clock::duration grace{};

  std::mutex lock;
  std::optional<CoreLink> core;
  std::vector<Clock::time_point> starts;
  Clock::time_point ended_at = Clock::now();
  std::map<std::uint32_t, std::unique_ptr<HeldRecord>> terminals;
  std::string previous = "none";
  std::uint64_t connections = 0;
  std::condition_variable changed;

  std::atomic<int> pending_teardowns{0};
  std::atomic<bool> draining{false};
};

// The grace of QV_HOLDER_GRACE_MS: decimal milliseconds with an optional
// leading "+"; absent, empty or invalid gives 3000 ms.
std::chrono::milliseconds grace_from_env(const char* value);

// True when the peer of a connected Unix socket runs as `owner`.
bool peer_is_owner(int fd, uid_t owner);

// Binds and listens on `path` (the socket file is created private); an
// existing file there makes it fail.
Result<int> listen_on(const std::string& path);

// Accepts connections until accepting fails, serving each on a thread.
Result<void> accept_loop(const std::shared_ptr<State>& state, int listen_fd);

// Serves one accepted connection to its end and closes the socket.
void serve_connection(const std::shared_ptr<State>& state, int fd);

// With the state lock held: make a new connection on `fd` current (starting
// its writer) and queue `first` on it. Returns the connection's number.
Result<std::uint64_t> attach_core(const std::shared_ptr<State>& state, int fd, std::string first);

// With the state lock held: hand whole frames to the current connection.
void send_to_core(State& state, std::string bytes);

// With the state lock held: end the current connection for `reason`.
void end_connection(State& state, std::string_view reason);

// Threads of one terminal.
void pty_reader(std::shared_ptr<State> state, int fd, std::uint32_t id);

// Waits while scope teardowns are in flight, at most 5 s, looking every
// 25 ms.
void wait_teardowns(State& state);

// Removes the file at `path`; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

// The holder's exit: removes the socket file, gives teardowns up to 5 s,
// ends the process with status 0.
[[noreturn]] void exit(State& state);

// The core keeper: restarts a lost core once the grace has passed, backing
// off while starts keep failing, and ends the holder when it has neither a
// core nor terminals.
enum class KeeperAction { Wait, Exit, Start };

// How long the keeper sleeps between looks: the grace, between 10 ms and
// 100 ms.
Clock::duration keeper_poll(Clock::duration grace);

// The spacing after the newest of `recent` starts: the grace (at least
// 100 ms) doubled per recent start up to 6 times, at most 60 s.
Clock::duration restart_delay(Clock::duration grace, std::size_t recent);

// One look of the keeper at `now`, with the state lock held. For Start it
// has recorded the start (in `starts` and `ended_at`).
KeeperAction keeper_decide(State& state, Clock::time_point now);

// The keeper's loop; never returns.
[[noreturn]] void keep_core(std::shared_ptr<State> state);

// Starts the keeper on a thread of its own.
Result<void> start_keeper(const std::shared_ptr<State>& state);

// Starts a program for terminal `id` as `Spawn` asks (state lock held) and
// queues the reply.
void spawn(const std::shared_ptr<State>& state, std::uint32_t id,
           const holder_proto::Spawn& request);

}  // namespace holder
