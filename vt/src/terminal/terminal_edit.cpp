// Editing, erasing and scrolling operations that change the grid without
// printing: ICH, IL, DL, SU, SD, ED and EL (and their selective forms).
#include <algorithm>
#include <utility>

#include "lib/log.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {

namespace {

using page::Cell;
using page::Row;
using page::Wide;

// A wide cell loses its text and, with its right half, becomes narrow.
void break_wide(page::Page& p, Row* row, Cell* wide) {
  if (wide->has_grapheme()) p.clear_grapheme(row, wide);
  wide->set_codepoint(0);
  wide->set_wide(Wide::narrow);
  wide[1].set_wide(Wide::narrow);
}

}  // namespace

bool Terminal::cursor_in_margins() const {
  const Screen& s = screen();
  const auto& r = scrolling_region;
  return s.cursor.y >= r.top && s.cursor.y <= r.bottom && s.cursor.x >= r.left &&
         s.cursor.x <= r.right;
}

bool Terminal::region_full_width() const {
  return scrolling_region.left == 0 && scrolling_region.right + 1u >= cols;
}

void Terminal::row_will_be_shifted(page::Page& p, page::Row* row) {
  Cell* cells = p.get_cells(row);
  const std::size_t last = p.size.cols - 1u;
  const auto& r = scrolling_region;
  if (r.right >= last || r.left < 2) {
    if (cells[last].wide() == Wide::spacer_wrap) cells[last].set_wide(Wide::narrow);
  }
  if (r.left > 0 && r.left <= last && cells[r.left].wide() == Wide::spacer_right)
    break_wide(p, row, &cells[r.left - 1]);
  if (r.right < last && cells[r.right].wide() == Wide::wide) break_wide(p, row, &cells[r.right]);
}

void Terminal::insert_blanks(std::size_t count) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const auto& r = scrolling_region;
  const std::uint16_t x = s.cursor.x;
  if (x < r.left || x > r.right) return;

  page::Page& p = s.cursor.page_pin->node->restore();
  Row* row = s.cursor.page_row;
  Cell* cells = p.get_cells(row);
  const std::size_t cols_n = p.size.cols;

  if (x > 0 && cells[x].wide() == Wide::spacer_right) s.clear_cells(p, row, cells + x - 1, 2);
  if (r.right + 1u < cols_n && cells[r.right].wide() == Wide::wide)
    s.clear_cells(p, row, cells + r.right, 2);

  const std::size_t rem = r.right - x + 1u;
  const std::size_t n = std::min(count, rem);
  if (rem > n && n > 0) {
    const std::size_t last = x + (rem - n) - 1;
    if (last + 1 < cols_n && cells[last].wide() == Wide::wide)
      s.clear_cells(p, row, cells + last, 2);
    for (std::size_t i = last + 1; i-- > x;) p.swap_cells(cells + i, cells + i + n);
  }
  s.clear_cells(p, row, cells + x, n);
  row->set_dirty(true);
}

void Terminal::shift_lines(std::size_t count, bool insert) {
  if (count == 0 || !cursor_in_margins()) return;
  Screen& s = screen();
  const auto r = scrolling_region;
  const std::uint16_t start_y = s.cursor.y;

  const std::size_t rem = r.bottom - start_y + 1u;
  const std::size_t n = std::min(count, rem);

  page_list::Pin cursor_row = *s.cursor.page_pin;
  cursor_row.x = 0;
  const std::optional<page_list::Pin> bottom_row = cursor_row.down(rem - 1);
  if (!bottom_row) return;
  // Without a tracked pin nothing has been changed yet and nothing is.
  auto tracked = s.pages.track_pin(insert ? *bottom_row : cursor_row);
  if (!tracked) {
    lib::log::err("terminal", "{} trackPin error err={}", insert ? "insertLines" : "deleteLines",
                  page_list::error_name(tracked.error()));
    return;
  }
  page_list::Pin* pin = *tracked;
  s.kitty_images.dirty = true;

  const bool full = region_full_width();
  if (full) {
    for (page_list::Node* node = cursor_row.node;; node = node->next) {
      node->serial = s.pages.page_serial++;
      if (node == bottom_row->node || node->next == nullptr) break;
    }
  }

  const std::size_t width = r.right - r.left + 1u;
  for (std::size_t i = 0; i < rem; ++i) {
    page::Page& dp = pin->node->restore();
    Row* dst_row = pin->row();
    if (i < rem - n) {
      const std::optional<page_list::Pin> src = insert ? pin->up(n) : pin->down(n);
      if (!src) break;
      page::Page& sp = src->node->restore();
      Row* src_row = src->row();
      row_will_be_shifted(sp, src_row);
      row_will_be_shifted(dp, dst_row);
      if (full) {
        src_row->set_wraps(false);
        src_row->set_continues(false);
        dst_row->set_wraps(false);
        dst_row->set_continues(false);
        if (src->node == pin->node)
          std::swap(*src_row, *dst_row);
        else
          s.clone_partial_row_grow_capacity(pin->node, pin->y, sp, src_row, 0, sp.size.cols);
      } else if (src->node == pin->node) {
        dp.move_cells(src_row, r.left, dst_row, r.left, width);
      } else {
        s.clone_partial_row_grow_capacity(pin->node, pin->y, sp, src_row, r.left, r.right + 1u);
      }
    } else {
      row_will_be_shifted(dp, dst_row);
      s.clear_cells(dp, dst_row, dp.get_cells(dst_row) + r.left, width);
      if (full) Screen::row_reset(dst_row);
    }
    pin->node->restore();
    pin->row()->set_dirty(true);
    if (i + 1 == rem) break;
    const std::optional<page_list::Pin> next = insert ? pin->up(1) : pin->down(1);
    if (!next) break;
    *pin = *next;
  }

  s.pages.untrack_pin(pin);
  s.cursor_absolute(r.left, start_y);
  s.cursor.pending_wrap = false;
}

