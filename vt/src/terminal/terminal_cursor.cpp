// Cursor movement, tab stops, margins, the alignment test, ECH/DCH, cursor
// style and the kitty keyboard flag stack.
#include <algorithm>
#include <utility>

#include "terminal/terminal.hpp"

namespace vorlen::terminal {

using page::Cell;
using page::Wide;

void Terminal::set_cursor_pos(std::uint16_t row, std::uint16_t col) {
  Screen& s = screen();
  std::uint32_t x_off = 0;
  std::uint32_t y_off = 0;
  std::uint32_t x_max = cols;
  std::uint32_t y_max = rows;
  if (modes.get(modes::Mode::origin)) {
    x_off = scrolling_region.left;
    y_off = scrolling_region.top;
    x_max = scrolling_region.right + 1u;
    y_max = scrolling_region.bottom + 1u;
  }
  const auto y = static_cast<std::uint16_t>(std::min(y_max, std::max<std::uint32_t>(row, 1) + y_off) - 1);
  const auto x = static_cast<std::uint16_t>(std::min(x_max, std::max<std::uint32_t>(col, 1) + x_off) - 1);
  s.cursor.pending_wrap = false;
  if (y == s.cursor.y)
    s.cursor_horizontal_absolute(x);
  else
    s.cursor_absolute(x, y);
}

void Terminal::cursor_up(std::uint16_t count) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const std::uint16_t limit = s.cursor.y >= scrolling_region.top ? scrolling_region.top : 0;
  const auto n = static_cast<std::uint16_t>(
      std::min<std::uint32_t>(std::max<std::uint16_t>(count, 1), s.cursor.y - limit));
  if (n > 0) s.cursor_absolute(s.cursor.x, static_cast<std::uint16_t>(s.cursor.y - n));
}

void Terminal::cursor_down(std::uint16_t count) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const std::uint16_t y = s.cursor.y;
  const std::uint32_t limit = y <= scrolling_region.bottom ? scrolling_region.bottom - y : rows - 1u - y;
  const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max<std::uint16_t>(count, 1), limit));
  if (n > 0) s.cursor_down(n);
}

void Terminal::cursor_right(std::uint16_t count) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const std::uint16_t x = s.cursor.x;
  const std::uint32_t limit = x <= scrolling_region.right ? scrolling_region.right - x : cols - 1u - x;
  const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max<std::uint16_t>(count, 1), limit));
  if (n > 0) s.cursor_horizontal_absolute(static_cast<std::uint16_t>(x + n));
}

void Terminal::cursor_left(std::uint16_t count_in) {
  Screen& s = screen();
  std::uint32_t count = std::max<std::uint16_t>(count_in, 1);
  const bool wrap = modes.get(modes::Mode::wraparound);
  const bool extended = wrap && modes.get(modes::Mode::reverse_wrap_extended);
  const bool plain = wrap && !extended && modes.get(modes::Mode::reverse_wrap);
  if (!plain && !extended) {
    s.cursor.pending_wrap = false;
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, s.cursor.x));
    s.cursor_horizontal_absolute(static_cast<std::uint16_t>(s.cursor.x - n));
    return;
  }

  if (s.cursor.pending_wrap) {
    s.cursor.pending_wrap = false;
    if (--count == 0) return;
  }
  const auto& r = scrolling_region;
  const std::uint16_t left = s.cursor.x < r.left ? 0 : r.left;
  if (plain && s.cursor.x == left && s.cursor.y <= r.top) {
    s.cursor_absolute(left, r.top);
    return;
  }
  while (true) {
    const auto step = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.cursor.x - left, count));
    s.cursor_horizontal_absolute(static_cast<std::uint16_t>(s.cursor.x - step));
    count -= step;
    if (count == 0) return;
    const std::uint16_t y = s.cursor.y;
    if (plain) {
      if (y == r.top || y == 0) return;
      const auto above = s.pages.pin(point::active(0, y - 1u));
      if (!above || !above->row()->wraps()) return;
      s.cursor_absolute(r.right, static_cast<std::uint16_t>(y - 1));
    } else if (y == r.top) {
      s.cursor_absolute(r.right, r.bottom);
    } else if (y == 0) {
      return;
    } else {
      s.cursor_absolute(r.right, static_cast<std::uint16_t>(y - 1));
    }
    --count;
    if (count == 0) return;
  }
}

