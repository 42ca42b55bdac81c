#include "terminal/render.hpp"

#include <algorithm>

#include "terminal/terminal.hpp"

namespace vorlen::terminal::render {

namespace {

using page_list::Node;
using page_list::Pin;

bool runs_equal(std::span<const StyleRun> a, std::span<const StyleRun> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].end != b[i].end || !a[i].style.eql(b[i].style)) return false;
  }
  return true;
}

}  // namespace

RenderState::~RenderState() {
  for (Row& r : row_list_.items()) {
    r.arena.deinit(alloc_);
    r.cells.deinit(alloc_);
    r.graphemes.deinit(alloc_);
    r.styles.deinit(alloc_);
    r.runs.deinit(alloc_);
  }
  row_list_.deinit(alloc_);
  run_list_.deinit(alloc_);
}

void RenderState::clean() {
  dirty = Dirty::clean;
  for (Row& r : row_list_.items()) r.dirty = false;
}

bool RenderState::needs_full(Terminal& t, const Pin& top) const {
  const Screen& s = t.screen();
  const PageList& list = s.pages;
  const auto key = static_cast<std::uint32_t>(t.screens.active_key);
  return !updated_ || force_full_ || screen_ != &s || screen_key_ != key ||
         screen_generation_ != t.screens.generations[key & 1] || t.flags.dirty.any() ||
         s.dirty.selection || s.dirty.hint || rows != list.rows || cols != list.cols ||
         row_list_.len != list.rows || top_node_ != top.node || top_y_ != top.y ||
         viewport_kind_ != static_cast<std::uint8_t>(list.viewport);
}

void RenderState::copy_cursor_and_colors(Terminal& t, bool full) {
  const Screen& s = t.screen();
  cursor.cell = s.cursor.page_cell != nullptr ? s.cursor.page_cell->raw : 0;
  cursor.x = s.cursor.x;
  cursor.y = s.cursor.y;
  cursor.pen = s.cursor.style;
  cursor.visual_style = static_cast<std::uint32_t>(s.cursor.cursor_style);
  cursor.visible = t.modes.get(modes::Mode::cursor_visible);
  cursor.blinking = t.modes.get(modes::Mode::cursor_blinking);
  cursor.flag = t.flags.switch_77;
  cursor.in_viewport = false;
  cursor.viewport_x = 0;
  cursor.viewport_y = 0;
  cursor.wide_tail = false;

  std::optional<color::RGB> bg = t.colors.background.get();
  std::optional<color::RGB> fg = t.colors.foreground.get();
  if (t.modes.get(modes::Mode::reverse_colors)) std::swap(bg, fg);
  if (bg) background = *bg;
  if (fg) foreground = *fg;
  cursor_color = t.colors.cursor.get();
  if (full) palette = t.colors.palette.current();
}

std::expected<void, Error> RenderState::resize_rows(std::uint16_t n) {
  for (std::uint32_t i = n; i < row_list_.len; ++i) {
    Row& r = row_list_[i];
    r.arena.deinit(alloc_);
    r.cells.deinit(alloc_);
    r.graphemes.deinit(alloc_);
    r.styles.deinit(alloc_);
    r.runs.deinit(alloc_);
  }
  if (n < row_list_.len) {
    row_list_.len = n;
    return {};
  }
  return row_list_.resize(alloc_, n, Row{});
}

std::expected<void, Error> RenderState::build_row(Row& r, page::Page& p, const page::Row* prow) {
  r.arena.clear();
  r.selection = {};
  r.dirty = true;
  r.raw = prow->raw;
  if (r.cells.cap < cols) {
    const std::uint32_t cap = cols + cols / 2u + 4u;
    if (auto e = r.cells.reserve(alloc_, cap); !e) return e;
    if (auto e = r.graphemes.reserve(alloc_, cap); !e) return e;
    if (auto e = r.styles.reserve(alloc_, cap); !e) return e;
  }
  r.cells.len = cols;
  r.graphemes.len = cols;
  // Columns the style array did not have yet start in the default style.
  if (auto e = r.styles.resize(alloc_, cols, style::Style{}); !e) return e;
  r.styles.len = cols;
  const std::uint16_t n = std::min(cols, p.size.cols);
  std::memcpy(r.cells.ptr, p.get_cells(prow), sizeof(std::uint64_t) * n);
  if (n < cols) std::memset(r.cells.ptr + n, 0, sizeof(std::uint64_t) * (cols - n));

  run_list_.clear();
  if (prow->managed_memory())
    if (auto e = collect_runs(r, p); !e) return e;
  apply_runs(r);
  return {};
}

