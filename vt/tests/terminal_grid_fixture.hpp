// Writes text straight into a terminal's active screen, as printing would
// leave it: wide characters (U+1100 and up here) take two cells, the
// cursor's protection is copied, and a row filled to its end leaves a
// pending wrap.
#pragma once

#include <string_view>

#include "terminal/terminal.hpp"

namespace vorlen::test {

inline void put_text(terminal::Terminal& t, std::uint16_t x, std::uint16_t y,
                     std::u32string_view text) {
  using terminal::page::Cell;
  using terminal::page::Wide;
  terminal::Screen& s = t.screen();
  s.cursor_absolute(x, y);
  for (char32_t c : text) {
    const bool wide = c >= 0x1100;
    Cell* cell = s.cursor.page_cell;
    *cell = Cell::init(static_cast<std::uint32_t>(c));
    cell->set_protected(s.cursor.protected_);
    if (wide) {
      cell->set_wide(Wide::wide);
      cell[1] = Cell{};
      cell[1].set_wide(Wide::spacer_right);
      cell[1].set_protected(s.cursor.protected_);
    }
    s.cursor.page_row->set_dirty(true);
    const unsigned next = x + (wide ? 2u : 1u);
    if (next >= t.cols) {
      s.cursor_absolute(static_cast<std::uint16_t>(t.cols - 1), y);
      s.cursor.pending_wrap = true;
      return;
    }
    x = static_cast<std::uint16_t>(next);
    s.cursor_absolute(x, y);
  }
}

}  // namespace vorlen::test
