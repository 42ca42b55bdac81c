// Rectangle checksums (DECRQCRA) over the active area of a page list, and
// the XTCHECKSUM extension word that chooses how cells count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/page_list.hpp"
#include "terminal/stream.hpp"

namespace vorlen::terminal::checksum {

// Bits of the extension word.
inline constexpr std::uint8_t kKeepPositive = 1 << 0;
inline constexpr std::uint8_t kNoAttributes = 1 << 1;
inline constexpr std::uint8_t kBlanksAndMarks = 1 << 2;
inline constexpr std::uint8_t kEmptyCells = 1 << 3;
inline constexpr std::uint8_t kFullCodepoint = 1 << 4;
inline constexpr std::uint8_t kMask = 0x1F;

// XTCHECKSUM: the new extension word for CSI Ps # y (p0 masked to 5 bits; 0
// without parameters).
constexpr std::uint8_t extension_from_param(std::optional<std::uint16_t> p0) {
  return p0 ? static_cast<std::uint8_t>(*p0 & kMask) : 0;
}

// The origin of the rectangle's coordinates: the margins' top-left corner in
// origin mode, else the screen's.
struct Origin {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
};

// The 16-bit value reported for the rectangle of the active area of `pages`
// (already negated unless kKeepPositive is set).
std::uint16_t rect_value(const PageList& pages, const stream::ChecksumRect& rect, Origin origin,
                         std::uint8_t extension);

// The raw wrapping sum of the cells, before the sign rule.
std::uint16_t rect_sum(const PageList& pages, const stream::ChecksumRect& rect, Origin origin,
                       std::uint8_t extension);

// ESC "P" id "!~" XXXX ESC "\".
struct Reply {
  std::array<char, 16> data{};
  std::size_t len = 0;
  std::string_view view() const { return {data.data(), len}; }
};
Reply reply(std::uint16_t id, std::uint16_t value);

}  // namespace vorlen::terminal::checksum
