#include "holder.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "log.hpp"
#include "platform/unix.hpp"
#include "restart.hpp"
#include "rpc_error.hpp"
#include "runtime.hpp"

namespace holder {

namespace proto = holder_proto;
using proto::FrameKind;

// ---------------------------------------------------------------- channel

bool Channel::send(std::string bytes) {
  std::lock_guard l(mutex_);
  if (receiver_closed_) return false;
  queue_.push_back(std::move(bytes));
  ready_.notify_one();
  return true;
}

std::optional<std::string> Channel::recv() {
  std::unique_lock l(mutex_);
  ready_.wait(l, [&] { return !queue_.empty() || sender_closed_ || receiver_closed_; });
  if (receiver_closed_ || queue_.empty()) return std::nullopt;
  std::string out = std::move(queue_.front());
  queue_.pop_front();
  return out;
}

void Channel::close_sender() {
  std::lock_guard l(mutex_);
  sender_closed_ = true;
  ready_.notify_all();
}

void Channel::close_receiver() {
  std::lock_guard l(mutex_);
  receiver_closed_ = true;
  queue_.clear();
  ready_.notify_all();
}

// ---------------------------------------------------------------- gauge

void wait_queue(QueueGauge& gauge, std::uint64_t limit, Clock::duration time_limit) {
  std::unique_lock l(gauge.mutex);
  const bool unbounded = time_limit == Clock::duration::max();
  const auto deadline = unbounded ? Clock::time_point::max() : Clock::now() + time_limit;
  while (gauge.attached && gauge.count > limit) {
    if (unbounded) {
      gauge.changed.wait(l);
    } else if (gauge.changed.wait_until(l, deadline) == std::cv_status::timeout &&
               Clock::now() >= deadline) {
      return;
    }
  }
}

// ---------------------------------------------------------------- ring

void OutputRing::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (buf_.empty()) buf_.resize(kRingLimit);
  const std::size_t cap = buf_.size();
  if (bytes.size() >= cap) {
    std::memcpy(buf_.data(), bytes.data() + (bytes.size() - cap), cap);
    start_ = 0;
    size_ = cap;
    return;
  }
  std::size_t at = (start_ + size_) % cap;
  std::size_t first = std::min(bytes.size(), cap - at);
  std::memcpy(buf_.data() + at, bytes.data(), first);
  std::memcpy(buf_.data(), bytes.data() + first, bytes.size() - first);
  size_ += bytes.size();
  if (size_ > cap) {
    start_ = (start_ + (size_ - cap)) % cap;
    size_ = cap;
  }
}

std::string OutputRing::contents() const {
  std::string out(size_, '\0');
  if (size_ == 0) return out;
  const std::size_t cap = buf_.size();
  std::size_t first = std::min(size_, cap - start_);
  std::memcpy(out.data(), buf_.data() + start_, first);
  std::memcpy(out.data() + first, buf_.data(), size_ - first);
  return out;
}

PtyHandle::~PtyHandle() {
  if (fd >= 0) ::close(fd);
}

HeldRecord::~HeldRecord() {
  if (input) input->close_sender();
}

// ---------------------------------------------------------------- helpers

