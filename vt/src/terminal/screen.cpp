#include "terminal/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "lib/log.hpp"

namespace vorlen::terminal {

using page_list::Pin;
using page_list::Node;
using screen::Error;

namespace screen {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::OutOfSpace: return "OutOfSpace";
    case Error::StringsOutOfMemory: return "StringsOutOfMemory";
    case Error::SetOutOfMemory: return "SetOutOfMemory";
    case Error::SetNeedsRehash: return "SetNeedsRehash";
    case Error::GraphemeMapOutOfMemory: return "GraphemeMapOutOfMemory";
    case Error::GraphemeAllocOutOfMemory: return "GraphemeAllocOutOfMemory";
  }
  return "Unknown";
}

}  // namespace screen

namespace {

Error from_list(page_list::Error e) {
  return e == page_list::Error::OutOfMemory ? Error::OutOfMemory : Error::OutOfSpace;
}

std::uint16_t last_row(const Node* n) {
  return n->rows() == 0 ? 0 : static_cast<std::uint16_t>(n->rows() - 1);
}

// The nearest node before `n` that has rows.
Node* prev_with_rows(Node* n) {
  for (Node* it = n->prev; it != nullptr; it = it->prev)
    if (it->rows() > 0) return it;
  return nullptr;
}
Node* next_with_rows(Node* n) {
  for (Node* it = n->next; it != nullptr; it = it->next)
    if (it->rows() > 0) return it;
  return nullptr;
}

}  // namespace

// --- lifecycle

std::expected<void, Error> Screen::init(void* io_, Allocator alloc_, const screen::Options& opts) {
  deinit();
  auto list = PageList::init(alloc_, opts.cols, opts.rows, opts.max_scrollback_bytes,
                             opts.max_scrollback_rows, opts.page_alloc);
  if (!list) return std::unexpected(from_list(list.error()));
  auto pin = list->track_pin(Pin{list->pages.first, 0, 0, false});
  if (!pin) return std::unexpected(from_list(pin.error()));  // `list` releases itself

  io = io_;
  alloc = alloc_;
  pages = std::move(*list);
  cursor = screen::Cursor{};
  cursor.page_pin = *pin;
  reload_row_cell();
  selection.reset();
  saved_cursor.reset();
  charset = charsets::CharsetState{};
  protected_mode = screen::ProtectedMode::off;
  prompt_click = screen::PromptState{};
  kitty_keyboard = screen::KittyKeyboard{};
  dirty = screen::Dirty{};
  no_scrollback = opts.max_scrollback_bytes && *opts.max_scrollback_bytes == 0;
  kitty_images = kitty::graphics_storage::ImageStorage::init(opts.kitty_image_limit,
                                                             opts.kitty_settings);
  live_ = true;
  return {};
}

void Screen::deinit() {
  if (!live_) return;
  kitty_images.deinit(alloc);
  if (cursor.hyperlink != nullptr) free_hyperlink_record(cursor.hyperlink);
  cursor.hyperlink = nullptr;
  cursor.hyperlink_id = 0;
  pages.deinit();
  cursor.page_pin = nullptr;
  cursor.page_row = nullptr;
  cursor.page_cell = nullptr;
  selection.reset();
  live_ = false;
}

// --- cursor

void Screen::reload_row_cell() {
  // Pin::row_and_cell inline: its two-pointer result went through memory and
  // stalled every line feed.
  const Pin& pin = *cursor.page_pin;
  page::Page& p = pin.node->restore();
  page::Row* row = p.get_row(pin.y);
  cursor.page_row = row;
  cursor.page_cell = p.get_cells(row) + pin.x;
}

void Screen::cursor_move_to_pin(Pin target) {
  Pin& cur = *cursor.page_pin;
  if (!cur.eql(target)) {
    cursor.page_row->set_dirty(true);
    target.row()->set_dirty(true);
  }
  if (target.node == cur.node) {
    cur = target;
    return;
  }

  std::optional<style::Style> kept_style;
  if (cursor.style_id != style::kDefaultId) {
    kept_style = cursor.style;
    page::Page& p = cursor_page();
    p.styles.release(p.base(), cursor.style_id);
    cursor.style = style::Style{};
    cursor.style_id = style::kDefaultId;
  }
  hyperlink::Hyperlink* link = nullptr;
  if (cursor.hyperlink != nullptr) {
    page::Page& p = cursor_page();
    if (cursor.hyperlink_id != 0) p.hyperlink_set.release(p.base(), cursor.hyperlink_id);
    cursor.hyperlink_id = 0;
    link = cursor.hyperlink;
  }

  cur = target;
  // Callers reload page_row and page_cell; the capacity code below needs them now.
  reload_row_cell();

  if (kept_style) {
    cursor.style = *kept_style;
    if (auto r = manual_style_update(); !r) {
      lib::log::err("screen", "failed to update style on cursor change err={}", r.error());
      cursor.style = style::Style{};
      cursor.style_id = style::kDefaultId;
    }
  }
  if (link != nullptr) {
    cursor.hyperlink = nullptr;
    std::optional<std::string_view> id;
    if (link->kind == hyperlink::IdKind::explicit_)
      id = std::string_view(link->explicit_id.data(), link->explicit_id.size());
    if (auto r = start_hyperlink(std::string_view(link->uri.data(), link->uri.size()), id); !r) {
      lib::log::err("screen", "failed to update hyperlink on cursor change err={}", r.error());
    }
    free_hyperlink_record(link);
  }
}

