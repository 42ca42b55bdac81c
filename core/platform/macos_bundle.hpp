// The core's application bundle on macOS: path rules, code-signature checks
// through /usr/bin/codesign, and running a system tool. The path rules and
// the parsing of codesign's reports are portable; signatures are checked
// only on macOS.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace platform::macos_bundle {

inline constexpr bool kSignaturesChecked =
#if defined(__APPLE__)
    true;
#else
    false;
#endif

// The identifier the core's signature must carry.
inline constexpr std::string_view kBundleIdentifier = "dev.tarnvale.core";
inline constexpr std::string_view kBundleName = "Tarnvale Core.app";
inline constexpr std::string_view kExecutableInBundle = "Contents/MacOS/tarnvale-core";

// The bundle folder that holds `executable` as its core executable.
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// The folder a bundle was installed under: root for root/versions/V/bundle
// and root/active/bundle, else the bundle's parent.
std::filesystem::path install_root(const std::filesystem::path& bundle);

// `=identifier "<id>"`.
std::string identifier_requirement();
// The identifier requirement bound to a signing team.
std::string team_requirement(std::string_view team);

// The team of a "codesign -dv" report (its standard error): the first
// "TeamIdentifier=" line, when its value is non-empty ASCII letters and
// digits.
std::optional<std::string> team_from_report(std::string_view report);
// True when a line of the report is exactly "Signature=adhoc".
bool is_adhoc_report(std::string_view report);

// How a signature check reaches codesign.
struct Codesign {
  // "codesign --verify --strict -R <requirement> <path>".
  std::function<Result<void>(const std::string& requirement, const std::filesystem::path&)> verify;
  // The standard error of "codesign -dv <path>".
  std::function<Result<std::string>(const std::filesystem::path&)> describe;
};

// The check's decision, given the running copy's team.
Result<void> decide_signature(const Codesign& codesign, const std::optional<std::string>& own_team,
                              const std::filesystem::path& candidate, bool allow_adhoc);

// Accepts `candidate` only when it is signed as the core (by the running
// copy's team when it has one). Off macOS every check fails.
Result<void> check_signature(const std::filesystem::path& candidate, bool allow_adhoc);

// The running copy's signing team, worked out once per process.
std::optional<std::string> own_team();

struct ToolOutput {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;
  std::string err;
};
// Runs `program` with `args`, capturing both output streams.
Result<ToolOutput> capture_tool(const std::string& program, const std::vector<std::string>& args);
// Runs a tool; a non-zero exit fails with "<program>: <its standard error>".
Result<void> run_tool(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform::macos_bundle

namespace machines {
// True when `path` ends with "Tarnvale Core.app/Contents/MacOS/tarnvale-core".
bool in_core_bundle(const std::filesystem::path& path);
}  // namespace machines