namespace {

bool write_all(int fd, std::string_view bytes, bool socket) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = socket ? ::send(fd, p, left, MSG_NOSIGNAL) : ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

template <class F>
bool start_thread(F&& fn) {
  try {
    std::thread(std::forward<F>(fn)).detach();
    return true;
  } catch (const std::system_error& e) {
    log_line::say("cannot start a thread: {}", e.what());
    return false;
  }
}

HeldRecord* find(State& state, std::uint32_t id) {
  auto it = state.terminals.find(id);
  return it == state.terminals.end() ? nullptr : it->second.get();
}

void core_writer(std::shared_ptr<State> state, std::shared_ptr<QueueGauge> gauge,
                 std::shared_ptr<Channel> queue, int fd, std::uint64_t number) {
  while (auto buf = queue->recv()) {
    if (!write_all(fd, *buf, true)) break;
    std::lock_guard g(gauge->mutex);
    if (gauge->attached) gauge->count -= std::min<std::uint64_t>(gauge->count, buf->size());
    gauge->changed.notify_all();
  }
  queue->close_receiver();
  {
    std::lock_guard g(gauge->mutex);
    gauge->attached = false;
    gauge->changed.notify_all();
  }
  {
    std::lock_guard l(state->lock);
    if (state->core && state->core->number == number) end_connection(*state, "crash");
  }
  ::close(fd);
}

void pty_writer(std::shared_ptr<Channel> input, int fd) {
  while (auto buf = input->recv()) {
    if (!write_all(fd, *buf, false)) break;
  }
  input->close_receiver();
  ::close(fd);
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void child_waiter(pid_t pid, std::shared_ptr<State> state, std::uint32_t id,
                  std::optional<std::string> scope) {
  // Observe the exit without reaping: the zombie keeps the pid and its group
  // reserved, so signals sent while the exit is not yet recorded cannot reach
  // an unrelated process. The program is reaped once the exit is recorded.
  siginfo_t info{};
  while (true) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    log_line::say("wait {}: {}", runtime::terminal_address(id), errno_text(errno));
    return;
  }
  proto::Exit e;
  if (info.si_code == CLD_EXITED)
    e.code = info.si_status;
  else
    e.signal = info.si_status;

  if (scope) {
    state->pending_teardowns.fetch_add(1);
    platform::unix::end_scope_processes(std::span<const std::string>(&*scope, 1));
    state->pending_teardowns.fetch_sub(1);
  }

  const auto t = Clock::now();
  std::unique_lock l(state->lock);
  while (true) {
    HeldRecord* rec = find(*state, id);
    if (rec == nullptr) {
      l.unlock();
      reap(pid);
      return;
    }
    if (rec->output_ended) break;
    if (!rec->resumed_at) {
      state->changed.wait(l);
      continue;
    }
    const auto d = std::max(*rec->resumed_at, t) + std::chrono::milliseconds(200);
    if (Clock::now() < d) {
      state->changed.wait_until(l, d);
      continue;
    }
    break;
  }
  HeldRecord* rec = find(*state, id);
  rec->exit = e;
  send_to_core(*state, proto::encode_exit(id, e));
  rec->reaped = true;
  reap(pid);  // a zombie: returns at once
}

// Everything the new process needs, prepared before fork so that the child
// only makes async-signal-safe calls.
struct ExecPlan {
  std::vector<std::string> candidates;
  std::vector<char*> argv;
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
};

ExecPlan plan_exec(const proto::Spawn& req) {
  ExecPlan plan;
  const std::string& name = req.argv.front();
  if (name.find('/') != std::string::npos) {
    plan.candidates.push_back(name);
  } else if (!name.empty()) {
    auto it = req.env.find("PATH");
    std::string_view path = it != req.env.end() ? std::string_view(it->second) : "/bin:/usr/bin";
    while (true) {
      auto colon = path.find(':');
      std::string_view dir = path.substr(0, colon);
      std::string cand = dir.empty() ? name : std::string(dir) + "/" + name;
      plan.candidates.push_back(std::move(cand));
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  for (const auto& a : req.argv) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);
  for (const auto& [k, v] : req.env) plan.env_strings.push_back(k + "=" + v);
  for (auto& s : plan.env_strings) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  return plan;
}

[[noreturn]] void child_fail(int report_fd, int err) {
  ssize_t unused = ::write(report_fd, &err, sizeof err);
  (void)unused;
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void exec_child(const ExecPlan& plan, const char* cwd, int in_fd, int out_fd,
                             int secondary, int report_fd) {
  if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(secondary, 2) < 0)
    child_fail(report_fd, errno);
  if (::chdir(cwd) != 0) child_fail(report_fd, errno);
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  ::sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::setsid() < 0) child_fail(report_fd, errno);
  if (::ioctl(0, TIOCSCTTY, 0) != 0) child_fail(report_fd, errno);
  int err = ENOENT;
  bool denied = false;
  for (const auto& cand : plan.candidates) {
    ::execve(cand.c_str(), plan.argv.data(), plan.envp.data());
    err = errno;
    if (err == EACCES) {
      denied = true;
    } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
               err != ETIMEDOUT) {
      break;
    }
  }
  child_fail(report_fd, denied && (err == ENOENT || err == ENOTDIR) ? EACCES : err);
}