std::expected<void, Error> RenderState::collect_runs(Row& r, page::Page& p) {
  const std::uint64_t* cells = r.cells.ptr;
  std::uint16_t x = 0;
  while (x < cols) {
    // Skip eight plain cells at a time: no style and no grapheme content.
    if (x + 8u <= cols) {
      // Style id bits 26-41; kind 1 (grapheme) is the only kind with bit 0
      // set and bit 1 clear.
      constexpr std::uint64_t kStyle = std::uint64_t{0xFFFF} << 26;
      std::uint64_t styled = 0, grapheme = 0;
      for (unsigned i = 0; i < 8; ++i) {
        styled |= cells[x + i] & kStyle;
        grapheme |= (cells[x + i] & ~(cells[x + i] >> 1)) & 1u;
      }
      if ((styled | grapheme) == 0) {
        x = static_cast<std::uint16_t>(x + 8);
        continue;
      }
    }
    const page::Cell c{cells[x]};
    const bool grapheme = c.content_kind() == page::ContentKind::grapheme;
    if (grapheme) {
      Grapheme g{r.arena.len, 0};
      if (auto extra = p.lookup_grapheme(p.get_cells(p.get_row(r.y)) + x)) {
        g.count = static_cast<std::uint32_t>(extra->size());
        const std::uint32_t need = r.arena.len + g.count;
        if (need > r.arena.cap)
          if (auto e = r.arena.reserve(alloc_, need + need / 2 + 16); !e) return e;
        std::memcpy(r.arena.ptr + r.arena.len, extra->data(), sizeof(std::uint32_t) * g.count);
        r.arena.len += g.count;
      }
      r.graphemes[x] = g;
    }
    const style::Id id = c.style_id();
    if (id != style::kDefaultId) {
      const auto kind = static_cast<std::uint8_t>(c.content_kind());
      StyleRun* last = run_list_.len != 0 ? &run_list_[run_list_.len - 1] : nullptr;
      if (!grapheme && last != nullptr && last->end == x && last->id == id &&
          last->kind == kind) {
        last->end = static_cast<std::uint16_t>(x + 1);
      } else {
        StyleRun run;
        run.style = p.styles.get(p.base(), id);
        run.x = x;
        run.end = static_cast<std::uint16_t>(x + 1);
        run.id = id;
        // A grapheme run never takes neighbours.
        run.kind = grapheme ? 0xFF : kind;
        if (auto e = run_list_.push(alloc_, run); !e) return e;
      }
    }
    ++x;
  }
  return {};
}

void RenderState::apply_runs(Row& r) {
  const std::span<const StyleRun> fresh = run_list_.items();
  if (runs_equal(fresh, r.runs.items())) return;
  std::fill_n(r.styles.ptr, r.styles.len, style::Style{});
  for (const StyleRun& run : fresh)
    std::fill(r.styles.ptr + run.x, r.styles.ptr + std::min<std::uint32_t>(run.end, cols),
              run.style);
  // Keeping the old runs is safe: a failed copy leaves them unequal to
  // anything but themselves, and the styles were written.
  r.runs.clear();
  if (r.runs.reserve(alloc_, run_list_.len)) {
    std::memcpy(static_cast<void*>(r.runs.ptr), run_list_.ptr, sizeof(StyleRun) * run_list_.len);
    r.runs.len = run_list_.len;
  }
}