void Screen::cursor_absolute(std::uint16_t x, std::uint16_t y) {
  Pin target = *cursor.page_pin;
  // A row of the same page needs no page walk.
  const std::int32_t ty = static_cast<std::int32_t>(target.y) + y - cursor.y;
  if (ty >= 0 && static_cast<std::uint64_t>(ty) < target.node->rows()) {
    target.y = static_cast<std::uint16_t>(ty);
  } else if (y < cursor.y) {
    target = cursor.page_pin->up(cursor.y - y).value_or(target);
  } else {
    target = cursor.page_pin->down(y - cursor.y).value_or(target);
  }
  target.x = x;
  const bool same_row = y == cursor.y;
  target.garbage = same_row ? cursor.page_pin->garbage : false;
  cursor.x = x;
  cursor.y = y;
  cursor_move_to_pin(target);
  cursor.page_pin->garbage = target.garbage;
  reload_row_cell();
}

void Screen::cursor_down(std::uint16_t n) {
  cursor.y = static_cast<std::uint16_t>(cursor.y + n);
  const Pin& cur = *cursor.page_pin;
  if (n == 0) {
    cursor.page_pin->garbage = false;
    reload_row_cell();
    return;
  }
  Pin target = cur;
  const std::uint64_t left = cur.node->rows() > cur.y ? cur.node->rows() - cur.y - 1u : 0;
  if (n <= left) {
    target.y = static_cast<std::uint16_t>(std::min<std::uint64_t>(cur.y + n, 65535));
  } else {
    std::uint64_t r = n - left;
    for (Node* it = cur.node->next; it != nullptr; it = it->next) {
      if (it->rows() >= r) {
        target.node = it;
        target.y = static_cast<std::uint16_t>(r - 1);
        target.x = std::min<std::uint16_t>(cur.x, static_cast<std::uint16_t>(it->cols() - 1));
        break;
      }
      r -= it->rows();
    }
  }
  target.garbage = false;
  cursor_move_to_pin(target);
  reload_row_cell();
}

void Screen::cursor_horizontal_absolute(std::uint16_t x) {
  cursor.page_pin->x = x;
  page::Page& p = cursor_page();
  cursor.page_row = p.get_row(cursor.page_pin->y);
  cursor.page_cell = p.get_cells(cursor.page_row) + x;
  cursor.x = x;
}

page::Cell* Screen::cursor_cell_end_of_prev(Pin pin) {
  Node* n = pin.node;
  std::uint16_t y = 0;
  if (pin.y > 0) {
    y = static_cast<std::uint16_t>(pin.y - 1);
  } else {
    n = prev_with_rows(pin.node);
    y = last_row(n);
  }
  page::Page& p = n->restore();
  return p.get_cells(p.get_row(y)) + (p.size.cols - 1);
}

void Screen::cursor_reset_wrap() {
  cursor.pending_wrap = false;
  if (!cursor.page_row->wraps()) return;
  cursor.page_row->set_wraps(false);
  cursor.page_row->set_dirty(true);
  const Pin& pin = *cursor.page_pin;
  page::Row* below = nullptr;
  if (pin.y + 1u < pin.node->rows()) {
    below = pin.node->restore().get_row(pin.y + 1u);
  } else if (Node* next = next_with_rows(pin.node)) {
    below = next->restore().get_row(0);
  }
  if (below != nullptr) {
    below->set_continues(false);
    below->set_dirty(true);
  }
  page::Page& p = cursor_page();
  page::Cell* last = p.get_cells(cursor.page_row) + (p.size.cols - 1);
  if (last->wide() == page::Wide::spacer_wrap) clear_cells(p, cursor.page_row, last, 1);
}

namespace {

// Active-area row of a pin, or none when it lies outside the active area.
std::optional<std::uint16_t> active_row(const PageList& list, const Pin& pin) {
  const Pin top = list.get_top_left(point::Tag::active);
  if (top.node == nullptr) return std::nullopt;
  if (pin.node == top.node) {
    if (pin.y < top.y) return std::nullopt;
    return static_cast<std::uint16_t>(pin.y - top.y);
  }
  std::uint64_t count = top.node->rows() - top.y;
  for (const Node* it = top.node->next; it != nullptr; it = it->next) {
    if (it == pin.node) {
      const std::uint64_t y = count + pin.y;
      if (y > 0xFFFF) return std::nullopt;
      return static_cast<std::uint16_t>(y);
    }
    count += it->rows();
  }
  return std::nullopt;
}

}  // namespace

void Screen::cursor_reload() {
  if (auto y = active_row(pages, *cursor.page_pin)) {
    cursor.x = cursor.page_pin->x;
    cursor.y = *y;
  } else {
    reload_row_cell();
    const Pin top = pages.pin(point::active(0, 0)).value_or(pages.get_top_left(point::Tag::active));
    cursor.x = 0;
    cursor.y = 0;
    cursor_move_to_pin(top);
    if (auto y2 = active_row(pages, *cursor.page_pin)) {
      cursor.x = cursor.page_pin->x;
      cursor.y = *y2;
    }
  }
  reload_row_cell();
}

void Screen::cursor_page_replaced() {
  page::Page& p = cursor_page();
  if (cursor.style_id != style::kDefaultId) {
    auto id = p.styles.add(p.base(), p.style_ctx(), cursor.style);
    if (id) {
      cursor.style_id = *id;
    } else {
      lib::log::warn("screen",
                     "(Screen.cursorPageReplaced) Failed to add cursor style back to page, err={}",
                     id.error());
      cursor.style = style::Style{};
      cursor.style_id = style::kDefaultId;
    }
  }
  if (cursor.hyperlink != nullptr) {
    hyperlink::Hyperlink* link = cursor.hyperlink;
    cursor.hyperlink_id = 0;
    cursor.hyperlink = nullptr;
    if (auto r = start_hyperlink_once(*link); !r) {
      lib::log::warn(
          "screen",
          "(Screen.cursorPageReplaced) Failed to add cursor hyperlink back to page, err={}",
          r.error());
    }
    free_hyperlink_record(link);
  }
  cursor_reload();
}

// --- erase cell and row helpers

bool Screen::pen_has_bg() const {
  return cursor.style_id != style::kDefaultId &&
         cursor.style.bg_color.kind != style::Color::Kind::none;
}

