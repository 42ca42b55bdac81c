// A holder process in a private temporary environment and a client
// connection that speaks the wire protocol to it as a core would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "holder_proto.hpp"

namespace e2e {

namespace hp = holder_proto;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One client connection to a holder.
class Conn {
 public:
  explicit Conn(int fd) : fd_(fd) {}
  Conn(Conn&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next frame; nullopt at the end of the stream. Fails the test on an
  // error (including the receive time-out).
  std::optional<hp::Frame> next() {
    auto r = hp::read_frame(fd_);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    if (!r) return std::nullopt;
    return *r;
  }
  // Reads frames until `done` says so or the stream ends; returns them all.
  std::vector<hp::Frame> until(const std::function<bool(const hp::Frame&)>& done) {
    std::vector<hp::Frame> got;
    while (auto f = next()) {
      got.push_back(std::move(*f));
      if (done(got.back())) break;
    }
    return got;
  }
  // Frames up to the end of the stream.
  std::vector<hp::Frame> to_end() {
    return until([](const hp::Frame&) { return false; });
  }

  // Hello, then the Welcome and one tail per terminal.
  struct Greeting {
    hp::Welcome welcome;
    std::vector<hp::Frame> tails;
  };
  Greeting hello() {
    send(hp::encode_hello());
    Greeting g;
    auto first = next();
    EXPECT_TRUE(first);
    if (!first) return g;
    EXPECT_EQ(first->kind, 101);
    auto w = hp::decode_welcome(first->payload);
    EXPECT_TRUE(w) << (w ? "" : w.error().message);
    if (!w) return g;
    g.welcome = *w;
    for (const auto& t : g.welcome.terminals) {
      auto tail = next();
      EXPECT_TRUE(tail);
      if (!tail) break;
      EXPECT_EQ(tail->kind, 102);
      EXPECT_EQ(tail->terminal, t.id);
      g.tails.push_back(std::move(*tail));
    }
    return g;
  }

 private:
  int fd_ = -1;
};

inline std::string output_of(const std::vector<hp::Frame>& frames, std::uint32_t id) {
  std::string out;
  for (const auto& f : frames)
    if (f.kind == 103 && f.terminal == id) out += f.payload;
  return out;
}

inline bool contains(const std::string& s, std::string_view what) {
  return s.find(what) != std::string::npos;
}

// A holder process in a private temporary environment.
class Holder {
 public:
  Holder() {
    char tmpl[] = "/tmp/tarnvale-holder-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    socket_ = root_ / "run" / "tarnvale-core" / "default.holder.sock";
    log_ = root_ / "holder.log";
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& root() const { return root_; }
  const fs::path& socket() const { return socket_; }
  fs::path state_dir() const { return root_ / "state" / "tarnvale-core"; }
  pid_t pid() const { return pid_; }

  // An environment variable for the holder; the keeper's grace is long
  // unless a test sets QV_HOLDER_GRACE_MS.
  void set_env(std::string name, std::string value) { env_[std::move(name)] = std::move(value); }
  // The executable to run in place of the built one.
  void set_exe(fs::path exe) { exe_ = std::move(exe); }

  // Runs `hold --socket <path>`; returns the child's pid.
  pid_t run(const fs::path& socket_path) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      ::setenv("HOME", root_.c_str(), 1);
      ::unsetenv("QV_SOCKET");
      ::unsetenv("QV_SESSION");
      ::setenv("QV_HOLDER_GRACE_MS", "600000", 1);
      for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
      int err = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err, 2);
      ::execl(exe_.c_str(), "tarnvale-core", "hold", "--socket", socket_path.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  void start() {
    pid_ = run(socket_);
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      if (auto fd = try_connect(); fd >= 0) {
        ::close(fd);
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "holder ended at start: " << log();
      }
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "holder socket never came up";
  }

  int try_connect() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  Conn connect() const {
    int fd = try_connect();
    EXPECT_GE(fd, 0) << "cannot connect to the holder";
    struct timeval tv{};
    tv.tv_sec = 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return Conn(fd);
  }

  // The holder's exit status, waiting at most `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    return wait_child(pid_, limit);
  }

  static std::optional<int> wait_child(pid_t& pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  std::string log() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool log_has(std::string_view what, std::chrono::milliseconds limit = 5s) const {
    const auto deadline = Clock::now() + limit;
    do {
      if (contains(log(), what)) return true;
      std::this_thread::sleep_for(5ms);
    } while (Clock::now() < deadline);
    return false;
  }

  hp::Spawn program(std::string script) const {
    hp::Spawn s;
    s.argv = {"sh", "-c", std::move(script)};
    const char* path = std::getenv("PATH");
    s.env = {{"PATH", path ? path : "/usr/bin:/bin"}, {"TERM", "xterm"}};
    s.cwd = root_.string();
    s.cols = 80;
    s.rows = 24;
    return s;
  }

 private:
  fs::path root_;
  fs::path socket_;
  fs::path log_;
  fs::path exe_ = TARNVALE_CORE_EXE;
  std::map<std::string, std::string> env_;
  pid_t pid_ = -1;
};

inline bool is_kind(const hp::Frame& f, int kind, std::uint32_t id) {
  return f.kind == kind && f.terminal == id;
}

}  // namespace e2e
