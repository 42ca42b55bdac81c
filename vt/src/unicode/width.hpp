// Character widths in cells.
#pragma once

#include <cstdint>

#include "unicode/props.hpp"

namespace vorlen::unicode {

// Property width of a code point: 0 (combining, format, default-ignorable,
// conjoining Hangul vowel or final), 2 (East Asian wide or fullwidth, or
// emoji presentation) or 1.
inline std::uint8_t width(char32_t cp) { return properties(cp).width(); }

// Width used when printing: code points up to U+00FF always take one cell.
inline std::uint8_t print_width(char32_t cp) {
  if (cp <= 0xFF) return 1;
  return properties(cp).width();
}

}  // namespace vorlen::unicode