page::Cell Screen::erase_cell() const {
  if (cursor.style_id == style::kDefaultId) return page::Cell{};
  const style::Color& bg = cursor.style.bg_color;
  switch (bg.kind) {
    case style::Color::Kind::palette: return page::Cell::bg_palette(bg.payload[0]);
    case style::Color::Kind::rgb:
      return page::Cell::bg_rgb(bg.payload[0], bg.payload[1], bg.payload[2]);
    case style::Color::Kind::none: break;
  }
  return page::Cell{};
}

void Screen::row_reset(page::Row* row) {
  const size::Offset cells_at = row->cells();
  row->raw = 0;
  row->set_cells(cells_at);
  row->set_dirty(true);
}

void Screen::clear_cells(page::Page& page, page::Row* row, page::Cell* first, std::size_t count) {
  if (count == 0) return;
  const std::size_t left = static_cast<std::size_t>(first - page.get_cells(row));
  page.clear_cells(row, left, left + count);
  const page::Cell e = erase_cell();
  if (e.raw != 0) std::fill_n(first, count, e);
}

void Screen::clear_unprotected_cells(page::Page& page, page::Row* row, page::Cell* first,
                                     std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    if (first[i].protected_()) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < count && !first[e].protected_()) ++e;
    clear_cells(page, row, first + i, e - i);
    i = e;
  }
}

void Screen::blank_row(page::Page& p, page::Row* row) {
  p.clear_cells(row, 0, p.size.cols);
  row_reset(row);
}

void Screen::fill_cursor_row_with_erase_cell() {
  page::Page& p = cursor_page();
  std::fill_n(p.get_cells(cursor.page_row), pages.cols, erase_cell());
}

void Screen::rotate_rows(page::Page& p, std::uint16_t first, std::uint16_t last, bool left) {
  if (last <= first) return;
  page::Row* b = p.get_row(first);
  page::Row* e = p.get_row(last) + 1;
  if (left) {
    std::rotate(b, b + 1, e);
  } else {
    std::rotate(b, e - 1, e);
  }
}

// --- scrolling

std::expected<void, Error> Screen::cursor_scroll_above() {
  cursor.page_row->set_dirty(true);
  Pin& pin = *cursor.page_pin;

  if (cursor.y == pages.rows - 1) {
    kitty_images.dirty = true;
    if (!no_scrollback) {
      Node* old = pin.node;
      auto grown = pages.grow();
      if (!grown) return std::unexpected(from_list(grown.error()));
      if (pin.node != old) {
        pin.x = cursor.x;
        pin.garbage = false;
        cursor_page_replaced();
        cursor.page_row->set_dirty(true);
      } else if (pin.y + 1u < pin.node->rows()) {
        // One row down in the same page, as cursor_move_to_pin does it,
        // without building and copying a pin for every line of output.
        cursor.page_row->set_dirty(true);
        pin.y = static_cast<std::uint16_t>(pin.y + 1);
        pin.garbage = false;
        reload_row_cell();
        cursor.page_row->set_dirty(true);
      } else {
        Pin next = pin;
        if (Node* n = next_with_rows(pin.node)) {
          next = Pin{n, 0, std::min<std::uint16_t>(pin.x, static_cast<std::uint16_t>(n->cols() - 1)),
                     false};
        }
        next.garbage = false;
        cursor_move_to_pin(next);
        reload_row_cell();
      }
      if (cursor.style.bg_color.kind != style::Color::Kind::none)
        clear_cells(cursor_page(), cursor.page_row, cursor_page().get_cells(cursor.page_row),
                    cursor_page().size.cols);
    } else if (pages.rows == 1) {
      page::Page& p = cursor_page();
      clear_cells(p, cursor.page_row, p.get_cells(cursor.page_row), p.size.cols);
      row_reset(cursor.page_row);
    } else {
      // Erase the top row of the active area, moving every row below it up.
      const Pin top = pages.get_top_left(point::Tag::active);
      {
        page::Page& p = top.node->restore();
        top.node->serial = pages.page_serial++;
        rotate_rows(p, top.y, last_row(top.node), true);
        pages.for_pins_on(top.node, [&](Pin& t) {
          if (&t != cursor.page_pin && t.y > top.y) --t.y;
        });
        pages.viewport_pin->garbage = false;
        p.dirty = true;
        pages.correct_viewport(1);
      }
      Node* prev = top.node;
      for (Node* n = top.node->next; n != nullptr; n = n->next) {
        page::Page& np = n->restore();
        prev = clone_partial_row_grow_capacity(prev, last_row(prev), np, np.get_row(0), 0,
                                               np.size.cols);
        n->serial = pages.page_serial++;
        rotate_rows(np, 0, last_row(n), true);
        np.dirty = true;
        Node* const to = prev;
        pages.for_pins_on(n, [&](Pin& t) {
          if (&t == cursor.page_pin) return;
          if (t.y == 0) {
            t.node = to;
            t.y = last_row(to);
          } else {
            --t.y;
          }
        });
        prev = n;
      }
      Node* last = pages.pages.last;
      page::Page& lp = last->restore();
      page::Row* r = lp.get_row(last_row(last));
      lp.clear_cells(r, 0, lp.size.cols);
      row_reset(r);
      // The cursor stays on the last row, now the blank one.
      pin = Pin{last, last_row(last), std::min<std::uint16_t>(cursor.x, lp.size.cols - 1u), false};
      reload_row_cell();
    }
  } else {
    Node* old = pin.node;
    auto grown = pages.grow();
    if (!grown) return std::unexpected(from_list(grown.error()));
    if (*grown != nullptr) {
      cursor_scroll_above_rotate(*grown);
    } else if (old == pages.pages.last && pin.node == old) {
      pin.y = static_cast<std::uint16_t>(pin.y + 1);
      page::Page& p = cursor_page();
      old->serial = pages.page_serial++;
      rotate_rows(p, pin.y, last_row(old), false);
      p.dirty = true;
      reload_row_cell();
    } else {
      cursor_scroll_above_rotate(nullptr);
    }
  }

  if (pen_has_bg()) fill_cursor_row_with_erase_cell();
  return {};
}