void set_size(int fd, std::uint16_t cols, std::uint16_t rows) {
  struct winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ::ioctl(fd, TIOCSWINSZ, &ws);
}

// Opens a pseudo-terminal pair, both sides close-on-exec.
Result<std::pair<int, int>> open_pty(std::uint16_t cols, std::uint16_t rows) {
  int main_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (main_fd < 0) return fail(Error(errno_text(errno)));
  char name[128];
  if (::grantpt(main_fd) != 0 || ::unlockpt(main_fd) != 0 ||
      ::ptsname_r(main_fd, name, sizeof name) != 0) {
    int err = errno;
    ::close(main_fd);
    return fail(Error(errno_text(err)));
  }
  int sec = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (sec < 0) {
    int err = errno;
    ::close(main_fd);
    return fail(Error(errno_text(err)));
  }
  struct winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  if (::ioctl(main_fd, TIOCSWINSZ, &ws) != 0) {
    int err = errno;
    ::close(sec);
    ::close(main_fd);
    return fail(Error(errno_text(err)));
  }
  return std::pair{main_fd, sec};
}

void close_fds(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

Result<void> read_loop(const std::shared_ptr<State>& state, int fd, std::uint64_t number) {
  while (true) {
    auto got = proto::read_frame(fd);
    if (!got) return std::unexpected(got.error());
    if (!*got) return {};
    proto::Frame& f = **got;
    const std::uint32_t id = f.terminal;
    switch (static_cast<FrameKind>(f.kind)) {
      case FrameKind::Spawn: {
        auto req = proto::decode_spawn(f.payload);
        if (!req) return std::unexpected(req.error());
        std::lock_guard l(state->lock);
        spawn(state, id, *req);
        break;
      }
      case FrameKind::TerminalInput: {
        std::lock_guard l(state->lock);
        if (auto* rec = find(*state, id)) rec->input->send(std::move(f.payload));
        break;
      }
      case FrameKind::Size: {
        auto size = proto::decode_size(f.payload);
        if (!size) return std::unexpected(size.error());
        std::lock_guard l(state->lock);
        if (auto* rec = find(*state, id)) {
          rec->cols = size->cols;
          rec->rows = size->rows;
          set_size(rec->terminal->fd, size->cols, size->rows);
        }
        break;
      }
      case FrameKind::Signal: {
        auto sig = proto::decode_signal(f.payload);
        if (!sig) return std::unexpected(sig.error());
        std::lock_guard l(state->lock);
        auto* rec = find(*state, id);
        if (rec != nullptr && !rec->exit && !rec->reaped) {
          ::kill(-rec->pid, sig->signal);
          pid_t fg = ::tcgetpgrp(rec->terminal->fd);
          if (fg > 0 && fg != rec->pid) ::kill(-fg, sig->signal);
        }
        break;
      }
      case FrameKind::Close: {
        bool exit_now = false;
        {
          std::lock_guard l(state->lock);
          auto it = state->terminals.find(id);
          if (it != state->terminals.end()) {
            std::unique_ptr<HeldRecord> rec = std::move(it->second);
            state->terminals.erase(it);
            if (!rec->output_ended && !rec->reaped) ::kill(-rec->pid, SIGHUP);
          }
          exit_now = state->draining.load() && state->terminals.empty();
        }
        if (exit_now) exit(*state);
        break;
      }
      case FrameKind::ForegroundQuery: {
        std::lock_guard l(state->lock);
        std::int32_t pgid = -1;
        auto* rec = find(*state, id);
        if (rec != nullptr && !rec->exit) {
          pid_t fg = ::tcgetpgrp(rec->terminal->fd);
          pgid = fg > 0 ? fg : -1;
        }
        send_to_core(*state, proto::encode_foreground(id, {pgid}));
        break;
      }
      case FrameKind::Control: {
        auto mode = proto::decode_control(f.payload);
        if (!mode) return std::unexpected(mode.error());
        std::unique_lock l(state->lock);
        if (!state->core || state->core->number != number) return {};
        if (*mode == proto::HolderControl::Handover) {
          for (auto& [tid, rec] : state->terminals) rec->ring.clear();
          send_to_core(*state, proto::frame(FrameKind::Ack, 0, {}));
          end_connection(*state, "handover");
          return {};
        }
        std::vector<std::string> scopes;
        for (auto& [tid, rec] : state->terminals)
          if (rec->scope) scopes.push_back(*rec->scope);
        l.unlock();
        for (auto& token : scopes) {
          state->pending_teardowns.fetch_add(1);
          bool started = start_thread([state, token] {
            platform::unix::end_scope_processes(std::span<const std::string>(&token, 1));
            state->pending_teardowns.fetch_sub(1);
          });
          if (!started) state->pending_teardowns.fetch_sub(1);
        }
        wait_teardowns(*state);
        std::shared_ptr<QueueGauge> gauge;
        l.lock();
        send_to_core(*state, proto::frame(FrameKind::Ack, 0, {}));
        if (state->core) gauge = state->core->gauge;
        l.unlock();
        if (gauge) wait_queue(*gauge, 0, std::chrono::seconds(5));
        exit(*state);
      }
      case FrameKind::Drain: {
        state->draining.store(true);
        bool empty;
        {
          std::lock_guard l(state->lock);
          empty = state->terminals.empty();
        }
        if (empty) exit(*state);
        break;
      }
      default:
        break;  // a later Hello and unknown kinds are ignored
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- connections

std::chrono::milliseconds grace_from_env(const char* value) {
  constexpr std::chrono::milliseconds kDefault{3000};
  if (value == nullptr) return kDefault;
  std::string_view s(value);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefault;
  std::int64_t ms = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
  if (ec != std::errc() || ptr != s.data() + s.size() || ms < 0 || s.front() == '-')
    return kDefault;
  return std::chrono::milliseconds(ms);
}

bool peer_is_owner(int fd, uid_t owner) {
  struct ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == owner;
}

Result<int> listen_on(const std::string& path) {
  struct sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    return fail(fmt::format("socket path {} is too long", path));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(sys_error("cannot create a socket", errno));
  // Only the owner may connect: the socket file is created without rights
  // for others.
  mode_t old = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int err = errno;
  ::umask(old);
  if (rc != 0) {
    ::close(fd);
    return fail(sys_error(fmt::format("cannot bind {}", path), err));
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    err = errno;
    ::close(fd);
    return fail(sys_error(fmt::format("cannot listen on {}", path), err));
  }
  return fd;
}

Result<void> accept_loop(const std::shared_ptr<State>& state, int listen_fd) {
  while (true) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return fail(sys_error("accept", errno));
    }
    if (!start_thread([state, fd] { serve_connection(state, fd); })) ::close(fd);
  }
}

Result<std::uint64_t> attach_core(const std::shared_ptr<State>& state, int fd, std::string first) {
  int writer_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (writer_fd < 0) return fail(sys_error("dup", errno));
  int control_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (control_fd < 0) {
    int err = errno;
    ::close(writer_fd);
    return fail(sys_error("dup", err));
  }
  const std::uint64_t number = ++state->connections;
  auto queue = std::make_shared<Channel>();
  auto gauge = std::make_shared<QueueGauge>();
  if (!start_thread([state, gauge, queue, writer_fd, number] {
        core_writer(state, gauge, queue, writer_fd, number);
      })) {
    close_fds({writer_fd, control_fd});
    return fail("cannot start the connection's writer");
  }
  state->core = CoreLink{queue, gauge, number, control_fd};
  send_to_core(*state, std::move(first));
  return number;
}

void send_to_core(State& state, std::string bytes) {
  if (!state.core) return;
  {
    std::lock_guard g(state.core->gauge->mutex);
    state.core->gauge->count += bytes.size();
    state.core->gauge->changed.notify_all();
  }
  state.core->queue->send(std::move(bytes));
}

void end_connection(State& state, std::string_view reason) {
  if (state.core) {
    CoreLink link = std::move(*state.core);
    state.core.reset();
    if (reason == "handover") {
      std::lock_guard g(link.gauge->mutex);
      link.gauge->attached = false;
      link.gauge->changed.notify_all();
    } else {
      ::shutdown(link.control_fd, SHUT_RDWR);
    }
    link.queue->close_sender();
    ::close(link.control_fd);
  }
  state.previous = std::string(reason);
  state.ended_at = Clock::now();
}

void serve_connection(const std::shared_ptr<State>& state, int fd) {
  if (!peer_is_owner(fd, ::getuid())) {
    log_line::say("core connection: refused a peer that is not user {}", ::getuid());
    ::close(fd);
    return;
  }
  auto first = proto::read_frame(fd);
  if (!first) {
    ::close(fd);
    log_line::say("core connection: {}", first.error().message);
    return;
  }
  if (!*first || (*first)->kind != static_cast<std::uint8_t>(FrameKind::Hello)) {
    ::close(fd);
    return;
  }
  if (auto hello = proto::decode_hello((*first)->payload); !hello) {
    ::close(fd);
    log_line::say("core connection: {}", hello.error().message);
    return;
  }

  std::uint64_t number = 0;
  {
    std::lock_guard l(state->lock);
    if (state->core) end_connection(*state, "crash");
    proto::Welcome w;
    w.instance = state->instance;
    w.pid = static_cast<std::uint32_t>(::getpid());
    w.build = proto::build_identity();
    w.previous = state->previous;
    for (auto& [id, rec] : state->terminals)  // the map keeps ids ascending
      w.terminals.push_back({id, static_cast<std::uint32_t>(rec->pid), rec->cols, rec->rows,
                             rec->exit});
    std::string buffer = proto::encode_welcome(w);
    for (auto& [id, rec] : state->terminals)
      buffer += proto::frame(FrameKind::HeldTail, id, rec->ring.contents());
    auto attached = attach_core(state, fd, std::move(buffer));
    if (!attached) {
      log_line::say("core connection: {}", attached.error().message);
      ::close(fd);
      return;
    }
    number = *attached;
  }

  auto result = read_loop(state, fd, number);
  {
    std::lock_guard l(state->lock);
    if (state->core && state->core->number == number) end_connection(*state, "crash");
  }
  if (!result) log_line::say("core connection: {}", result.error().message);
  ::close(fd);
}

// ---------------------------------------------------------------- terminals

void pty_reader(std::shared_ptr<State> state, int fd, std::uint32_t id) {
  while (true) {
    std::string buf(proto::kHeaderSize + kReadSize, '\0');
    ssize_t n = ::read(fd, buf.data() + proto::kHeaderSize, kReadSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::string_view bytes(buf.data() + proto::kHeaderSize, static_cast<std::size_t>(n));
    std::shared_ptr<QueueGauge> full;
    {
      std::lock_guard l(state->lock);
      HeldRecord* rec = find(*state, id);
      if (rec == nullptr) {
        ::close(fd);
        return;
      }
      rec->ring.append(bytes);
      if (state->core) {
        // A short read gets a buffer of its own size; a long one is framed
        // in place.
        std::string out;
        if (static_cast<std::size_t>(n) < kReadSize / 2) {
          out = proto::frame(FrameKind::TerminalOutput, id, bytes);
        } else {
          std::string head = proto::frame(FrameKind::TerminalOutput, id, {});
          head[5] = static_cast<char>(n & 0xff);
          head[6] = static_cast<char>((n >> 8) & 0xff);
          head[7] = static_cast<char>((n >> 16) & 0xff);
          head[8] = static_cast<char>((n >> 24) & 0xff);
          std::memcpy(buf.data(), head.data(), proto::kHeaderSize);
          buf.resize(proto::kHeaderSize + static_cast<std::size_t>(n));
          out = std::move(buf);
        }
        send_to_core(*state, std::move(out));
        auto gauge = state->core->gauge;
        std::lock_guard g(gauge->mutex);
        if (gauge->attached && gauge->count > kQueueLimit) full = gauge;
      }
      if (full) rec->resumed_at.reset();
    }
    if (full) {
      wait_queue(*full, kQueueLimit, Clock::duration::max());
      {
        std::lock_guard l(state->lock);
        if (auto* rec = find(*state, id)) rec->resumed_at = Clock::now();
      }
      state->changed.notify_all();
    }
  }
  {
    std::lock_guard l(state->lock);
    if (auto* rec = find(*state, id)) rec->output_ended = true;
  }
  state->changed.notify_all();
  ::close(fd);
}

void spawn(const std::shared_ptr<State>& state, std::uint32_t id, const proto::Spawn& req) {
  if (auto* held = find(*state, id)) {
    send_to_core(*state, proto::encode_spawned(id, {static_cast<std::uint32_t>(held->pid)}));
    return;
  }
  auto failed = [&](const std::string& why) {
    std::string msg =
        fmt::format("cannot start {}: {}", req.argv.empty() ? "" : req.argv.front(), why);
    log_line::say("{}: {}", runtime::terminal_address(id), msg);
    send_to_core(*state, proto::encode_spawn_failed(id, {msg}));
  };
  if (req.argv.empty()) return failed("empty argv");

  auto pty = open_pty(req.cols, req.rows);
  if (!pty) return failed(pty.error().message);
  auto [main_fd, sec] = *pty;

  const ExecPlan plan = plan_exec(req);
  int in_fd = ::fcntl(sec, F_DUPFD_CLOEXEC, 3);
  int out_fd = in_fd < 0 ? -1 : ::fcntl(sec, F_DUPFD_CLOEXEC, 3);
  int report[2] = {-1, -1};
  if (out_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    close_fds({main_fd, sec, in_fd, out_fd});
    return failed(errno_text(err));
  }

  pid_t pid = ::fork();
  if (pid == 0) exec_child(plan, req.cwd.c_str(), in_fd, out_fd, sec, report[1]);
  int fork_err = errno;
  close_fds({report[1], sec, in_fd, out_fd});
  if (pid < 0) {
    close_fds({report[0], main_fd});
    return failed(errno_text(fork_err));
  }
  int child_err = 0;
  std::size_t got = 0;
  while (got < sizeof child_err) {
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(&child_err) + got, sizeof child_err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(report[0]);
  if (got == sizeof child_err) {
    reap(pid);
    ::close(main_fd);
    return failed(errno_text(child_err));
  }

  int writer_fd = ::fcntl(main_fd, F_DUPFD_CLOEXEC, 3);
  int reader_fd = writer_fd < 0 ? -1 : ::fcntl(main_fd, F_DUPFD_CLOEXEC, 3);
  if (reader_fd < 0) {
    int err = errno;
    close_fds({main_fd, writer_fd});
    // The program runs without its terminal; reap it when it ends.
    start_thread([pid] { reap(pid); });
    return failed(errno_text(err));
  }

  auto input = std::make_shared<Channel>();
  if (!start_thread([input, writer_fd] { pty_writer(input, writer_fd); })) {
    input->close_receiver();
    ::close(writer_fd);
  }
  auto rec = std::make_unique<HeldRecord>();
  rec->id = id;
  rec->input = input;
  rec->terminal = std::make_shared<PtyHandle>(main_fd);
  if (auto it = req.env.find("QV_SCOPE"); it != req.env.end()) rec->scope = it->second;
  rec->resumed_at = Clock::now();
  rec->pid = pid;
  rec->cols = req.cols;
  rec->rows = req.rows;
  std::optional<std::string> scope = rec->scope;
  state->terminals.emplace(id, std::move(rec));
  if (!start_thread([state, reader_fd, id] { pty_reader(state, reader_fd, id); }))
    ::close(reader_fd);
  start_thread([pid, state, id, scope] { child_waiter(pid, state, id, scope); });
  send_to_core(*state, proto::encode_spawned(id, {static_cast<std::uint32_t>(pid)}));
}

// ---------------------------------------------------------------- exit

void wait_teardowns(State& state) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (state.pending_teardowns.load() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void exit(State& state) {
  remove_quietly(state.socket_path);
  wait_teardowns(state);
  ::_exit(0);
}

// ---------------------------------------------------------------- keeper

namespace {
constexpr Clock::duration kPollMin = std::chrono::milliseconds(10);
constexpr Clock::duration kPollMax = std::chrono::milliseconds(100);
constexpr Clock::duration kDelayBaseMin = std::chrono::milliseconds(100);
constexpr Clock::duration kDelayMax = std::chrono::seconds(60);
constexpr Clock::duration kStartsWindow = std::chrono::seconds(300);

Clock::duration since(Clock::time_point then, Clock::time_point now) {
  return now > then ? now - then : Clock::duration::zero();
}
}  // namespace

Clock::duration keeper_poll(Clock::duration grace) {
  return std::clamp(grace, kPollMin, kPollMax);
}

Clock::duration restart_delay(Clock::duration grace, std::size_t recent) {
  // A grace of 0 would allow a start at every look.
  const Clock::duration base = std::max(grace, kDelayBaseMin);
  if (base >= kDelayMax) return kDelayMax;
  return std::min(base * (1 << std::min<std::size_t>(recent, 6)), kDelayMax);
}

KeeperAction keeper_decide(State& state, Clock::time_point now) {
  if (state.core) return KeeperAction::Wait;
  if (since(state.ended_at, now) < state.grace) return KeeperAction::Wait;
  if (state.terminals.empty()) return KeeperAction::Exit;
  std::erase_if(state.starts, [&](Clock::time_point t) { return t <= now - kStartsWindow; });
  const std::size_t n = state.starts.size();
  if (n > 0) {
    const auto newest = *std::max_element(state.starts.begin(), state.starts.end());
    if (since(newest, now) < restart_delay(state.grace, n)) return KeeperAction::Wait;
  }
  state.starts.push_back(now);
  state.ended_at = now;
  return KeeperAction::Start;
}

void keep_core(std::shared_ptr<State> state) {
  const auto poll = keeper_poll(state->grace);
  while (true) {
    std::this_thread::sleep_for(poll);
    {
      std::unique_lock l(state->lock);
      switch (keeper_decide(*state, Clock::now())) {
        case KeeperAction::Wait:
          continue;
        case KeeperAction::Exit:
          exit(*state);
        case KeeperAction::Start:
          break;
      }
    }
    auto started = restart::spawn_detached(state->paths, {"serve"}, "core.log");
    if (!started) {
      RpcError e{-32000, "unavailable", "cannot start core: " + started.error().message,
                 "check the core log in the state directory"};
      log_line::say("cannot start core: {}", debug_form(e));
    }
  }
}

Result<void> start_keeper(const std::shared_ptr<State>& state) {
  try {
    std::thread([state] { keep_core(state); }).detach();
  } catch (const std::system_error& e) {
    return fail(fmt::format("cannot start the core keeper: {}", e.what()));
  }
  return {};
}

}  // namespace holder
