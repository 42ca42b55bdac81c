#include "paths.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config.hpp"

namespace paths {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

Result<std::filesystem::path> home() {
  if (auto h = env("HOME")) return std::filesystem::path(*h);
  struct passwd pw{};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return std::filesystem::path(found->pw_dir);
  return fail("cannot find the home folder: HOME is not set");
}

// mkdir -p with mode 0700 for every folder it creates.
Result<void> make_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return fail(sys_error(fmt::format("cannot create {}", partial.string()), errno));
  }
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0)
    return fail(sys_error(fmt::format("cannot create {}", dir.string()), errno));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", dir.string()));
  return {};
}

}  // namespace

std::string session() { return env("QV_SESSION").value_or("default"); }

std::optional<std::filesystem::path> configured_socket(const std::filesystem::path& config_file) {
  if (auto socket = config::socket_path(config_file)) return std::filesystem::path(*socket);
  return std::nullopt;
}

Result<Paths> resolve() {
  Paths p;
  std::optional<std::filesystem::path> h;
  auto base = [&](const char* var, const char* fallback) -> Result<std::filesystem::path> {
    if (auto v = env(var)) return std::filesystem::path(*v);
    if (!h) {
      auto r = home();
      if (!r) return std::unexpected(r.error());
      h = *r;
    }
    return *h / fallback;
  };
  auto state = base("XDG_STATE_HOME", ".local/state");
  if (!state) return std::unexpected(state.error());
  auto config = base("XDG_CONFIG_HOME", ".config");
  if (!config) return std::unexpected(config.error());
  p.state_dir = *state / "tarnvale-core";
  p.config_dir = *config / "tarnvale-core";
  p.config_file = p.config_dir / "config.toml";
  if (auto rt = env("XDG_RUNTIME_DIR"))
    p.runtime_dir = std::filesystem::path(*rt) / "tarnvale-core";
  else
    p.runtime_dir = fmt::format("/tmp/tarnvale-core-{}", ::getuid());
  const std::string s = session();
  p.holder_socket = p.runtime_dir / (s + ".holder.sock");
  if (auto sock = env("QV_SOCKET"))
    p.core_socket = *sock;
  else if (auto configured = configured_socket(p.config_file))
    p.core_socket = *configured;
  else
    p.core_socket = p.runtime_dir / (s + ".sock");
  return p;
}

Result<void> create_socket_dirs(const Paths& p) {
  if (auto r = make_dirs(p.state_dir); !r) return r;
  if (auto r = make_dirs(p.core_socket.parent_path()); !r) return r;
  return make_dirs(p.holder_socket.parent_path());
}

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
  if (auto r = make_dirs(dir); !r) return r;
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0)
    return fail(sys_error(fmt::format("cannot inspect {}", dir.string()), errno));
  if (!S_ISDIR(st.st_mode)) return fail(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::getuid())
    return fail(fmt::format("{} belongs to another user; remove it or choose another socket",
                            dir.string()));
  if ((st.st_mode & 077) != 0)
    return fail(fmt::format("{} is open to other users (mode {:o}); make it private with chmod 700",
                            dir.string(), st.st_mode & 0777));
  return {};
}

}  // namespace paths
