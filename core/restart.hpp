// Detached starts of holders and servers, and the restart environment that a
// planned restart hands to the next server.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "error.hpp"
#include "paths.hpp"
#include "platform/command.hpp"

namespace restart {

// restart-env.json: the environment for the next server.
struct Environment {
  std::optional<std::string> machine_id;
  // In file order; a value of nothing removes the variable.
  std::vector<std::pair<std::string, std::optional<std::string>>> vars;
};

inline constexpr std::string_view kRestartEnvFile = "restart-env.json";

Result<Environment> parse_environment(std::string_view text);

// The command that runs `executable` with `args` detached: for exactly
// {"serve"} the saved restart environment replaces `starter_env` (unless it
// was written on another machine than `this_machine`); QV_SCOPE is removed
// and QV_RUNTIME set to "1".
Result<platform::Command> prepare_command(const Paths& session_paths,
                                          std::span<const std::string> args,
                                          std::string executable,
                                          const platform::EnvList& starter_env,
                                          const std::optional<std::string>& this_machine);

// Starts `command` in a session of its own, standard input and output on
// /dev/null, standard error appended to `log_path`; a detached thread reaps
// it. Returns its pid.
Result<pid_t> start_detached(const platform::Command& command,
                             const std::filesystem::path& log_path);

// Starts a copy of this program with `args` ("hold", "--socket", path, or
// "serve") that outlives its starter; its standard error goes to `log_name`
// in the state folder.
Result<void> spawn_detached(const Paths& session_paths, std::vector<std::string> args,
                            std::string_view log_name);

}  // namespace restart