void Screen::cursor_scroll_above_rotate(Node* added) {
  {
    Pin next = *cursor.page_pin;
    if (next.y + 1u < next.node->rows()) {
      ++next.y;
    } else if (Node* n = next_with_rows(next.node)) {
      next = Pin{n, 0, std::min<std::uint16_t>(next.x, static_cast<std::uint16_t>(n->cols() - 1)),
                 false};
    }
    next.garbage = false;
    cursor_move_to_pin(next);
    reload_row_cell();
  }
  Node* const cnode = cursor.page_pin->node;
  for (Node* l = pages.pages.last; l != nullptr && l != cnode; l = l->prev) {
    if (l != added) l->serial = pages.page_serial++;
    page::Page& lp = l->restore();
    rotate_rows(lp, 0, last_row(l), false);
    Node* pred = l->prev;
    page::Page& pp = pred->restore();
    l = clone_partial_row_grow_capacity(l, 0, pp, pp.get_row(last_row(pred)), 0, pages.cols);
    l->restore().dirty = true;
  }
  page::Page& cp = cnode->restore();
  cnode->serial = pages.page_serial++;
  rotate_rows(cp, cursor.page_pin->y, last_row(cnode), false);
  page::Row* row = cp.get_row(cursor.page_pin->y);
  clear_cells(cp, row, cp.get_cells(row), cp.size.cols);
  row_reset(row);
  cp.dirty = true;
  reload_row_cell();
}

void Screen::cursor_scroll_region_up(std::uint16_t n) {
  Pin& pin = *cursor.page_pin;
  Node* c = pin.node;
  const std::uint16_t r = pin.y;
  auto lower_cache = [&](Node* node, std::uint16_t lo, std::uint16_t hi) {
    if (pages.viewport != PageList::Viewport::pin || !pages.viewport_pin_row_offset) return;
    const Pin& vp = *pages.viewport_pin;
    if (vp.node == node && vp.y >= lo && vp.y <= hi && *pages.viewport_pin_row_offset > 0)
      --*pages.viewport_pin_row_offset;
  };
  auto move_up = [&](Node* node, std::uint16_t lo, std::uint16_t hi, Node* prev) {
    pages.for_pins_on(node, [&](Pin& t) {
      if (&t == cursor.page_pin || t.y < lo || t.y > hi) return;
      if (t.y > 0) {
        --t.y;
      } else if (prev != nullptr) {
        t.node = prev;
        t.y = last_row(prev);
      } else {
        t.x = 0;
      }
    });
  };
  auto blank = [&](page::Page& p, page::Row* row) {
    if (row->managed_memory() || erase_cell().raw != 0) {
      clear_cells(p, row, p.get_cells(row), p.size.cols);
    } else {
      std::memset(static_cast<void*>(p.get_cells(row)), 0, p.size.cols * sizeof(page::Cell));
    }
    row_reset(row);
  };

  if (r >= n) {
    page::Page& p = c->restore();
    const std::uint16_t top = static_cast<std::uint16_t>(r - n);
    blank(p, p.get_row(top));
    c->serial = pages.page_serial++;
    rotate_rows(p, top, r, true);
    p.dirty = true;
    lower_cache(c, std::max<std::uint16_t>(1, top), r);
    move_up(c, top, r, nullptr);
    reload_row_cell();
    return;
  }

  const Pin saved = pin;
  const Pin t = pages.pin(point::active(0, static_cast<std::uint32_t>(cursor.y - n)))
                    .value_or(pages.get_top_left(point::Tag::active));
  Node* n0 = t.node;
  {
    page::Page& p = n0->restore();
    n0->serial = pages.page_serial++;
    rotate_rows(p, t.y, last_row(n0), true);
    p.dirty = true;
    lower_cache(n0, std::max<std::uint16_t>(1, t.y), 0xFFFF);
    move_up(n0, t.y, 0xFFFF, nullptr);
  }
  Node* prev = n0;
  bool done = false;
  for (Node* node = n0->next; node != nullptr; node = node->next) {
    page::Page& np = node->restore();
    prev = clone_partial_row_grow_capacity(prev, last_row(prev), np, np.get_row(0), 0,
                                           np.size.cols);
    node->serial = pages.page_serial++;
    if (node == saved.node) {
      const std::uint16_t k = saved.y;
      page::Row* r0 = np.get_row(0);
      np.clear_cells(r0, 0, np.size.cols);
      row_reset(r0);
      rotate_rows(np, 0, k, true);
      np.dirty = true;
      lower_cache(node, 0, k);
      move_up(node, 0, k, prev);
      done = true;
      break;
    }
    rotate_rows(np, 0, last_row(node), true);
    np.dirty = true;
    lower_cache(node, 0, 0xFFFF);
    move_up(node, 0, 0xFFFF, prev);
    prev = node;
  }
  if (!done) {
    page::Page& pp = prev->restore();
    page::Row* lr = pp.get_row(last_row(prev));
    pp.clear_cells(lr, 0, pp.size.cols);
    row_reset(lr);
  }
  pin = saved;
  reload_row_cell();
  if (pen_has_bg()) fill_cursor_row_with_erase_cell();
}

// --- clearing

