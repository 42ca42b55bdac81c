// The session's folders and sockets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

struct Paths {
  std::filesystem::path state_dir;
  std::filesystem::path config_dir;
  std::filesystem::path runtime_dir;
  std::filesystem::path core_socket;
  std::filesystem::path holder_socket;
  std::filesystem::path config_file;
};

namespace paths {

// The session name: QV_SESSION when set and not empty, else "default".
std::string session();

// Resolves the session's paths from the environment (XDG_* folders, HOME,
// QV_SESSION, QV_SOCKET) and the configuration's `socket` key.
Result<Paths> resolve();

// The `socket` key of the configuration file, when it names one; a
// configuration error counts as absent.
std::optional<std::filesystem::path> configured_socket(const std::filesystem::path& config_file);

// Creates, recursively with mode 0700, the state folder, then the folder of
// the core socket, then the folder of the holder socket; the first error.
Result<void> create_socket_dirs(const Paths& p);

// Creates `dir` (and its parents) with mode 0700 and refuses it when it is
// not a folder owned by this user or when others may enter it.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace paths
