// Writing cells with shell-integration zones, prompt marks and wide
// characters into page lists, and reading selections back as screen points
// and text, for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/page_list_dump.hpp"
#include "terminal/page_list.hpp"
#include "terminal/selection.hpp"

namespace vorlen::test {

// One row: ASCII text, its zones (one letter per cell: 'o' output, 'i'
// input, 'p' prompt; cells past the string are in `fill` zone), the row's
// prompt mark and its soft-wrap flag.
struct RowSpec {
  std::string_view text{};
  bool wraps = false;
  std::string_view zones{};
  char fill = 'o';
  terminal::page::SemanticPrompt mark = terminal::page::SemanticPrompt::none;
};

inline terminal::page::SemanticContent zone_of(char c) {
  using terminal::page::SemanticContent;
  return c == 'p' ? SemanticContent::prompt
                  : c == 'i' ? SemanticContent::input : SemanticContent::output;
}

// Writes a row at screen row `y`; false when the row does not exist.
inline bool write_row(terminal::PageList& list, std::uint32_t y, const RowSpec& r) {
  if (!write_text(list, terminal::point::screen(0, y), r.text, r.wraps)) return false;
  auto first = list.get_cell(terminal::point::screen(0, y));
  terminal::page::Page& page = first->pin.node->restore();
  for (std::size_t x = 0; x < page.size.cols; ++x)
    first->cell[x].set_semantic(zone_of(x < r.zones.size() ? r.zones[x] : r.fill));
  first->row->set_prompt(r.mark);
  return true;
}

// Writes a double-width character at a point: the wide cell and its right
// half.
inline bool write_wide(terminal::PageList& list, terminal::point::Point at, std::uint32_t cp) {
  auto cell = list.get_cell(at);
  if (!cell || at.x + 1u >= cell->pin.node->cols()) return false;
  cell->cell[0] = terminal::page::Cell::init(cp);
  cell->cell[0].set_wide(terminal::page::Wide::wide);
  cell->cell[1] = terminal::page::Cell{};
  cell->cell[1].set_wide(terminal::page::Wide::spacer_right);
  return true;
}

// Marks the cell at a point as the placeholder of a wide character that
// continued on the next row.
inline bool write_spacer_wrap(terminal::PageList& list, terminal::point::Point at) {
  auto cell = list.get_cell(at);
  if (!cell) return false;
  cell->cell[0] = terminal::page::Cell{};
  cell->cell[0].set_wide(terminal::page::Wide::spacer_wrap);
  cell->row->set_wraps(true);
  return true;
}

// A pin as "x,y" in screen coordinates, "?" when it is not in the list.
inline std::string describe(const terminal::PageList& list, const terminal::page_list::Pin& p) {
  auto pt = list.point_from_pin(terminal::point::Tag::screen, p);
  if (!pt) return "?";
  return std::to_string(pt->x) + "," + std::to_string(pt->y);
}

// A selection as "x,y-x,y" (start, then end) in screen coordinates with
// " rect" for a rectangle, or "none".
inline std::string describe(const terminal::PageList& list,
                            const std::optional<terminal::Selection>& sel) {
  if (!sel) return "none";
  std::string out = describe(list, sel->start()) + "-" + describe(list, sel->end());
  if (sel->rectangle) out += " rect";
  return out;
}

// The text of a stream selection in reading order; a row that does not wrap
// ends with a line feed unless it is the last.
inline std::string selected_text(const terminal::PageList& list, const terminal::Selection& sel) {
  using terminal::page::Wide;
  const auto tl = sel.top_left(list);
  const auto br = sel.bottom_right(list);
  std::string out;
  auto it = list.cell_iterator(terminal::page_list::Direction::down, tl, br);
  while (auto p = it.next()) {
    const terminal::page::Cell& c = *p->cell();
    if (c.wide() != Wide::spacer_right && c.wide() != Wide::spacer_wrap)
      append_utf8(out, c.has_text() ? c.codepoint() : ' ');
    if (p->x + 1u == p->node->cols() && !p->row()->wraps() && !p->eql(br)) out += '\n';
  }
  return out;
}

}  // namespace vorlen::test