void Terminal::carriage_return() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const std::uint16_t left = scrolling_region.left;
  const bool to_left = modes.get(modes::Mode::origin) || s.cursor.x >= left;
  s.cursor_horizontal_absolute(to_left ? left : 0);
}

// A tab that moves the cursor leaves no wrap pending behind it.
void Terminal::horizontal_tab() {
  Screen& s = screen();
  const auto x = static_cast<std::uint16_t>(tabstops.next(s.cursor.x, scrolling_region.right));
  if (x == s.cursor.x) return;
  s.cursor.pending_wrap = false;
  s.cursor_horizontal_absolute(x);
}

void Terminal::horizontal_tab_back() {
  Screen& s = screen();
  const std::uint16_t limit = modes.get(modes::Mode::origin) ? scrolling_region.left : 0;
  const auto x = static_cast<std::uint16_t>(tabstops.prev(s.cursor.x, limit));
  if (x == s.cursor.x) return;
  s.cursor.pending_wrap = false;
  s.cursor_horizontal_absolute(x);
}

void Terminal::tab_set() { tabstops.set(screen().cursor.x); }

void Terminal::tab_clear(bool all) {
  if (all)
    tabstops.clear_all();
  else
    tabstops.unset(screen().cursor.x);
}

void Terminal::tab_reset() { tabstops.reset(); }

void Terminal::reverse_index() {
  const Screen& s = screen();
  const auto& r = scrolling_region;
  if (s.cursor.y == r.top && s.cursor.x >= r.left && s.cursor.x <= r.right)
    scroll_down(1);
  else
    cursor_up(1);
}

void Terminal::set_top_and_bottom_margin(std::uint16_t top, std::uint16_t bottom) {
  const std::uint16_t b = bottom == 0 || bottom > rows ? rows : bottom;
  const std::uint16_t t = std::max<std::uint16_t>(top, 1);
  if (t >= b) return;
  scrolling_region.top = static_cast<std::uint16_t>(t - 1);
  scrolling_region.bottom = static_cast<std::uint16_t>(b - 1);
  set_cursor_pos(1, 1);
}

void Terminal::set_left_and_right_margin(std::uint16_t left, std::uint16_t right) {
  if (!modes.get(modes::Mode::enable_left_and_right_margin)) return;
  const std::uint16_t l = std::max<std::uint16_t>(left, 1);
  const std::uint16_t r = right == 0 || right > cols ? cols : right;
  if (l >= r) return;
  scrolling_region.left = static_cast<std::uint16_t>(l - 1);
  scrolling_region.right = static_cast<std::uint16_t>(r - 1);
  set_cursor_pos(1, 1);
}

void Terminal::left_and_right_margin_ambiguous() {
  if (!modes.get(modes::Mode::enable_left_and_right_margin)) {
    save_cursor();
    return;
  }
  if (cols < 2) return;
  scrolling_region.left = 0;
  scrolling_region.right = static_cast<std::uint16_t>(cols - 1);
  set_cursor_pos(1, 1);
}

std::expected<void, Terminal::Error> Terminal::decaln() {
  Screen& s = screen();
  const style::Style old = s.cursor.style;
  style::Style pen;
  pen.fg_color = old.fg_color;
  pen.bg_color = old.bg_color;
  s.cursor.style = pen;
  if (auto r = s.manual_style_update(); !r) {
    s.cursor.style = old;
    (void)s.manual_style_update();
    return std::unexpected(terminal::from_screen(r.error()));
  }

  scrolling_region = {0, static_cast<std::uint16_t>(rows - 1), 0, static_cast<std::uint16_t>(cols - 1)};
  modes.set(modes::Mode::origin, false);
  set_cursor_pos(1, 1);
  s.clear_rows(point::active(0, 0), std::nullopt, false);

  // Row by row through the cursor, so that each page interns the pen itself.
  for (std::uint16_t y = 0; y < rows; ++y) {
    s.cursor_absolute(0, y);
    page::Page& p = s.cursor.page_pin->node->restore();
    page::Row* row = s.cursor.page_row;
    Cell* cells = p.get_cells(row);
    const style::Id id = s.cursor.style_id;
    for (std::uint16_t x = 0; x < cols; ++x) {
      Cell c = Cell::init('E');
      c.set_style_id(id);
      cells[x] = c;
      if (id != style::kDefaultId) p.styles.use(p.base(), id);
    }
    if (id != style::kDefaultId) row->set_has_style(true);
    row->set_dirty(true);
  }
  set_cursor_pos(1, 1);
  return {};
}

