// Starting the server as a one-shot job of the user's launchd domain on
// macOS. The texts it writes and the names it sweeps are built here portably;
// the job itself starts only on macOS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "error.hpp"
#include "platform/command.hpp"

namespace platform::macos_launchd {

inline constexpr bool kAvailable =
#if defined(__APPLE__)
    true;
#else
    false;
#endif

// Jobs and folders younger than this are left to the start that made them.
inline constexpr std::uint64_t kSweepAgeNanos = 60'000'000'000ull;

// One value of the property list, escaped for XML; fails when it is not
// UTF-8 or holds a control character other than tab and line feed.
Result<std::string> xml_escape(std::string_view value);

// The job's property list. The working folder is the command's, else the
// current one.
Result<std::string> job_plist(const platform::Command& command, std::string_view log_path,
                              std::string_view label, std::string_view socket_path,
                              unsigned umask_value);

// "<bundle id>.<pid>.<nanoseconds>".
std::string job_label(pid_t pid, std::uint64_t nanos);

// The environment handed to the launched server: `env` without
// QV_LAUNCHD_DETACH and QV_LAUNCHD_DIRECT, with XPC_SERVICE_NAME=0, ordered
// by name bytes.
std::vector<std::pair<std::string, std::string>> sent_environment(const platform::EnvList& env);

struct Limit {
  int resource;
  std::uint64_t soft;
  std::uint64_t hard;
};
// The limits to hand over: getrlimit for resource 0, 1, 2, ... up to the
// first that the system refuses with EINVAL; another failure is an error.
Result<std::vector<Limit>> current_limits();

// The handshake document: {"env":[[name bytes, value bytes]...],
// "limits":[[resource, soft, hard]...]} without whitespace.
std::string inherited_document(const std::vector<std::pair<std::string, std::string>>& env,
                               const std::vector<Limit>& limits);

// Labels of finished jobs in "launchctl list" output that are old enough to
// remove at `now_nanos`.
std::vector<std::string> finished_job_labels(std::string_view list_output,
                                             std::uint64_t now_nanos);

// A job folder's name "qv-launchd-<pid>-<nanos>-<32 hex>".
struct JobFolder {
  pid_t pid;
  std::uint64_t nanos;
};
std::optional<JobFolder> parse_job_folder(std::string_view name);

// The warning before a direct start, to standard error and the log.
void warn_direct_start(const std::filesystem::path& log_path, const Error& error);

// Starts the server as a launchd job; only on macOS.
Result<void> start_core_job(const platform::Command& command, const std::filesystem::path& log_path);

}  // namespace platform::macos_launchd
