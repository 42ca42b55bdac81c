#include "restart.hpp"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "json_record.hpp"
#include "log.hpp"
#include "platform/machine.hpp"
#include "platform/macos_bundle.hpp"
#include "platform/macos_launchd.hpp"
#include "platform/unix.hpp"

namespace restart {
namespace {

using json_record::Json;

// An operating-system string: {"Unix": [bytes]}.
Result<std::string> os_string(const Json& j, std::string_view what) {
  if (!j.is_object() || j.size() != 1 || !j.contains("Unix") || !j["Unix"].is_array()) {
    return fail(fmt::format("{}: expected {{\"Unix\": [bytes]}}", what));
  }
  std::string out;
  for (const auto& b : j["Unix"]) {
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) {
      return fail(fmt::format("{}: expected bytes 0 to 255", what));
    }
    out += static_cast<char>(b.get<std::int64_t>());
  }
  return out;
}

}  // namespace

Result<Environment> parse_environment(std::string_view text) {
  auto parsed = json_record::parse(text, 16);
  if (!parsed) return fail(parsed.error());
  const Json& doc = *parsed;
  if (!doc.is_object()) return fail("expected an object");
  Environment env;
  if (auto it = doc.find("machine_id"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return fail("machine_id: expected a string or null");
    env.machine_id = it->get<std::string>();
  }
  auto vars = doc.find("vars");
  if (vars == doc.end()) return fail("missing field `vars`");
  if (!vars->is_array()) return fail("vars: expected an array");
  for (size_t i = 0; i < vars->size(); ++i) {
    const Json& pair = (*vars)[i];
    std::string where = fmt::format("vars[{}]", i);
    if (!pair.is_array() || pair.size() != 2) return fail(where + ": expected [name, value]");
    auto name = os_string(pair[0], where + " name");
    if (!name) return fail(name.error());
    // Such a name or value cannot be put into an environment.
    if (name->empty() || name->find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      return fail(where + " name: not a variable name");
    }
    std::optional<std::string> value;
    if (!pair[1].is_null()) {
      auto v = os_string(pair[1], where + " value");
      if (!v) return fail(v.error());
      if (v->find('\0') != std::string::npos) return fail(where + " value: holds a zero byte");
      value = std::move(*v);
    }
    env.vars.emplace_back(std::move(*name), std::move(value));
  }
  return env;
}

Result<platform::Command> prepare_command(const Paths& session_paths,
                                          std::span<const std::string> args,
                                          std::string executable,
                                          const platform::EnvList& starter_env,
                                          const std::optional<std::string>& this_machine) {
  platform::Command cmd;
  cmd.program = std::move(executable);
  cmd.env = starter_env;
  if (args.size() == 1 && args[0] == "serve") {
    auto path = session_paths.state_dir / kRestartEnvFile;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0 && errno != ENOENT) return fail(path.string() + ": " + errno_text(errno));
    if (fd >= 0) {
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          int err = errno;
          ::close(fd);
          return fail(path.string() + ": " + errno_text(err));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
      }
      ::close(fd);
      auto saved = parse_environment(text);
      if (!saved) return fail(path.string() + ": " + saved.error().message);
      bool other_machine = saved->machine_id && this_machine && *saved->machine_id != *this_machine;
      if (!other_machine) {
        cmd.env.clear();
        for (auto& [name, value] : saved->vars) {
          if (value) {
            cmd.env.set(name, *value);
          } else {
            cmd.env.remove(name);
          }
        }
      }
    }
  }
  cmd.args.assign(args.begin(), args.end());
  cmd.env.remove("QV_SCOPE");
  cmd.env.set("QV_RUNTIME", "1");
  return cmd;
}

Result<pid_t> start_detached(const platform::Command& command,
                             const std::filesystem::path& log_path) {
  int log_fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (log_fd < 0) return fail(sys_error("cannot open " + log_path.string(), errno));

  std::vector<std::string> argv_store = {command.program};
  argv_store.insert(argv_store.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = command.env.entries();
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  // A session of its own (no controlling terminal), an empty signal mask and
  // the default action for SIGPIPE, whatever the starter uses.
  sigset_t empty, pipe_only;
  sigemptyset(&empty);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(),
                          envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(log_fd);
  if (err != 0) return fail(sys_error("cannot start " + command.program, err));

  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    // The child runs; it only stays a zombie after it ends.
    log_line::say("cannot start the thread that waits for process {}: {}", pid, e.what());
  }
  return pid;
}

Result<void> spawn_detached(const Paths& session_paths, std::vector<std::string> args,
                            std::string_view log_name) {
  if (auto r = paths::create_socket_dirs(session_paths); !r) return fail(r.error());
  auto log_path = session_paths.state_dir / log_name;
  std::string executable = platform::unix::exe_path();
  if (executable.empty()) return fail("cannot find the path of the running executable");
  bool serve = !args.empty() && args[0] == "serve";
  if (serve) {
    // A running installed bundle prefers the one that `current` names.
    namespace bundle = platform::macos_bundle;
    if (auto running = bundle::bundle_of(executable)) {
      auto current = bundle::install_root(*running) / "current";
      auto candidate = current / "Contents/MacOS/tarnvale-core";
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) &&
          bundle::check_signature(current, true)) {
        executable = candidate.string();
      }
    }
  }
  auto command = prepare_command(session_paths, args, executable, platform::EnvList::current(),
                                 serve ? platform::machine_id() : std::nullopt);
  if (!command) return fail(command.error());
  if (serve && platform::macos_launchd::kAvailable && std::getenv("SSH_CONNECTION") == nullptr) {
    auto job = platform::macos_launchd::start_core_job(*command, log_path);
    if (job) return {};
    platform::macos_launchd::warn_direct_start(log_path, job.error());
    command->env.set("QV_LAUNCHD_DIRECT", std::to_string(::getpid()));
  }
  auto pid = start_detached(*command, log_path);
  if (!pid) return fail(pid.error());
  return {};
}

}  // namespace restart