void Terminal::insert_lines(std::size_t count) { shift_lines(count, true); }

void Terminal::delete_lines(std::size_t count) { shift_lines(count, false); }

std::expected<void, terminal::Error> Terminal::scroll_up(std::size_t count) {
  Screen& s = screen();
  const std::uint16_t x = s.cursor.x;
  const std::uint16_t y = s.cursor.y;
  const bool wrap = s.cursor.pending_wrap;
  const auto r = scrolling_region;

  if (r.top == 0 && region_full_width() && (!s.no_scrollback || r.bottom + 1u == rows)) {
    s.kitty_images.dirty = true;
    s.cursor_absolute(0, r.bottom);
    std::size_t times = std::min<std::size_t>(count, r.bottom + 1u);
    for (std::size_t i = 0; i < times; ++i) {
      if (auto res = s.cursor_scroll_above(); !res) {
        s.cursor_absolute(x, y);
        s.cursor.pending_wrap = wrap;
        return std::unexpected(terminal::from_screen(res.error()));
      }
    }
  } else {
    s.cursor_absolute(r.left, r.top);
    delete_lines(count);
  }
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = wrap;
  return {};
}

void Terminal::scroll_down(std::size_t count) {
  Screen& s = screen();
  const std::uint16_t x = s.cursor.x;
  const std::uint16_t y = s.cursor.y;
  const bool wrap = s.cursor.pending_wrap;
  s.cursor_absolute(scrolling_region.left, scrolling_region.top);
  insert_lines(count);
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = wrap;
}

bool Terminal::active_ends_in_prompt() const {
  const Screen& s = screen();
  for (std::uint32_t y = rows; y-- > 0;) {
    const auto pin = s.pages.pin(point::Point{point::Tag::active, 0, y});
    if (!pin) continue;
    page::Page& p = pin->node->restore();
    const Row* row = pin->row();
    if (row->prompt() != page::SemanticPrompt::none) return true;
    const Cell* cells = p.get_cells(row);
    for (std::size_t x = 0; x < p.size.cols; ++x)
      if (cells[x].has_text()) return false;
  }
  return false;
}

void Terminal::erase_display(EraseDisplay mode, bool protected_req) {
  Screen& s = screen();
  if (mode == EraseDisplay::scroll_complete) {
    if (auto res = s.pages.scroll_clear(); res) {
      s.cursor_reload();
      s.kitty_images.dirty = true;
      s.cursor.pending_wrap = false;
      s.kitty_images.clear_screen(s.alloc);
      return;
    } else {
      lib::log::warn("terminal", "scroll clear failed, doing a normal clear err={}",
                     page_list::error_name(res.error()));
    }
    mode = EraseDisplay::complete;
  }

  const bool spare = protected_req || s.protected_mode == screen::ProtectedMode::iso;
  switch (mode) {
    case EraseDisplay::complete: {
      if (screens.active_key == terminal::ScreenSet::Key::primary && active_ends_in_prompt()) {
        if (s.pages.scroll_clear()) {
          s.cursor_reload();
          s.kitty_images.dirty = true;
        }
      }
      s.clear_rows(point::Point{point::Tag::active, 0, 0}, std::nullopt, spare);
      s.cursor.pending_wrap = false;
      s.kitty_images.clear_screen(s.alloc);
      flags.dirty.clear = true;
      return;
    }
    case EraseDisplay::scrollback:
      s.pages.erase_history();
      s.cursor_reload();
      return;
    case EraseDisplay::above:
      erase_line(EraseLine::left, protected_req);
      if (s.cursor.y > 0)
        s.clear_rows(point::Point{point::Tag::active, 0, 0},
                     point::Point{point::Tag::active, static_cast<std::uint16_t>(cols - 1u),
                                  static_cast<std::uint32_t>(s.cursor.y - 1u)},
                     spare);
      return;
    default:
      erase_line(EraseLine::right, protected_req);
      if (s.cursor.y + 1u < rows)
        s.clear_rows(point::Point{point::Tag::active, 0, static_cast<std::uint32_t>(s.cursor.y + 1u)},
                     std::nullopt, spare);
      return;
  }
}

void Terminal::erase_line(EraseLine mode, bool protected_req) {
  Screen& s = screen();
  std::size_t start = 0;
  std::size_t end = 0;
  const std::uint16_t x = s.cursor.x;
  switch (mode) {
    case EraseLine::right:
      s.cursor_reset_wrap();
      start = x;
      if (x > 0 && s.cursor.page_cell->wide() == Wide::spacer_right) --start;
      end = cols;
      break;
    case EraseLine::left:
      end = x + 1u;
      if (s.cursor.page_cell->wide() == Wide::wide) ++end;
      end = std::min<std::size_t>(end, cols);
      break;
    case EraseLine::complete:
      s.cursor_reset_wrap();
      end = cols;
      break;
    default:
      lib::log::err("terminal", "unimplemented erase line mode: {}", static_cast<unsigned>(mode));
      return;
  }
  s.cursor.pending_wrap = false;
  page::Page& p = s.cursor.page_pin->node->restore();
  Row* row = s.cursor.page_row;
  row->set_dirty(true);
  Cell* cells = p.get_cells(row);

  const bool spare = protected_req || s.protected_mode == screen::ProtectedMode::iso;
  if (!spare) {
    s.clear_cells(p, row, cells + start, end - start);
    return;
  }
  s.clear_unprotected_cells(p, row, cells + start, end - start);
}

}  // namespace vorlen::terminal