bool RenderState::update_selection(Screen& s, const Pin& top, bool full, bool rebuilt) {
  const PageList& list = s.pages;
  bool changed = false;
  auto set = [&](Row& r, RowSelection v) {
    if (r.selection == v) return;
    r.selection = v;
    r.dirty = true;
    changed = true;
  };

  if (!s.selection) {
    if (selection_ || full || rebuilt)
      for (Row& r : row_list_.items()) set(r, {});
    selection_.reset();
    return changed;
  }
  const Selection& sel = *s.selection;
  const bool moved = full || !selection_ || !sel.eql(*selection_);
  if (!moved && !rebuilt) return false;
  selection_ = Selection::init(sel.start(), sel.end(), sel.rectangle);

  const Pin tl = sel.top_left(list);
  const Pin br = sel.bottom_right(list);
  const selection::Absolute atl = selection::absolute(list, tl);
  const selection::Absolute abr = selection::absolute(list, br);
  const selection::Absolute atop = selection::absolute(list, top);
  for (std::uint32_t i = 0; i < row_list_.len; ++i) {
    Row& r = row_list_[i];
    RowSelection v{};
    if (atl.found && abr.found && atop.found && r.node != nullptr) {
      const Pin row_pin{r.node, r.y, 0, false};
      if (auto part = Selection::contained_row_cached(sel.rectangle, tl, br, row_pin, tl.x, atl.y,
                                                      br.x, abr.y, atop.y + i)) {
        v.start = part->start().x;
        v.end = part->end().x;
        if (v.end > v.start && v.end < r.cells.len &&
            page::Cell{r.cells[v.end]}.wide() == page::Wide::spacer_right)
          --v.end;
        v.present = true;
      }
    }
    set(r, v);
  }
  return changed;
}

std::expected<void, Error> RenderState::update(Terminal& t) {
  extra_rows_used = extra_rows;
  Screen& s = t.screen();
  PageList& list = s.pages;
  const Pin top = list.get_top_left(point::Tag::viewport);
  const bool full = needs_full(t, top);
  // Anything below may fail after dirty marks were consumed: until this
  // update completes, the next one must redraw everything.
  force_full_ = true;
  updated_ = true;

  rows = list.rows;
  cols = list.cols;
  copy_cursor_and_colors(t, full);
  if (auto e = resize_rows(rows); !e) return e;
  if (full) run_list_.clear();

  const Pin* cursor_pin = s.cursor.page_pin;
  bool rebuilt = false;
  Node* node = top.node;
  std::uint16_t y = top.y;
  std::uint32_t i = 0;
  while (node != nullptr && i < rows) {
    page::Page& p = node->restore();
    const bool page_dirty = p.dirty;
    for (; y < p.size.rows && i < rows; ++y, ++i) {
      Row& r = row_list_[i];
      page::Row* prow = p.get_row(y);
      const bool moved = r.node != node || r.y != y || r.serial != node->serial;
      if (moved) {
        r.node = node;
        r.y = y;
        r.serial = node->serial;
      }
      const bool row_dirty = prow->dirty();
      prow->set_dirty(false);
      if (full || page_dirty || row_dirty || moved) {
        if (auto e = build_row(r, p, prow); !e) return e;
        rebuilt = true;
      }
      if (cursor_pin != nullptr && cursor_pin->node == node && cursor_pin->y == y) {
        cursor.in_viewport = true;
        cursor.viewport_x = s.cursor.x;
        cursor.viewport_y = static_cast<std::uint16_t>(i);
        cursor.wide_tail =
            s.cursor.x > 0 &&
            page::Cell{p.get_cells(prow)[s.cursor.x - 1]}.wide() == page::Wide::wide;
      }
    }
    p.dirty = false;
    node = node->next;
    y = 0;
  }

  const bool selection_changed = update_selection(s, top, full, rebuilt);

  if (full) {
    dirty = Dirty::full;
  } else if ((rebuilt || selection_changed) && dirty == Dirty::clean) {
    dirty = Dirty::partial;
  }
  const auto key = static_cast<std::uint32_t>(t.screens.active_key);
  screen_ = &s;
  screen_key_ = key;
  screen_generation_ = t.screens.generations[key & 1];
  top_node_ = top.node;
  top_y_ = top.y;
  viewport_kind_ = static_cast<std::uint8_t>(list.viewport);
  t.flags.dirty = DirtyFlags{};
  s.dirty = screen::Dirty{};
  force_full_ = false;
  return {};
}

}  // namespace vorlen::terminal::render
