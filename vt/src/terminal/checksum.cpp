#include "terminal/checksum.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorlen::terminal::checksum {

namespace {

std::uint16_t sat_add(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535));
}

std::uint32_t attribute_weight(const style::Style& s, bool protected_) {
  using S = style::Style;
  std::uint32_t w = 0;
  if (s.flags & S::kBold) w += 0x80;
  if (s.flags & S::kBlink) w += 0x40;
  if (s.flags & S::kInverse) w += 0x20;
  if (s.underline() != style::Underline::none) w += 0x10;
  if (s.flags & S::kInvisible) w += 0x08;
  if (protected_) w += 0x04;
  return w;
}

std::uint32_t codepoint_value(std::uint32_t c, std::uint8_t ext) {
  if (ext & kFullCodepoint) return c & 0xFFFF;
  if (c == 0x7F || c == 0xFF) return 0;
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0x9F) || (c >= 0xA1 && c <= 0xFE)) return c & 0x7F;
  return 27;
}

}  // namespace

std::uint16_t rect_sum(const PageList& pages, const stream::ChecksumRect& rect, Origin origin,
                       std::uint8_t ext) {
  const std::uint16_t rows = pages.rows;
  const std::uint16_t cols = pages.cols;
  if (rows == 0 || cols == 0) return 0;

  const std::uint16_t top_u = sat_add(std::max<std::uint16_t>(rect.top, 1), origin.row);
  const std::uint16_t left_u = sat_add(std::max<std::uint16_t>(rect.left, 1), origin.col);
  const std::uint16_t bottom_u = sat_add(rect.bottom == 0 ? rows : rect.bottom, origin.row);
  const std::uint16_t right_u = sat_add(rect.right == 0 ? cols : rect.right, origin.col);
  if (top_u > bottom_u || left_u > right_u) return 0;
  const std::uint16_t top = std::min(top_u, rows);
  const std::uint16_t bottom = std::min(bottom_u, rows);
  const std::uint16_t left = std::min(left_u, cols);
  const std::uint16_t right = std::min(right_u, cols);

  auto start = pages.pin(point::active(static_cast<std::uint16_t>(left - 1), top - 1u));
  auto end = pages.pin(point::active(static_cast<std::uint16_t>(right - 1), bottom - 1u));
  if (!start || !end) return 0;

  std::uint16_t sum = 0;
  bool first = true;
  std::optional<page_list::Pin> row = start;
  for (std::uint32_t y = top; y <= bottom && row; ++y, row = row->down(1)) {
    page::Page& page = row->node->restore();
    for (std::uint32_t x = left - 1u; x < right; ++x) {
      const page::Cell* cell = page.get_cell(x, row->y);
      std::uint32_t v = 0;
      if (cell->wide() == page::Wide::spacer_right) {
        if (ext & kFullCodepoint) continue;
        v = 27;
      } else if (!cell->has_text()) {
        if (!(ext & (kBlanksAndMarks | kEmptyCells))) continue;
        v = 32;
      } else {
        v = codepoint_value(cell->codepoint(), ext);
      }

      style::Style st{};
      if (cell->style_id() != style::kDefaultId) st = page.styles.get(page.base(), cell->style_id());
      if (!(ext & kNoAttributes)) v += attribute_weight(st, cell->protected_());

      if (!(ext & kBlanksAndMarks)) {
        using S = style::Style;
        const bool plain_blank = v == 32 && !first &&
                                 !(st.flags & (S::kItalic | S::kFaint | S::kStrikethrough)) &&
                                 st.underline() != style::Underline::double_;
        first = false;
        if (!plain_blank) sum = static_cast<std::uint16_t>(sum + v);
        continue;
      }
      first = false;
      sum = static_cast<std::uint16_t>(sum + v);
      if (!(ext & kFullCodepoint) && cell->has_grapheme()) {
        if (auto marks = page.lookup_grapheme(cell))
          for (std::uint32_t cp : *marks) sum = static_cast<std::uint16_t>(sum + (cp & 0xFFFF));
      }
    }
  }
  return sum;
}

std::uint16_t rect_value(const PageList& pages, const stream::ChecksumRect& rect, Origin origin,
                         std::uint8_t ext) {
  const std::uint16_t sum = rect_sum(pages, rect, origin, ext);
  if (ext & kKeepPositive) return sum;
  return static_cast<std::uint16_t>(0x10000u - sum);
}

Reply reply(std::uint16_t id, std::uint16_t value) {
  Reply r;
  const auto res = fmt::format_to_n(r.data.data(), r.data.size(), "\x1bP{}!~{:04X}\x1b\\", id, value);
  r.len = std::min(res.size, r.data.size());
  return r;
}

}  // namespace vorlen::terminal::checksum
