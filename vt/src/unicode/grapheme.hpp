// Extended grapheme cluster boundaries (UAX #29), one code point pair at a
// time so that a stream can be split while it is printed.
#pragma once

#include <array>
#include <cstdint>

#include "unicode/props.hpp"

namespace vorlen::unicode::grapheme {

// 3-bit state carried from pair to pair; 0 at the start of a cluster (and
// whenever nothing before the pair matters).
using BreakState = std::uint8_t;

// Indexed by class1 * 8 + state + class2 * 256: bit 0 is set for a break,
// bits 1-3 hold the next state.
extern const std::array<std::uint8_t, 8192> kBreakTable;

inline bool break_classes(GraphemeClass c1, GraphemeClass c2, BreakState& state) {
  std::uint8_t e = kBreakTable[static_cast<unsigned>(c1) * 8 + (state & 7) +
                               static_cast<unsigned>(c2) * 256];
  state = static_cast<BreakState>((e >> 1) & 7);
  return (e & 1) != 0;
}

// Whether there is a cluster boundary between cp1 and cp2, given the state
// left by the pair that ended at cp1; updates the state for the next pair.
inline bool grapheme_break(char32_t cp1, char32_t cp2, BreakState& state) {
  if (cp1 < 0x80 && cp2 < 0x80) {
    // ASCII has no joining classes: only CR LF stays together.
    state = 0;
    return !(cp1 == '\r' && cp2 == '\n');
  }
  return break_classes(properties(cp1).grapheme_boundary_class(),
                       properties(cp2).grapheme_boundary_class(), state);
}

}  // namespace vorlen::unicode::grapheme