void Screen::clear_rows(point::Point top_left, std::optional<point::Point> bottom_right,
                        bool protected_spared) {
  auto start = pages.pin(top_left);
  if (!start) return;
  std::optional<Pin> end =
      bottom_right ? pages.pin(*bottom_right) : pages.get_bottom_right(top_left.tag);
  if (!end) return;
  auto it = page_list::PageIterator::until(*start, page_list::Direction::down, *end);
  while (auto chunk = it.next()) {
    page::Page& p = chunk->node->restore();
    for (std::uint16_t y = chunk->start; y < chunk->end; ++y) {
      page::Row* row = p.get_row(y);
      page::Cell* cells = p.get_cells(row);
      if (!protected_spared) {
        clear_cells(p, row, cells, p.size.cols);
        row_reset(row);
        continue;
      }
      std::size_t x = 0;
      while (x < p.size.cols) {
        if (cells[x].protected_()) {
          ++x;
          continue;
        }
        std::size_t e = x;
        while (e < p.size.cols && !cells[e].protected_()) ++e;
        clear_cells(p, row, cells + x, e - x);
        x = e;
      }
      row->set_dirty(true);
    }
  }
}

void Screen::clear_prompt_for_redraw(std::uint8_t mode) {
  if (mode == 1 || cursor.semantic_content == page::SemanticContent::output) return;
  if (mode == 2) {
    page::Page& p = cursor_page();
    clear_cells(p, cursor.page_row, p.get_cells(cursor.page_row), p.size.cols);
    return;
  }
  auto prompts = pages.prompt_iterator(page_list::Direction::up, *cursor.page_pin, std::nullopt);
  auto first = prompts.next();
  if (!first) {
    lib::log::warn("screen", "cursor on prompt line but promptIterator found no prompt");
    return;
  }
  auto rows = pages.row_iterator(page_list::Direction::down, *first, std::nullopt);
  while (auto rp = rows.next()) {
    page::Page& p = rp->node->restore();
    page::Row* row = p.get_row(rp->y);
    clear_cells(p, row, p.get_cells(row), p.size.cols);
  }
}

void Screen::split_cell_boundary(std::uint16_t x) {
  page::Page& p = cursor_page();
  page::Row* row = cursor.page_row;
  page::Cell* cells = p.get_cells(row);
  const std::uint16_t cols = p.size.cols;
  if (x >= cols) {
    if (row->wraps() && cols > 0 && cells[cols - 1].wide() == page::Wide::spacer_wrap)
      clear_cells(p, row, cells + cols - 1, 1);
    return;
  }
  if (x <= 1) {
    if (row->continues() && cells[0].wide() == page::Wide::wide) {
      const Pin& pin = *cursor.page_pin;
      Node* above = pin.y > 0 ? pin.node : prev_with_rows(pin.node);
      if (above != nullptr) {
        page::Page& ap = above->restore();
        page::Row* ar = ap.get_row(pin.y > 0 ? pin.y - 1u : last_row(above));
        page::Cell* last = ap.get_cells(ar) + (ap.size.cols - 1);
        if (last->wide() == page::Wide::spacer_wrap) {
          clear_cells(ap, ar, last, 1);
          ar->set_dirty(true);
        }
      }
    }
    if (x == 0) return;
  }
  if (cells[x - 1].wide() == page::Wide::wide) clear_cells(p, row, cells + x - 1, 2);
}

// --- styles

namespace {

// Slot of a style in the screen's memo of recent pens.
std::size_t memo_slot(const style::Style& s) {
  using screen::kStyleMemoSize;
  const auto fg = std::bit_cast<std::uint32_t>(s.fg_color);
  const auto bg = std::bit_cast<std::uint32_t>(s.bg_color);
  const auto ul = std::bit_cast<std::uint32_t>(s.underline_color);
  const std::uint32_t h = (fg ^ (bg * 0x9E3779B1u) ^ (ul * 0x85EBCA77u) ^ (std::uint32_t{s.flags} << 5)) * 0xC2B2AE3Du;
  return h >> (32 - std::bit_width(kStyleMemoSize - 1));
}

}  // namespace

std::expected<void, Error> Screen::manual_style_update() {
  {
    page::Page& p = cursor_page();
    std::uint8_t* const base = p.base();
    if (cursor.style_id != style::kDefaultId) p.styles.release(base, cursor.style_id);
    cursor.style_id = style::kDefaultId;
    if (cursor.style.is_default()) return {};
    // A pen used lately is usually still interned under the id it had.
    style::Id& memo = style_memo[memo_slot(cursor.style)];
    if (p.styles.use_if_holds(base, p.style_ctx(), memo, cursor.style)) {
      cursor.style_id = memo;
      return {};
    }
    auto id = p.styles.add(base, p.style_ctx(), cursor.style);
    if (id) {
      cursor.style_id = *id;
      memo = *id;
      return {};
    }
    const std::optional<Adjustment> adj =
        id.error() == ref_counted_set::Error::OutOfMemory ? std::optional(Adjustment::styles)
                                                          : std::nullopt;
    auto grown = increase_capacity(cursor.page_pin->node, adj);
    if (!grown) {
      if (grown.error() != Error::OutOfSpace) return std::unexpected(Error::OutOfMemory);
      if (auto s = split_for_capacity(*cursor.page_pin); !s) return std::unexpected(s.error());
    }
  }
  page::Page& p = cursor_page();
  auto id = p.styles.add(p.base(), p.style_ctx(), cursor.style);
  if (!id && id.error() == ref_counted_set::Error::NeedsRehash) {
    // A split leaves dead ids behind; one rebuild makes room for the pen.
    if (increase_capacity(cursor.page_pin->node, std::nullopt)) {
      page::Page& q = cursor_page();
      id = q.styles.add(q.base(), q.style_ctx(), cursor.style);
    }
  }
  if (id) {
    cursor.style_id = *id;
    return {};
  }
  if (id.error() == ref_counted_set::Error::NeedsRehash) {
    lib::log::err("screen", "style rehash resulted in needs rehash");
    return {};
  }
  lib::log::err("screen", "style addition failed after capacity increase");
  return std::unexpected(Error::OutOfMemory);
}

// --- hyperlinks

void Screen::free_hyperlink_record(hyperlink::Hyperlink* h) {
  if (h == nullptr) return;
  h->deinit(alloc);
  alloc.destroy(h);
}

