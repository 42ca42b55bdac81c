// How an OSC string ended, for replies that echo it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlen::terminal::osc {

enum class Terminator : std::uint8_t { bel, st };

// BEL for a BEL byte, ST for anything else (the ESC of ESC \, or no byte).
constexpr Terminator terminator_from(std::optional<std::uint8_t> byte) {
  return byte == std::optional<std::uint8_t>(0x07) ? Terminator::bel : Terminator::st;
}

constexpr std::string_view terminator_bytes(Terminator t) {
  return t == Terminator::bel ? std::string_view("\x07") : std::string_view("\x1b\\");
}

}  // namespace vorlen::terminal::osc
