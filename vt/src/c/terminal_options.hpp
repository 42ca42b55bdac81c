// Settings of a C terminal handle that have no home in the terminal or its
// stream handler.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>

namespace vorlen::c::options {

struct State {
  // Texts come from `memory`.
  explicit State(std::pmr::memory_resource* memory) : kitty_temp_dir(memory) {}

  // Kitty image loading, applied to every screen.
  bool kitty_allow_file = false;
  bool kitty_allow_shm = false;
  // Empty when not set.
  std::pmr::string kitty_temp_dir;
  // APC payload limits; none: the built-in limits.
  std::optional<std::uint64_t> apc_max_bytes;
  std::optional<std::uint64_t> kitty_apc_max_bytes;
  bool glyph_protocol = true;
  std::uint64_t clipboard_max_bytes = kDefaultClipboardMaxBytes;

  static constexpr std::uint64_t kDefaultClipboardMaxBytes = 67'108'864;
};

}  // namespace vorlen::c::options