std::expected<hyperlink::Hyperlink*, Error> Screen::copy_hyperlink(const hyperlink::Hyperlink& h) {
  auto rec = alloc.create<hyperlink::Hyperlink>();
  if (!rec) return std::unexpected(Error::OutOfMemory);
  std::optional<std::string_view> id;
  if (h.kind == hyperlink::IdKind::explicit_)
    id = std::string_view(h.explicit_id.data(), h.explicit_id.size());
  auto v = hyperlink::Hyperlink::init(alloc, id, h.implicit_id,
                                      std::string_view(h.uri.data(), h.uri.size()));
  if (!v) {
    alloc.destroy(*rec);
    return std::unexpected(Error::OutOfMemory);
  }
  new (*rec) hyperlink::Hyperlink(*v);
  return *rec;
}

std::expected<void, Error> Screen::start_hyperlink(std::string_view uri,
                                                   std::optional<std::string_view> id) {
  hyperlink::Hyperlink value;
  value.uri = std::span<char>(const_cast<char*>(uri.data()), uri.size());
  const bool implicit = !id.has_value();
  if (id) {
    value.kind = hyperlink::IdKind::explicit_;
    value.explicit_id = std::span<char>(const_cast<char*>(id->data()), id->size());
  } else {
    value.kind = hyperlink::IdKind::implicit;
    value.implicit_id = cursor.next_implicit_id++;
  }
  auto fail = [&](Error e) -> std::expected<void, Error> {
    if (implicit) --cursor.next_implicit_id;
    return std::unexpected(e);
  };
  int rebuilds = 0;
  while (true) {
    auto r = start_hyperlink_once(value);
    if (r) return {};
    std::optional<Adjustment> adj;
    switch (r.error()) {
      case Error::StringsOutOfMemory: adj = Adjustment::string_bytes; break;
      case Error::SetOutOfMemory: adj = Adjustment::hyperlink_bytes; break;
      case Error::SetNeedsRehash:
        // A rebuilt set has no dead ids; grow if it still asks for one.
        if (++rebuilds > 1) adj = Adjustment::hyperlink_bytes;
        break;
      default: return fail(Error::OutOfMemory);
    }
    if (auto g = increase_capacity(cursor.page_pin->node, adj); !g) return fail(g.error());
  }
}

std::expected<void, Error> Screen::start_hyperlink_once(const hyperlink::Hyperlink& value) {
  auto rec = copy_hyperlink(value);
  if (!rec) return std::unexpected(rec.error());
  end_hyperlink();
  page::Page& p = cursor_page();
  auto entry = (*rec)->to_page_entry(p);
  if (!entry) {
    free_hyperlink_record(*rec);
    return std::unexpected(Error::StringsOutOfMemory);
  }
  auto id = p.hyperlink_set.add(p.base(), p.hyperlink_ctx(), *entry);
  if (!id) {
    entry->free(p);
    free_hyperlink_record(*rec);
    return std::unexpected(id.error() == ref_counted_set::Error::OutOfMemory
                               ? Error::SetOutOfMemory
                               : Error::SetNeedsRehash);
  }
  cursor.hyperlink = *rec;
  cursor.hyperlink_id = *id;
  return {};
}

void Screen::end_hyperlink() {
  if (cursor.hyperlink_id == 0) return;
  page::Page& p = cursor_page();
  p.hyperlink_set.release(p.base(), cursor.hyperlink_id);
  free_hyperlink_record(cursor.hyperlink);
  cursor.hyperlink = nullptr;
  cursor.hyperlink_id = 0;
}

std::expected<void, Error> Screen::cursor_set_hyperlink() {
  while (true) {
    page::Page& p = cursor_page();
    if (p.hyperlink_map.capacity > 0) {
      if (auto put = p.hyperlink_map.get_or_put(p.base(), p.offset_of(cursor.page_cell))) {
        if (put->found_existing) {
          const hyperlink::Id old = *put->value;
          p.hyperlink_set.release(p.base(), old);
          if (old != cursor.hyperlink_id) {
            *put->value = cursor.hyperlink_id;
            cursor.page_row->set_has_hyperlink(true);
          }
        } else {
          *put->value = cursor.hyperlink_id;
          cursor.page_row->set_has_hyperlink(true);
        }
        cursor.page_cell->set_hyperlink(true);
        p.hyperlink_set.use(p.base(), cursor.hyperlink_id);
        return {};
      }
    }
    if (cursor.hyperlink != nullptr) {
      const std::uint64_t chunks =
          bitmap_allocator::BitmapAllocator<32>::chunks_for_bytes(cursor.hyperlink->uri.size());
      while (chunks > 0 && !cursor_page().string_alloc.can_alloc(cursor_page().base(), chunks)) {
        if (auto g = increase_capacity(cursor.page_pin->node, Adjustment::string_bytes); !g)
          return std::unexpected(g.error());
      }
    }
    if (auto g = increase_capacity(cursor.page_pin->node, Adjustment::hyperlink_bytes); !g)
      return std::unexpected(g.error());
    if (cursor.hyperlink_id == 0) return {};
  }
}

// --- graphemes

// The cell shows other text afterwards, so its row is marked for a redraw.
std::expected<void, Error> Screen::append_grapheme(page::Cell* cell, std::uint32_t cp) {
  {
    page::Page& p = cursor_page();
    if (p.append_grapheme(cursor.page_row, cell, cp)) {
      cursor.page_row->set_dirty(true);
      return {};
    }
  }
  const std::ptrdiff_t dist = cell - cursor.page_cell;
  if (auto g = increase_capacity(cursor.page_pin->node, Adjustment::grapheme_bytes); !g)
    return std::unexpected(g.error());
  page::Cell* moved = cursor.page_cell + dist;
  if (cursor_page().append_grapheme(cursor.page_row, moved, cp)) {
    cursor.page_row->set_dirty(true);
    return {};
  }
  lib::log::err("screen", "grapheme append failed after capacity increase");
  return std::unexpected(Error::OutOfMemory);
}