void Terminal::erase_chars(std::uint16_t n) {
  Screen& s = screen();
  const std::uint16_t x = s.cursor.x;
  const std::size_t room = cols - x;
  std::size_t count = std::min<std::size_t>(std::max<std::uint16_t>(n, 1), room);
  page::Page& p = s.cursor.page_pin->node->restore();
  page::Row* row = s.cursor.page_row;
  Cell* cells = p.get_cells(row);
  // The spacer half of a wide character at the end goes with it.
  if (count < room && cells[x + count - 1].wide() == Wide::wide) ++count;

  s.split_cell_boundary(x);
  s.split_cell_boundary(static_cast<std::uint16_t>(x + count));
  s.cursor_reset_wrap();
  row->set_dirty(true);

  if (s.protected_mode != screen::ProtectedMode::iso) {
    s.clear_cells(p, row, cells + x, count);
    return;
  }
  s.clear_unprotected_cells(p, row, cells + x, count);
}

void Terminal::delete_chars(std::uint16_t n) {
  if (n == 0) return;
  Screen& s = screen();
  const auto& r = scrolling_region;
  const std::uint16_t x = s.cursor.x;
  if (x < r.left || x > r.right) return;
  const std::size_t count = std::min<std::size_t>(n, r.right - x + 1u);

  s.split_cell_boundary(x);
  s.split_cell_boundary(static_cast<std::uint16_t>(x + count));
  s.split_cell_boundary(static_cast<std::uint16_t>(r.right + 1u));

  page::Page& p = s.cursor.page_pin->node->restore();
  page::Row* row = s.cursor.page_row;
  Cell* cells = p.get_cells(row);
  for (std::size_t c = x; c + count <= r.right; ++c) p.swap_cells(cells + c, cells + c + count);
  s.clear_cells(p, row, cells + (r.right + 1u - count), count);
  s.cursor_reset_wrap();
  row->set_dirty(true);
}

void Terminal::set_cursor_style(CursorStyleRequest req) {
  Screen& s = screen();
  cursor_style_is_default = req == CursorStyleRequest::default_;
  using enum CursorStyleRequest;
  switch (req) {
    case default_:
      modes.set(modes::Mode::cursor_blinking, default_cursor_blink.value_or(true));
      s.cursor.cursor_style = default_cursor_style;
      return;
    case blinking_block:
    case steady_block:
      s.cursor.cursor_style = screen::CursorStyle::block;
      break;
    case blinking_underline:
    case steady_underline:
      s.cursor.cursor_style = screen::CursorStyle::underline;
      break;
    case blinking_bar:
    case steady_bar:
      s.cursor.cursor_style = screen::CursorStyle::bar;
      break;
  }
  modes.set(modes::Mode::cursor_blinking, (static_cast<std::uint8_t>(req) & 1) != 0);
}

std::uint8_t Terminal::kitty_keyboard_flags() const { return screen().kitty_keyboard.current() & 0x1F; }

void Terminal::kitty_keyboard_push(std::uint8_t flags) {
  auto& k = screen().kitty_keyboard;
  k.idx = static_cast<std::uint8_t>((k.idx + 1) & 7);
  k.flags[k.idx] = flags & 0x1F;
}

void Terminal::kitty_keyboard_pop(std::uint16_t count) {
  auto& k = screen().kitty_keyboard;
  if (count == 0) return;
  if (count > 7) {
    k = screen::KittyKeyboard{};
    return;
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    k.flags[k.idx & 7] = 0;
    k.idx = static_cast<std::uint8_t>((k.idx - 1) & 7);
  }
}

void Terminal::kitty_keyboard_set(KittyKeyboardSet mode, std::uint8_t flags) {
  auto& k = screen().kitty_keyboard;
  std::uint8_t& cur = k.flags[k.idx & 7];
  flags &= 0x1F;
  switch (mode) {
    case KittyKeyboardSet::replace: cur = flags; break;
    case KittyKeyboardSet::or_: cur = static_cast<std::uint8_t>(cur | flags); break;
    case KittyKeyboardSet::not_: cur = static_cast<std::uint8_t>(cur & ~flags); break;
  }
}

}  // namespace vorlen::terminal
