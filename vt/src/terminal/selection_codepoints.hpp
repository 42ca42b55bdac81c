// Codepoint lists for selecting words and lines.
#pragma once

#include <array>
#include <cstdint>

namespace vorlen::terminal::selection_codepoints {

inline constexpr std::array<std::uint32_t, 20> default_word_boundaries{
    0x0000, 0x0020, 0x0009, 0x0027, 0x0022, 0x2502, 0x0060, 0x007C, 0x003A, 0x003B,
    0x002C, 0x0028, 0x0029, 0x005B, 0x005D, 0x007B, 0x007D, 0x003C, 0x003E, 0x0024,
};

inline constexpr std::array<std::uint32_t, 3> default_line_whitespace{0x0000, 0x0020, 0x0009};

}  // namespace vorlen::terminal::selection_codepoints
