// Per-code-point Unicode properties used by printing: a 16-bit record found
// through the generated three-stage table.
#pragma once

#include <cstdint>

#include "unicode/tables.hpp"

namespace vorlen::unicode {

// Grapheme boundary classes (UAX #29 Grapheme_Cluster_Break, with
// Extended_Pictographic and the Indic conjunct classes folded in). The values
// are stored in the tables; scripts/gen_unicode_tables.py uses the same ones.
enum class GraphemeClass : std::uint8_t {
  other = 0,
  cr = 1,
  lf = 2,
  control = 3,
  extend = 4,
  zwj = 5,
  regional_indicator = 6,
  prepend = 7,
  spacing_mark = 8,
  l = 9,
  v = 10,
  extended_pictographic = 11,
  t = 12,
  lv = 13,
  lvt = 14,
  // Indic conjunct break (only present when the data defines InCB).
  incb_consonant = 15,
  extend_incb_linker = 16,
  extend_incb_extend = 17,
  zwj_incb_extend = 18,
};
inline constexpr unsigned kGraphemeClassCount = 32;  // room in the 5-bit field

// Bits 0-1 width, bit 2 width_zero_in_grapheme, bits 3-7 grapheme class,
// bit 8 emoji_vs_base.
struct Properties {
  std::uint16_t bits = 0;

  constexpr std::uint8_t width() const { return static_cast<std::uint8_t>(bits & 0x3); }
  // The code point adds no width when it joins a grapheme cluster.
  constexpr bool width_zero_in_grapheme() const { return (bits & 0x4) != 0; }
  constexpr GraphemeClass grapheme_boundary_class() const {
    return static_cast<GraphemeClass>((bits >> 3) & 0x1F);
  }
  // The code point takes an emoji or text variation selector (U+FE0F / U+FE0E).
  constexpr bool emoji_vs_base() const { return (bits & 0x100) != 0; }
  constexpr bool extended_pictographic() const {
    return grapheme_boundary_class() == GraphemeClass::extended_pictographic;
  }
  friend constexpr bool operator==(Properties, Properties) = default;
};

inline constexpr char32_t kMaxCodepoint = 0x10FFFF;
inline constexpr char32_t kTextPresentationSelector = 0xFE0E;
inline constexpr char32_t kEmojiPresentationSelector = 0xFE0F;

// Record of a code point. Values above U+10FFFF get the record of an
// unassigned code point (width 1, class other).
inline Properties properties(char32_t cp) {
  if (cp > kMaxCodepoint) [[unlikely]]
    cp = 0xFFFF;  // a noncharacter: width 1, class other
  std::uint32_t block = tables::stage1[cp >> 8];
  return Properties{tables::stage3[tables::stage2[block + (cp & 0xFF)]]};
}

// U+FE0E or U+FE0F, the variation selectors that pick text or emoji style.
constexpr bool is_presentation_selector(char32_t cp) {
  return cp == kTextPresentationSelector || cp == kEmojiPresentationSelector;
}

}  // namespace vorlen::unicode
