#include "platform/unix.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "exec.hpp"
#include "utf8_text.hpp"

namespace platform::unix {

void random_bytes(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom cannot fail on a supported kernel with valid arguments.
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
}

std::string random_hex() {
  std::array<std::uint8_t, 16> bytes{};
  random_bytes(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

namespace {
std::once_flag g_exe_once;
std::string g_exe_path;

void read_exe_path() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n > 0 && static_cast<size_t>(n) < buf.size()) {
    buf.resize(static_cast<size_t>(n));
    g_exe_path = std::move(buf);
  }
}
}  // namespace

void record_exe_path() { std::call_once(g_exe_once, read_exe_path); }

const std::string& exe_path() {
  std::call_once(g_exe_once, read_exe_path);
  return g_exe_path;
}


// ---- Reading other processes ----

namespace {

// Reads a whole (proc) file; nothing when it cannot be opened or read.
std::optional<std::string> read_whole(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<std::string> read_proc(pid_t pid, const char* what) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), what);
  return read_whole(path);
}

}  // namespace

std::optional<ProcessArgs> parse_process_args(std::string_view cmdline,
                                              std::string_view environ_bytes) {
  ProcessArgs out;
  while (!cmdline.empty()) {
    size_t end = cmdline.find('\0');
    // A process that rewrote its argument area may leave the last string
    // unterminated; it still counts as an argument.
    std::string_view arg = cmdline.substr(0, end);
    out.argv.push_back(utf8_text::lossy(arg));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  out.env.assign(environ_bytes);
  return out;
}

std::optional<ProcessArgs> read_process_args(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto cmdline = read_proc(pid, "cmdline");
  if (!cmdline) return std::nullopt;
  auto env = read_proc(pid, "environ");
  if (!env) return std::nullopt;
  return parse_process_args(*cmdline, *env);
}

// ---- Scope tokens ----

std::uint64_t boot_ticks_now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  long hz = ::sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  auto h = static_cast<std::uint64_t>(hz);
  // Floor, as the kernel does for start times: a process started after this
  // instant never has a smaller start.
  return static_cast<std::uint64_t>(ts.tv_sec) * h +
         static_cast<std::uint64_t>(ts.tv_nsec) * h / 1000000000u;
}

std::string mint_scope_token() {
  return std::to_string(boot_ticks_now()) + "-" + random_hex();
}

std::optional<std::uint64_t> token_start(std::string_view token) {
  size_t dash = token.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view prefix = token.substr(0, dash);
  if (!prefix.empty() && prefix.front() == '+') prefix.remove_prefix(1);
  if (prefix.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : prefix) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// ---- Scope scans ----

namespace scope_detail {

std::optional<StatFields> parse_stat(std::string_view text) {
  // "pid (comm) state ppid ..." where comm may hold spaces and parentheses.
  size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  StatFields out;
  // Fields after the command: state is the 3rd of the line, ppid the 4th,
  // starttime the 22nd.
  int field = 3;
  while (!rest.empty() && field <= 22) {
    size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    if (field == 3) {
      if (word.size() != 1) return std::nullopt;
      out.state = word[0];
    } else if (field == 4) {
      auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), out.ppid);
      if (ec != std::errc() || p != word.data() + word.size()) return std::nullopt;
    } else if (field == 22) {
      auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), out.start);
      if (ec != std::errc() || p != word.data() + word.size()) return std::nullopt;
      return out;
    }
    ++field;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::vector<std::string> scope_needles(std::span<const std::string> tokens) {
  std::vector<std::string> needles;
  for (const auto& t : tokens) {
    std::string n = "QV_SCOPE=" + t;
    if (std::find(needles.begin(), needles.end(), n) == needles.end()) {
      needles.push_back(std::move(n));
    }
  }
  return needles;
}

