// The core runtime's scope teardowns: ending the scopes of lost terminals on
// detached threads and clearing leftover exec scopes at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unix.hpp"

namespace runtime {

using platform::unix::TeardownCount;
using platform::unix::TeardownCounter;

// Ends the scopes of `tokens` on a detached thread, counted in `teardowns`
// while it runs. Nothing happens for an empty list.
void spawn_end_scopes(const TeardownCounter& teardowns, std::vector<std::string> tokens);

// The scope token that names a leftover scope file: its file name, when it
// has one that is valid UTF-8.
std::optional<std::string> scope_file_token(const std::filesystem::path& path);

// Body of a detached thread: ends the scopes named by leftover scope files,
// removes the files (errors ignored) and lowers the running-exec count once,
// for the raise its starter made.
void end_leftover_scopes(std::vector<std::filesystem::path> paths);

}  // namespace runtime
