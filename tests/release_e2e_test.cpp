// Release of holders from the core, against the real holder binary: the test
// plays the core's connection (queue, writer and reader) to each holder.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "channel.hpp"
#include "holder_fixture.hpp"
#include "platform/unix.hpp"
#include "runtime_holders.hpp"

namespace {

using namespace e2e;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The core's side of one holder connection: a queue drained by a writer
// thread, and a reader that hands an Ack to the runtime.
class CoreSide {
 public:
  CoreSide(runtime::Holders& holders, std::string key, Conn conn,
           std::function<void()> on_ack = [] {})
      : holders_(holders), key_(std::move(key)), conn_(std::move(conn)) {
    auto [tx, rx] = channel::make<std::string>();
    tx.send(hp::encode_hello());
    {
      std::lock_guard l(holders_.lock);
      holders_.links.push_back(runtime::make_holder_link(key_, std::move(tx)));
    }
    const int fd = conn_.fd();
    writer_ = std::thread([fd, rx = std::move(rx)]() mutable {
      while (auto bytes = rx.recv())
        if (!send_all(fd, *bytes)) break;
    });
    reader_ = std::thread([this, on_ack = std::move(on_ack)] {
      while (true) {
        auto f = hp::read_frame(conn_.fd());
        if (!f || !*f) break;
        const bool ack = (*f)->kind == 107;
        {
          std::lock_guard l(mutex_);
          frames_.push_back(std::move(**f));
        }
        if (ack) {
          on_ack();
          runtime::holder_acked(holders_, key_);
        }
      }
      ended_ = true;
    });
  }
  ~CoreSide() {
    ::shutdown(conn_.fd(), SHUT_RDWR);
    reader_.join();
    {
      std::lock_guard l(holders_.lock);
      std::erase_if(holders_.links, [&](const runtime::HolderLink& h) { return h.key == key_; });
    }
    writer_.join();
  }

  std::vector<int> kinds() {
    std::lock_guard l(mutex_);
    std::vector<int> out;
    for (const auto& f : frames_) out.push_back(f.kind);
    return out;
  }
  bool ended() const { return ended_; }

 private:
  runtime::Holders& holders_;
  std::string key_;
  Conn conn_;
  std::thread writer_;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<hp::Frame> frames_;
  std::atomic<bool> ended_{false};
};

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Alive and not a zombie.
bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

TEST(ReleaseE2E, HandoverIsAcknowledgedAndTheNextCoreSeesIt) {
  Holder h;
  h.start();
  runtime::Holders holders;
  holders.older_holders["older"] = h.root() / "older.sock";
  {
    CoreSide core(holders, "h1", h.connect());
    ASSERT_TRUE(wait_for([&] { return !core.kinds().empty(); }));
    const auto t = Clock::now();
    runtime::release_holders(holders, hp::HolderControl::Handover);
    EXPECT_LT(Clock::now() - t, 5s);
    EXPECT_EQ(core.kinds(), (std::vector<int>{101, 107}));
    std::lock_guard l(holders.lock);
    EXPECT_TRUE(holders.links.empty());
    EXPECT_EQ(holders.older_holders.size(), 1u);
  }
  Conn next = h.connect();
  EXPECT_EQ(next.hello().welcome.previous, "handover");
}

TEST(ReleaseE2E, ShutdownEndsHoldersOldAndConnectedWithTheirScopes) {
  Holder connected;
  Holder older;
  connected.start();
  older.start();

  // A terminal whose program leaves a process in a session of its own,
  // carrying the terminal's scope.
  const std::string token = platform::unix::mint_scope_token();
  const fs::path pid_file = connected.root() / "escaped.pid";
  {
    Conn c = connected.connect();
    c.hello();
    hp::Spawn s = connected.program("setsid sh -c 'echo $$ > " + pid_file.string() +
                                    ".tmp; mv " + pid_file.string() + ".tmp " +
                                    pid_file.string() + "; exec sleep 1000' & exec sleep 1000");
    s.env["QV_SCOPE"] = token;
    c.send(hp::spawn_payload(1, s));
    ASSERT_EQ(c.next()->kind, 104);
  }
  ASSERT_TRUE(wait_for([&] { return fs::exists(pid_file); }));
  pid_t escaped = 0;
  std::ifstream(pid_file) >> escaped;
  ASSERT_GT(escaped, 0);
  ASSERT_TRUE(process_alive(escaped));
  {
    Conn c = older.connect();
    c.hello();
    c.send(hp::spawn_payload(1, older.program("sleep 1000")));
    ASSERT_EQ(c.next()->kind, 104);
  }

  runtime::Holders holders;
  holders.older_holders["older"] = older.socket();
  std::atomic<int> alive_at_ack{-1};
  {
    CoreSide core(holders, "h1", connected.connect(),
                  [&] { alive_at_ack = process_alive(escaped) ? 1 : 0; });
    ASSERT_TRUE(wait_for([&] { return !core.kinds().empty(); }));
    runtime::release_holders(holders, hp::HolderControl::Shutdown);
    EXPECT_EQ(core.kinds().back(), 107);
    EXPECT_TRUE(wait_for([&] { return core.ended(); }));
  }
  EXPECT_EQ(alive_at_ack.load(), 0) << "the scope's process outlived the acknowledgement";
  EXPECT_TRUE(holders.older_holders.empty());
  for (Holder* h : {&connected, &older}) {
    auto status = h->wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_FALSE(fs::exists(h->socket()));
  }
  if (process_alive(escaped)) ::kill(escaped, SIGKILL);
}

// A socket that accepts one connection, records what arrives and never
// answers or closes.
class SilentServer {
 public:
  explicit SilentServer(const fs::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      ssize_t n;
      while ((n = ::read(c, buf, sizeof buf)) > 0) {
        std::lock_guard l(mutex_);
        got_.append(buf, static_cast<std::size_t>(n));
      }
      ::close(c);
    });
  }
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string got() {
    std::lock_guard l(mutex_);
    return got_;
  }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::string got_;
};

TEST(ReleaseE2E, SilentOlderHolderIsCutOffAndAMissingOneSkipped) {
  char tmpl[] = "/tmp/tarnvale-release-test-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  runtime::Holders holders;
  holders.older_holders["a"] = root / "gone.sock";
  holders.older_holders["b"] = root / "silent.sock";
  holders.older_holders["c"] = root / "gone-too.sock";
  {
    SilentServer silent(root / "silent.sock");
    const auto t = Clock::now();
    runtime::release_holders(holders, hp::HolderControl::Shutdown);
    const auto took = Clock::now() - t;
    // One limit for the silent holder; nothing for the missing ones.
    EXPECT_GE(took, runtime::kReleaseCloseLimit);
    EXPECT_LT(took, runtime::kReleaseCloseLimit + 2s);
    EXPECT_EQ(silent.got(),
              hp::encode_hello() + hp::encode_control(hp::HolderControl::Shutdown));
  }
  EXPECT_TRUE(holders.older_holders.empty());
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
