#include "platform/macos_bundle.hpp"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unix.hpp"
#include "utf8_text.hpp"

extern char** environ;

namespace platform::macos_bundle {
namespace {

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& c : p) out.push_back(c.string());
  return out;
}

// The lines of a tool's report, without line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

const std::vector<std::string>& suffix_components() {
  static const std::vector<std::string> kSuffix = {"Tarnvale Core.app", "Contents", "MacOS",
                                                   "tarnvale-core"};
  return kSuffix;
}

}  // namespace

std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable) {
  auto parts = components(executable);
  const auto& suffix = suffix_components();
  if (parts.size() < suffix.size()) return std::nullopt;
  if (!std::equal(suffix.begin(), suffix.end(), parts.end() - static_cast<long>(suffix.size()))) {
    return std::nullopt;
  }
  return executable.parent_path().parent_path().parent_path();
}

std::filesystem::path install_root(const std::filesystem::path& bundle) {
  auto parent = bundle.parent_path();
  if (parent.parent_path().filename() == "versions") return parent.parent_path().parent_path();
  if (parent.filename() == "active") return parent.parent_path();
  return parent;
}

std::string identifier_requirement() {
  return "=identifier \"" + std::string(kBundleIdentifier) + "\"";
}

std::string team_requirement(std::string_view team) {
  return identifier_requirement() + " and anchor apple generic and certificate leaf[subject.OU] = \"" +
         std::string(team) + "\"";
}

std::optional<std::string> team_from_report(std::string_view report) {
  static constexpr std::string_view kKey = "TeamIdentifier=";
  for (auto line : lines_of(report)) {
    if (!line.starts_with(kKey)) continue;
    std::string_view team = line.substr(kKey.size());
    if (team.empty()) return std::nullopt;
    for (char c : team) {
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum) return std::nullopt;
    }
    return std::string(team);
  }
  return std::nullopt;
}

bool is_adhoc_report(std::string_view report) {
  for (auto line : lines_of(report)) {
    if (line == "Signature=adhoc") return true;
  }
  return false;
}

Result<void> decide_signature(const Codesign& codesign, const std::optional<std::string>& own,
                              const std::filesystem::path& candidate, bool allow_adhoc) {
  std::string id_req = identifier_requirement();
  auto by_identifier = [&]() -> Result<void> {
    auto r = codesign.verify(id_req, candidate);
    if (!r) {
      return fail("expected Tarnvale Core (" + std::string(kBundleIdentifier) +
                  "): " + r.error().message);
    }
    return {};
  };
  if (!own) return by_identifier();
  if (codesign.verify(team_requirement(*own), candidate)) return {};
  Error refused("expected Tarnvale Core's signature (" + std::string(kBundleIdentifier) +
                ", team " + *own + ")");
  if (!allow_adhoc) return fail(refused);
  auto report = codesign.describe(candidate);
  if (!report) return fail(report.error());
  if (is_adhoc_report(*report)) {
    auto r = codesign.verify(id_req, candidate);
    if (!r) return fail(r.error());
    return {};
  }
  return fail(refused);
}

namespace {

Codesign system_codesign() {
  Codesign c;
  c.verify = [](const std::string& requirement, const std::filesystem::path& path) {
    return run_tool("/usr/bin/codesign", {"--verify", "--strict", "-R", requirement, path.string()});
  };
  c.describe = [](const std::filesystem::path& path) -> Result<std::string> {
    auto out = capture_tool("/usr/bin/codesign", {"-dv", path.string()});
    if (!out) return fail(out.error());
    return utf8_text::lossy(out->err);
  };
  return c;
}

}  // namespace

Result<void> check_signature(const std::filesystem::path& candidate, bool allow_adhoc) {
  if (!kSignaturesChecked) {
    return fail("cannot check the signature of " + candidate.string() +
                ": code signatures are not checked on this platform");
  }
  return decide_signature(system_codesign(), own_team(), candidate, allow_adhoc);
}

std::optional<std::string> own_team() {
  static std::once_flag once;
  static std::optional<std::string> team;
  std::call_once(once, [] {
    if (!kSignaturesChecked) return;
    std::error_code ec;
    auto exe = std::filesystem::canonical(platform::unix::exe_path(), ec);
    if (ec) return;
    auto out = capture_tool("/usr/bin/codesign", {"-dv", exe.string()});
    if (!out) return;
    team = team_from_report(utf8_text::lossy(out->err));
  });
  return team;
}

Result<ToolOutput> capture_tool(const std::string& program, const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(sys_error("cannot start " + program, errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail(sys_error("cannot start " + program, err));
  }
  std::vector<std::string> argv_store = {program};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (err != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return fail(sys_error("cannot start " + program, err));
  }
  ToolOutput result;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Result<void> run_tool(const std::string& program, const std::vector<std::string>& args) {
  auto out = capture_tool(program, args);
  if (!out) return fail(out.error());
  if (out->status == 0) return {};
  return fail(program + ": " + utf8_text::lossy(out->err));
}

}  // namespace platform::macos_bundle

namespace machines {

bool in_core_bundle(const std::filesystem::path& path) {
  return platform::macos_bundle::bundle_of(path).has_value();
}

}  // namespace machines
