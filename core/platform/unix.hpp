// Linux process facts, random bytes and the executable's own path.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "error.hpp"

namespace platform::unix {

// Fills `out` from the kernel's secure random source (getrandom).
void random_bytes(std::span<std::uint8_t> out);
// 32 lower-case hexadecimal characters from 16 random bytes.
std::string random_hex();

// Records the path of the running executable once per process (the first
// call wins); later calls and `exe_path` return the recorded path.
void record_exe_path();
// The recorded path, asking /proc/self/exe when none was recorded; empty when
// it cannot be read.
const std::string& exe_path();

// Process scopes: every process whose environment carries QV_SCOPE=<token>
// (and its descendants) is ended together. Processes marked QV_RUNTIME=1 are
// the system's own and are never ended, nor their descendants through them.

// A process's argv and the raw bytes of its environment area (strings each
// ending in a zero byte).
struct ProcessArgs {
  std::vector<std::string> argv;
  std::string env;

  friend bool operator==(const ProcessArgs&, const ProcessArgs&) = default;
};

// Reads another process's arguments (/proc/<pid>/cmdline, decoded as UTF-8
// with replacement) and environment (/proc/<pid>/environ); nothing when the
// process is gone or cannot be read.
std::optional<ProcessArgs> read_process_args(pid_t pid);
// The same from the two files' contents.
std::optional<ProcessArgs> parse_process_args(std::string_view cmdline,
                                              std::string_view environ_bytes);

// Clock ticks since boot (CLOCK_BOOTTIME in units of sysconf(_SC_CLK_TCK)),
// floored: the clock of process start times in /proc/<pid>/stat.
std::uint64_t boot_ticks_now();

// Mints a scope token: "<boot ticks>-<32 hex>", in the clock of process
// start times, so that no process started earlier can carry it.
std::string mint_scope_token();

// The token's leading decimal number (text before the first '-', optional
// leading '+'), or nothing.
std::optional<std::uint64_t> token_start(std::string_view token);

// Pids of every live process of the given scopes; never the caller's own.
std::vector<pid_t> scope_pids(std::span<const std::string> tokens);

// Ends every process of the given scopes: SIGHUP, then SIGTERM, then SIGKILL,
// each sent to a fresh scan and followed by a wait (0.5 s, 0.5 s, 2 s) that
// ends early once nothing is left.
void end_scope_processes(std::span<const std::string> tokens);

// What an exec leaves to tear down when it ends.
struct ExecScope {
  std::string token;
  // The exec's scope file, named by the token.
  std::filesystem::path file;
  // The exec's first process; the exec's owner reaps it.
  std::optional<pid_t> child;
  // The exec's process group; 0 or less means none.
  pid_t pgid = 0;
};

// Ends an exec scope completely: group SIGTERM, the escalation for its
// token, group SIGKILL, removes the scope file and lowers the running-exec
// count (on every path).
void end_scope(ExecScope scope);

// A shared count of scope-list teardowns in flight.
using TeardownCount = std::atomic<std::int64_t>;
using TeardownCounter = std::shared_ptr<TeardownCount>;

// Body of a detached thread: ends the scopes of all `tokens` together, then
// lowers `counter` by one.
void end_scopes_task(std::vector<std::string> tokens, TeardownCounter counter);

namespace scope_detail {

// One row of the process table.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  // Start in boot ticks; the maximum value when unknown.
  std::uint64_t start = UINT64_MAX;
};

// The fields of /proc/<pid>/stat that a scan uses.
struct StatFields {
  char state = 0;
  pid_t ppid = 0;
  std::uint64_t start = 0;
};
std::optional<StatFields> parse_stat(std::string_view text);

enum class EnvMark { None, Runtime, Scoped };

// The needles of a scan: "QV_SCOPE=<token>" for each token.
std::vector<std::string> scope_needles(std::span<const std::string> tokens);
// Classifies an environment area (zero-separated entries, compared whole).
EnvMark classify_env(std::string_view env, std::span<const std::string> needles);

// The selection over a process table (caller already removed): entries that
// start at or after the tokens' earliest start and carry a scope entry
// (without a runtime entry), then their descendants that are not runtime
// processes. `read_env` gives an entry's environment or nothing.
std::vector<pid_t> select_scope_pids(
    std::span<const std::string> tokens, std::span<const ProcessEntry> table,
    const std::function<std::optional<std::string>(const ProcessEntry&)>& read_env);

// The escalation behind `end_scope_processes`; returns the last signal sent
// (0 when nothing was found).
int escalate(std::span<const std::string> tokens);

}  // namespace scope_detail

}  // namespace platform::unix