std::expected<void, Error> Screen::set_graphemes(page::Cell* cell,
                                                 std::span<const std::uint32_t> cps) {
  const std::size_t n = std::min(cps.size(), page::kMaxGraphemeCodepoints);
  const std::uint64_t chunks = (4 * n + 15) / 16;
  auto attempt = [&](page::Cell* c) -> std::optional<Error> {
    page::Page& p = cursor_page();
    auto off = p.grapheme_alloc.alloc(p.base(), chunks);
    if (!off) return Error::GraphemeAllocOutOfMemory;
    if (p.grapheme_map.capacity == 0 || p.grapheme_map.full(p.base())) {
      p.grapheme_alloc.free(p.base(), *off, chunks);
      return Error::GraphemeMapOutOfMemory;
    }
    std::memcpy(p.base() + *off, cps.data(), n * 4);
    p.grapheme_map.put_new(p.base(), p.offset_of(c), size::OffsetSlice{n, *off, 0});
    c->set_content_kind(page::ContentKind::grapheme);
    cursor.page_row->set_has_grapheme(true);
    return std::nullopt;
  };
  if (n == 0) return {};
  if (!attempt(cell)) return {};
  const std::ptrdiff_t dist = cell - cursor.page_cell;
  if (auto g = increase_capacity(cursor.page_pin->node, Adjustment::grapheme_bytes); !g)
    return std::unexpected(g.error());
  if (auto e = attempt(cursor.page_cell + dist)) {
    lib::log::err("screen", "grapheme set failed after capacity increase err={}", *e);
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

// --- capacity

std::expected<Node*, Error> Screen::increase_capacity(Node* node, std::optional<Adjustment> adj) {
  const bool cursor_node = node == cursor.page_pin->node;
  auto n = pages.increase_capacity(node, adj);
  if (!n) return std::unexpected(from_list(n.error()));
  if (cursor_node) cursor_page_replaced();
  return *n;
}

Node* Screen::clone_partial_row_grow_capacity(Node* dst, std::uint16_t dst_y, page::Page& src,
                                              const page::Row* src_row, std::size_t x_start,
                                              std::size_t x_end) {
  using page::CloneError;
  int rebuilds = 0;
  while (true) {
    page::Page& dp = dst->restore();
    auto r = dp.clone_partial_row_from(src, dp.get_row(dst_y), src_row, x_start, x_end);
    if (r) return dst;
    const std::optional<Adjustment> adj = page_list::adjustment_for(r.error());
    if (!adj) ++rebuilds;
    auto grown = rebuilds > 2 ? std::expected<Node*, Error>(std::unexpected(Error::OutOfSpace))
                              : increase_capacity(dst, adj);
    if (!grown) {
      // The page cannot grow: copy the cells without what does not fit.
      page::Page& full = dst->restore();
      full.clone_partial_row_degraded(src, full.get_row(dst_y), src_row, x_start, x_end);
      return dst;
    }
    dst = *grown;
  }
}

std::expected<void, Error> Screen::split_for_capacity(Pin pin) {
  const Pin before = *cursor.page_pin;
  Node* n = pin.node;
  page::Page& np = n->restore();
  const std::uint16_t y = pin.y;
  const std::uint16_t used = np.size.rows;
  const std::uint64_t a = page::Page::layout(np.exact_row_capacity(0, y + 1u)).total_size;
  const std::uint64_t b = page::Page::layout(np.exact_row_capacity(y, used)).total_size;

  Pin split = pin;
  if (a < b) {
    if (y + 1u < used) {
      split = Pin{n, static_cast<std::uint16_t>(y + 1), 0, false};
    } else if (Node* next = next_with_rows(n)) {
      split = Pin{next, 0, 0, false};
    }
  }
  Node* s_node = split.node;
  page::Page& sp = s_node->restore();
  if (sp.size.rows < 2) return std::unexpected(Error::OutOfSpace);
  const std::uint16_t s = split.y;
  if (s > 0) {
    const std::uint16_t old_used = sp.size.rows;
    auto fresh = pages.create_page(sp.capacity);
    if (!fresh) return std::unexpected(Error::OutOfMemory);
    Node* nn = *fresh;
    page::Page& dst = nn->data;
    page::Page& src = s_node->restore();
    dst.size.cols = src.size.cols;
    dst.set_rows(static_cast<std::uint16_t>(old_used - s));
    for (std::uint16_t i = 0; i < dst.size.rows; ++i) {
      auto r = dst.clone_partial_row_from(src, dst.get_row(i), src.get_row(s + i), 0,
                                          src.size.cols);
      if (!r) {
        lib::log::err("page_list", "error cloning rows for split err={}", r.error());
        pages.destroy_node_ext(nn, &pages.page_size);
        return std::unexpected(Error::OutOfSpace);
      }
    }
    s_node->serial = pages.page_serial++;
    pages.for_pins_on(s_node, [&](Pin& t) {
      if (t.y >= s) {
        t.node = nn;
        t.y = static_cast<std::uint16_t>(t.y - s);
      }
    });
    for (std::uint16_t i = s; i < old_used; ++i) {
      page::Row* row = src.get_row(i);
      src.clear_cells(row, 0, src.size.cols);
      row_reset(row);
    }
    src.size.rows = s;
    pages.insert_after(s_node, nn);
  }

  if (cursor.page_pin->node != before.node) {
    const Pin now = *cursor.page_pin;
    *cursor.page_pin = before;
    cursor_move_to_pin(now);
    reload_row_cell();
  }
  return {};
}

// --- resize seam

std::expected<Screen::ResizeState, Error> Screen::resize_begin() {
  ResizeState st;
  st.cursor = cursor;
  if (saved_cursor) {
    if (auto p = pages.pin(point::active(saved_cursor->x, saved_cursor->y))) {
      auto tracked = pages.track_pin(*p);
      if (!tracked) return std::unexpected(from_list(tracked.error()));
      st.saved_pin = *tracked;
    }
  }
  st.style = cursor.style;
  st.style_id = cursor.style_id;
  st.hyperlink = cursor.hyperlink;
  st.hyperlink_id = cursor.hyperlink_id;
  st.node = cursor.page_pin->node;
  st.serial = st.node->serial;
  page::Page& p = cursor_page();
  if (st.style_id != 0) p.styles.use(p.base(), st.style_id);
  if (st.hyperlink_id != 0) p.hyperlink_set.use(p.base(), st.hyperlink_id);
  // The pen goes to the default; the link record is set aside.
  if (cursor.style_id != 0) p.styles.release(p.base(), cursor.style_id);
  cursor.style = style::Style{};
  cursor.style_id = style::kDefaultId;
  if (cursor.hyperlink_id != 0) p.hyperlink_set.release(p.base(), cursor.hyperlink_id);
  cursor.hyperlink_id = 0;
  cursor.hyperlink = nullptr;
  return st;
}

namespace {

// Cells of the page's rows in use that `holds` accepts.
template <class Holds>
std::uint32_t count_cells(page::Page& p, Holds holds) {
  std::uint32_t n = 0;
  for (std::uint16_t y = 0; y < p.size.rows; ++y) {
    const page::Cell* cells = p.get_cells(p.get_row(y));
    for (std::uint16_t x = 0; x < p.size.cols; ++x) n += holds(cells[x]) ? 1 : 0;
  }
  return n;
}

}  // namespace

bool Screen::holds_extra_style(page::Page& p, style::Id id) const {
  if (id >= p.styles.next_id) return false;
  const std::uint32_t holders = (cursor.style_id == id ? 1 : 0) +
                                count_cells(p, [&](const page::Cell& c) { return c.style_id() == id; });
  return p.styles.ref_count(p.base(), id) > holders;
}

bool Screen::holds_extra_link(page::Page& p, hyperlink::Id id) const {
  if (id >= p.hyperlink_set.next_id) return false;
  const std::uint32_t holders =
      (cursor.hyperlink_id == id ? 1 : 0) +
      count_cells(p, [&](const page::Cell& c) { return c.hyperlink() && p.lookup_hyperlink(&c) == id; });
  return p.hyperlink_set.ref_count(p.base(), id) > holders;
}

void Screen::resize_end(ResizeState& st, std::uint8_t prompt_redraw) {
  kitty_images.dirty = true;
  if (no_scrollback) pages.erase_history();
  const bool had_wrap = cursor.pending_wrap;
  cursor_reload();
  if (had_wrap && cursor.x + 1u < pages.cols) {
    cursor.pending_wrap = false;
    cursor_horizontal_absolute(static_cast<std::uint16_t>(cursor.x + 1));
  }
  clear_prompt_for_redraw(prompt_redraw);

  cursor.style = st.style;
  if (auto r = manual_style_update(); !r) {
    lib::log::err("screen", "failed to update style on cursor reload err={}", r.error());
    cursor.style = style::Style{};
    cursor.style_id = style::kDefaultId;
  }

  if (st.saved_pin != nullptr && saved_cursor) {
    if (auto y = active_row(pages, *st.saved_pin)) {
      saved_cursor->x = st.saved_pin->x;
      saved_cursor->y = *y;
      if (saved_cursor->pending_wrap && saved_cursor->x + 1u < pages.cols) {
        saved_cursor->pending_wrap = false;
        ++saved_cursor->x;
      }
    } else {
      saved_cursor->x = 0;
      saved_cursor->y = 0;
      saved_cursor->pending_wrap = false;
    }
  }

  if (st.hyperlink != nullptr) {
    std::optional<std::string_view> id;
    if (st.hyperlink->kind == hyperlink::IdKind::explicit_)
      id = std::string_view(st.hyperlink->explicit_id.data(), st.hyperlink->explicit_id.size());
    if (auto r = start_hyperlink(std::string_view(st.hyperlink->uri.data(), st.hyperlink->uri.size()),
                                 id);
        !r) {
      lib::log::err("screen", "failed to update hyperlink on resize err={}", r.error());
    }
    free_hyperlink_record(st.hyperlink);
    st.hyperlink = nullptr;
  }

  if (cursor.page_pin->node == st.node) {
    // The page that took the extra references keeps them while its memory
    // lives. A new serial also comes with rows that only moved, so then the
    // page's own count decides: one reference more than its holders.
    page::Page& p = cursor_page();
    const bool same = st.node->serial == st.serial;
    if (st.style_id != 0 && (same || holds_extra_style(p, st.style_id)))
      p.styles.release(p.base(), st.style_id);
    if (st.hyperlink_id != 0 && (same || holds_extra_link(p, st.hyperlink_id)))
      p.hyperlink_set.release(p.base(), st.hyperlink_id);
  }
  if (st.saved_pin != nullptr) pages.untrack_pin(st.saved_pin);
  st.saved_pin = nullptr;
}

void Screen::resize_abort(ResizeState& st) {
  // The list is as it was: put the cursor back and drop the extra references.
  page::Page& p = cursor_page();
  if (st.style_id != 0) p.styles.release(p.base(), st.style_id);
  if (st.hyperlink_id != 0) p.hyperlink_set.release(p.base(), st.hyperlink_id);
  const Pin pin = *cursor.page_pin;
  cursor = st.cursor;
  if (cursor.style_id != 0) p.styles.use(p.base(), cursor.style_id);
  if (cursor.hyperlink_id != 0) p.hyperlink_set.use(p.base(), cursor.hyperlink_id);
  *cursor.page_pin = pin;
  reload_row_cell();
  if (st.saved_pin != nullptr) pages.untrack_pin(st.saved_pin);
  st.saved_pin = nullptr;
}

}  // namespace vorlen::terminal
