// The user's configuration file, config.toml: read afresh on every use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_error.hpp"

namespace config {

// The hint of every configuration error (fixed text, wherever the file is).
inline constexpr std::string_view kHint = "fix ~/.config/tarnvale-core/config.toml";

// The largest headless width or height accepted.
inline constexpr std::uint16_t kMaxHeadlessSide = 1000;

// One optional value per key of the file; absent keys take the defaults of
// the code that uses them.
struct CoreConfig {
  std::optional<std::vector<std::string>> shell;
  std::optional<std::string> detach_key;
  std::optional<double> wait_timeout;
  std::optional<bool> notes;
  std::optional<double> notes_quiet;
  std::optional<std::string> headless;
  std::optional<double> history_mb;
  std::optional<std::string> socket;
  std::optional<double> machine_timeout;

  friend bool operator==(const CoreConfig&, const CoreConfig&) = default;
};

struct TermSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;

  friend bool operator==(const TermSize&, const TermSize&) = default;
};

template <class T>
using ConfigResult = std::expected<T, RpcError>;

// A configuration error: code -32000, kind "config", the fixed hint.
RpcError config_error(std::string message);

// Reads the file; a missing file gives a record with every key absent.
ConfigResult<CoreConfig> read_config(const std::filesystem::path& path);

// Program and arguments for a new terminal: `shell`, else the login shell
// ($SHELL or /bin/sh, with "-l").
ConfigResult<std::vector<std::string>> shell_command(const CoreConfig& config);

// Size of a terminal that nobody views: `headless` ("COLSxROWS"), else
// 200x120.
ConfigResult<TermSize> headless_size(const CoreConfig& config);

// The `socket` key of the file at `path`; nothing when absent or when the
// file cannot be read.
std::optional<std::string> socket_path(const std::filesystem::path& path);

// Bytes of scrollback per screen: `history_mb` MiB (negative counts as 0,
// saturating), else 5 MiB; a configuration error counts as absent.
std::uint64_t history_limit(const std::filesystem::path& path);

}  // namespace config
