#include "cli.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

#include "holder.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "platform/unix.hpp"

namespace cli {
namespace {

void raise_open_file_limit() {
  struct rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace

// `hold --socket PATH`: the holder process.
int hold(int argc, char** argv) {
  log_line::set_role("holder");
  std::string socket;
  for (int i = 0; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a == "--socket" && i + 1 < argc) {
      socket = argv[++i];
    } else if (a.starts_with("--socket=")) {
      socket = std::string(a.substr(9));
    } else {
      log_line::say("unknown argument {}; usage: tarnvale-core hold --socket PATH", a);
      return 2;
    }
  }
  if (socket.empty()) {
    log_line::write("missing --socket; usage: tarnvale-core hold --socket PATH");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();

  auto paths = paths::resolve();
  if (!paths) {
    log_line::write(paths.error().message);
    return 1;
  }
  if (auto r = paths::create_socket_dirs(*paths); !r) {
    log_line::write(r.error().message);
    return 1;
  }
  std::filesystem::path dir = std::filesystem::path(socket).parent_path();
  if (auto r = paths::ensure_private_dir(dir.empty() ? "." : dir); !r) {
    log_line::write(r.error().message);
    return 1;
  }
  auto listen_fd = holder::listen_on(socket);
  if (!listen_fd) {
    log_line::write(listen_fd.error().message);
    return 1;
  }

  auto state = std::make_shared<holder::State>();
  state->instance = platform::unix::random_hex();
  state->paths = *paths;
  state->socket_path = socket;
  // Capped so that it fits the clock's range: such a grace never runs out.
  state->grace = std::min<std::chrono::milliseconds>(
      holder::grace_from_env(std::getenv("QV_HOLDER_GRACE_MS")),
      std::chrono::hours(24 * 365 * 100));
  state->ended_at = holder::Clock::now();
  if (auto r = holder::start_keeper(state); !r) {
    log_line::write(r.error().message);
    holder::remove_quietly(socket);
    return 1;
  }

  auto r = holder::accept_loop(state, *listen_fd);
  log_line::write(r.error().message);
  return 1;
}

int main(int argc, char** argv) {
  platform::unix::record_exe_path();
  if (argc >= 2 && std::string_view(argv[1]) == "--version") {
    std::puts("tarnvale-core 0.1.0");
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "hold") return hold(argc - 2, argv + 2);
  log_line::write("no command given; usage: tarnvale-core hold --socket PATH");
  return 2;
}

}  // namespace cli