EnvMark classify_env(std::string_view env, std::span<const std::string> needles) {
  static constexpr std::string_view kRuntime = "QV_RUNTIME=1";
  bool scoped = false;
  while (!env.empty()) {
    size_t end = env.find('\0');
    std::string_view piece = env.substr(0, end);
    if (piece == kRuntime) return EnvMark::Runtime;
    if (!scoped && std::find(needles.begin(), needles.end(), piece) != needles.end()) {
      scoped = true;
    }
    if (end == std::string_view::npos) break;
    env.remove_prefix(end + 1);
  }
  return scoped ? EnvMark::Scoped : EnvMark::None;
}

std::vector<pid_t> select_scope_pids(
    std::span<const std::string> tokens, std::span<const ProcessEntry> table,
    const std::function<std::optional<std::string>(const ProcessEntry&)>& read_env) {
  if (tokens.empty()) return {};
  auto needles = scope_needles(tokens);
  std::uint64_t bound = UINT64_MAX;
  for (const auto& t : tokens) {
    auto start = token_start(t);
    bound = std::min(bound, start.value_or(0));
  }
  std::unordered_set<pid_t> scoped;
  std::unordered_set<pid_t> runtime;
  for (const auto& e : table) {
    if (e.start < bound) continue;
    auto env = read_env(e);
    if (!env) continue;
    switch (classify_env(*env, needles)) {
      case EnvMark::Runtime: runtime.insert(e.pid); break;
      case EnvMark::Scoped: scoped.insert(e.pid); break;
      case EnvMark::None: break;
    }
  }
  if (!scoped.empty()) {
    for (;;) {
      size_t before = scoped.size();
      for (const auto& e : table) {
        if (scoped.contains(e.ppid) && !runtime.contains(e.pid)) scoped.insert(e.pid);
      }
      if (scoped.size() == before) break;
    }
  }
  std::vector<pid_t> out;
  for (const auto& e : table) {
    if (scoped.contains(e.pid)) {
      out.push_back(e.pid);
      scoped.erase(e.pid);  // a pid listed twice is returned once
    }
  }
  return out;
}

}  // namespace scope_detail

namespace {

using scope_detail::ProcessEntry;

// Live processes from /proc (zombies left out), without the caller.
std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> table;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return table;
  pid_t self = ::getpid();
  while (struct dirent* ent = ::readdir(dir)) {
    const char* name = ent->d_name;
    pid_t pid = 0;
    auto [p, ec] = std::from_chars(name, name + std::char_traits<char>::length(name), pid);
    if (ec != std::errc() || *p != '\0' || pid <= 0 || pid == self) continue;
    auto stat = read_proc(pid, "stat");
    if (!stat) continue;  // gone since the listing
    auto fields = scope_detail::parse_stat(*stat);
    if (!fields || fields->state == 'Z' || fields->state == 'X') continue;
    table.push_back({pid, fields->ppid, fields->start});
  }
  ::closedir(dir);
  return table;
}

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int pidfd_send_signal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0u));
}

// A process found by a scan, held by a pidfd so that a signal never reaches
// another process that reused its pid. Without pidfds (old kernels) the pid
// itself is used.
class ScannedProcess {
 public:
  ScannedProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ScannedProcess(ScannedProcess&& o) noexcept : pid_(o.pid_), fd_(o.fd_) { o.fd_ = -1; }
  ScannedProcess& operator=(ScannedProcess&&) = delete;
  ScannedProcess(const ScannedProcess&) = delete;
  ~ScannedProcess() {
    if (fd_ >= 0) ::close(fd_);
  }

  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (fd_ >= 0) {
      pidfd_send_signal(fd_, sig);
    } else {
      ::kill(pid_, sig);
    }
  }

 private:
  pid_t pid_;
  int fd_;
};

// Opens a handle on `pid` and checks that it is the process the table saw:
// the same start time, read after the handle was opened, while the handle's
// process is still alive (so the pid was not reused in between).
std::optional<ScannedProcess> open_checked(const ProcessEntry& e,
                                           std::string* env_out = nullptr) {
  int fd = pidfd_open(e.pid);
  if (fd < 0 && errno != ENOSYS) return std::nullopt;
  ScannedProcess proc(e.pid, fd);
  if (env_out != nullptr) {
    auto env = read_proc(e.pid, "environ");
    if (!env) return std::nullopt;
    *env_out = std::move(*env);
  }
  auto stat = read_proc(e.pid, "stat");
  if (!stat) return std::nullopt;
  auto fields = scope_detail::parse_stat(*stat);
  if (!fields || fields->start != e.start || fields->state == 'Z' || fields->state == 'X') {
    return std::nullopt;
  }
  if (fd >= 0 && pidfd_send_signal(fd, 0) != 0) return std::nullopt;
  return proc;
}

std::vector<ScannedProcess> scan(std::span<const std::string> tokens) {
  std::vector<ScannedProcess> found;
  if (tokens.empty()) return found;
  auto table = list_processes();
  auto needles = scope_detail::scope_needles(tokens);
  // Handles opened while reading environments, kept for the scoped ones.
  std::unordered_map<pid_t, ScannedProcess> held;
  auto read_env = [&](const ProcessEntry& e) -> std::optional<std::string> {
    std::string env;
    auto proc = open_checked(e, &env);
    if (!proc) return std::nullopt;
    if (scope_detail::classify_env(env, needles) == scope_detail::EnvMark::Scoped) {
      held.emplace(e.pid, std::move(*proc));
    }
    return env;
  };
  auto pids = scope_detail::select_scope_pids(tokens, table, read_env);
  std::unordered_map<pid_t, const ProcessEntry*> by_pid;
  for (const auto& e : table) by_pid.emplace(e.pid, &e);
  for (pid_t pid : pids) {
    if (auto it = held.find(pid); it != held.end()) {
      found.push_back(std::move(it->second));
      held.erase(it);
    } else if (auto proc = open_checked(*by_pid.at(pid))) {
      found.push_back(std::move(*proc));
    }
  }
  return found;
}

}  // namespace

std::vector<pid_t> scope_pids(std::span<const std::string> tokens) {
  std::vector<pid_t> out;
  for (const auto& p : scan(tokens)) out.push_back(p.pid());
  return out;
}

namespace scope_detail {

int escalate(std::span<const std::string> tokens) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  struct Stage {
    int sig;
    milliseconds wait;
  };
  static constexpr Stage kStages[] = {
      {SIGHUP, milliseconds(500)}, {SIGTERM, milliseconds(500)}, {SIGKILL, milliseconds(2000)}};
  // A process in the middle of an exec can show an empty environment for a
  // moment, and so drop out of one scan: a scan that finds nothing is
  // believed once a second one, a moment later, agrees.
  auto scan_twice = [&] {
    auto found = scan(tokens);
    if (!found.empty()) return found;
    std::this_thread::sleep_for(milliseconds(10));
    return scan(tokens);
  };
  int last = 0;
  for (const auto& stage : kStages) {
    {
      auto found = scan_twice();
      if (found.empty()) return last;
      for (const auto& p : found) p.signal(stage.sig);
      last = stage.sig;
    }
    auto deadline = Clock::now() + stage.wait;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(25));
      if (scan_twice().empty()) return last;
    }
  }
  return last;
}

}  // namespace scope_detail

void end_scope_processes(std::span<const std::string> tokens) {
  scope_detail::escalate(tokens);
}

void end_scope(ExecScope scope) {
  if (scope.pgid > 0) ::kill(-scope.pgid, SIGTERM);
  std::string tokens[] = {scope.token};
  end_scope_processes(tokens);
  if (scope.pgid > 0) ::kill(-scope.pgid, SIGKILL);
  // The first process, killed with its group, is reaped by its owner.
  scope.child.reset();
  std::error_code ec;
  std::filesystem::remove(scope.file, ec);
  exec::release_slot();
}

void end_scopes_task(std::vector<std::string> tokens, TeardownCounter counter) {
  end_scope_processes(tokens);
  if (counter) counter->fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace platform::unix
