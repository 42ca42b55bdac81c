// Drives a small terminal through the C interface with writes, resizes,
// viewport scrolls and selections, and keeps one render state up to date
// across them, cleaning it now and then. After each update the render state
// must show what a fresh one built at that moment shows, and a row it does
// not mark dirty must show what it showed at the last clean. The first two
// bytes choose the size; the rest is a list of operations.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "fuzz_support.hpp"
#include "vorlen.h"

namespace {

using vorlen::fuzz::check_screens;
using vorlen::fuzz::fail;
using vorlen::fuzz::Input;
using vorlen::fuzz::must;

// What a render state shows: its header, then one line per row.
struct Shown {
  std::string header;
  std::vector<std::string> rows;
  // Per row, its cells in the form grid references are compared in
  // (cell_core).
  std::vector<std::string> grid;
  std::vector<bool> dirty;
  std::uint32_t state_dirty = 0;

  std::string text() const {
    std::string out = header;
    for (const std::string& r : rows) out += r;
    return out;
  }
};

std::string rgb(VorlenRgb c) { return fmt::format("{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// A cell as a grid reference and the render state both give it: the raw
// cell, its code points and its style.
std::string cell_core(std::uint64_t raw, const std::vector<std::uint32_t>& cps, const VorlenStyle& style) {
  std::string out = fmt::format(" {:x}", raw);
  if (!cps.empty()) {
    out += "[";
    for (std::uint32_t cp : cps) out += fmt::format("{:x},", cp);
    out += "]";
  }
  const unsigned flags = style.bold | style.italic << 1 | style.faint << 2 | style.blink << 3 | style.inverse << 4 |
                         style.invisible << 5 | style.strikethrough << 6 | style.overline << 7 |
                         style.underline << 8;
  if (flags != 0 || style.fg_tag != 0 || style.bg_tag != 0 || style.underline_tag != 0)
    out += fmt::format("s{:x}.{:x}/{:x}.{:x}/{:x}.{:x}/{:x}", style.fg_tag, style.fg_value, style.bg_tag,
                       style.bg_value, style.underline_tag, style.underline_value, flags);
  return out;
}

Shown show(VorlenRenderState rs, VorlenRowIterator it, VorlenRowCells cells) {
  Shown s;
  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_DIRTY, &s.state_dirty), "dirty");
  std::uint16_t cols = 0, rows = 0;
  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLS, &cols), "cols");
  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROWS, &rows), "rows");
  VorlenRenderStateCursor cur{};
  cur.size = sizeof cur;
  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR, &cur), "cursor");
  VorlenRenderStateColors colors{};
  colors.size = sizeof colors;
  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLORS, &colors), "colors");
  std::uint64_t palette = 1469598103934665603ull;
  for (const VorlenRgb& c : colors.palette)
    for (std::uint8_t b : {c.r, c.g, c.b}) palette = (palette ^ b) * 1099511628211ull;
  s.header = fmt::format("{}x{} cursor {} {},{} tail {} visible {} blink {} flag {} style {}\n", cols, rows,
                         cur.in_viewport, cur.x, cur.y, cur.wide_tail, cur.visible, cur.blinking, cur.flag,
                         cur.style);
  s.header += fmt::format("colors {} {} {} {} palette {:x}\n", rgb(colors.background), rgb(colors.foreground),
                          colors.cursor_present ? rgb(colors.cursor) : "-", colors.cursor_present, palette);

  must(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &it), "row iterator");
  while (vorlen_render_state_row_iterator_next(it)) {
    bool dirty = false;
    std::uint64_t raw = 0;
    std::uint32_t y = 0;
    VorlenRenderStateRowIdentity id{};
    must(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_DIRTY, &dirty), "row dirty");
    must(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_RAW, &raw), "row raw");
    must(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_Y, &y), "row y");
    must(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_IDENTITY, &id), "row identity");
    std::string line = fmt::format("{}: raw {:x} id {}/{}", y, raw, id.page_serial, id.row_plus_one);
    VorlenRenderStateRowSelection sel{};
    sel.size = sizeof sel;
    const std::int32_t has_sel = vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &sel);
    if (has_sel == VORLEN_SUCCESS) line += fmt::format(" sel {}-{}", sel.start, sel.end);
    else if (has_sel != VORLEN_NO_VALUE) fail("row selection", fmt::format("result {}", has_sel));
    line += " |";
    std::string grid;

    must(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_CELLS, &cells), "row cells");
    while (vorlen_render_state_row_cells_next(cells)) {
      std::uint64_t cell = 0;
      std::uint32_t count = 0;
      bool selected = false;
      must(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_RAW, &cell), "cell raw");
      must(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_CODEPOINT_COUNT, &count),
           "cell count");
      must(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_SELECTED, &selected),
           "cell selected");
      std::vector<std::uint32_t> cps(count);
      if (count > 0)
        must(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_CODEPOINTS, cps.data()),
             "cell code points");
      VorlenStyle style;
      std::memset(&style, 0, sizeof style);
      style.size = sizeof style;
      must(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_STYLE, &style), "cell style");
      const std::string core = cell_core(cell, cps, style);
      grid += core;
      line += core;
      for (const auto code : {VORLEN_RENDER_STATE_CELL_DATA_BACKGROUND, VORLEN_RENDER_STATE_CELL_DATA_FOREGROUND}) {
        VorlenRgb c{};
        const std::int32_t rc = vorlen_render_state_row_cells_get(cells, code, &c);
        if (rc == VORLEN_SUCCESS) line += "/" + rgb(c);
      }
      if (selected) line += "*";
    }
    s.rows.push_back(line + "\n");
    s.grid.push_back(grid);
    s.dirty.push_back(dirty);
  }
  return s;
}

struct Terminal {
  VorlenTerminal t = nullptr;
  VorlenRenderState rs = nullptr;
  VorlenRowIterator it = nullptr;
  VorlenRowCells cells = nullptr;

  // The size from two input bytes.
  Terminal(std::uint8_t cols, std::uint8_t rows) {
    t = vorlen::fuzz::new_terminal(cols, rows, 24);
    must(vorlen_render_state_new(nullptr, &rs), "vorlen_render_state_new");
    must(vorlen_render_state_row_iterator_new(nullptr, &it), "row iterator");
    must(vorlen_render_state_row_cells_new(nullptr, &cells), "row cells");
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() {
    vorlen_render_state_row_cells_free(cells);
    vorlen_render_state_row_iterator_free(it);
    vorlen_render_state_free(rs);
    vorlen_terminal_free(t);
  }

  // What a render state built from nothing shows now. Its update finds no
  // dirty marks left that the kept state has not taken.
  Shown fresh() {
    VorlenRenderState other = nullptr;
    must(vorlen_render_state_new(nullptr, &other), "vorlen_render_state_new");
    must(vorlen_render_state_update(other, t), "fresh update");
    Shown s = show(other, it, cells);
    vorlen_render_state_free(other);
    return s;
  }

  // Per viewport row, each cell as grid references read it (cell_core).
  std::vector<std::string> grid() {
    const vorlen::terminal::PageList& list = t->terminal.screen().pages;
    std::vector<std::string> out(list.rows);
    for (std::uint32_t y = 0; y < list.rows; ++y) {
      for (std::uint16_t x = 0; x < list.cols; ++x) {
        VorlenPoint p{};
        p.tag = VORLEN_POINT_VIEWPORT;
        p.coord = {x, y};
        VorlenGridRef ref{};
        ref.size = sizeof ref;
        must(vorlen_terminal_grid_ref(t, &ref, p), "viewport grid reference");
        std::uint64_t raw = 0;
        must(vorlen_grid_ref_cell(&ref, &raw), "grid cell");
        std::size_t count = 0;
        std::vector<std::uint32_t> cps(16);
        if (vorlen_grid_ref_graphemes(&ref, cps.data(), cps.size(), &count) == VORLEN_OUT_OF_SPACE) cps.resize(count);
        must(vorlen_grid_ref_graphemes(&ref, cps.data(), cps.size(), &count), "grid graphemes");
        cps.resize(count);
        VorlenStyle style;
        std::memset(&style, 0, sizeof style);
        style.size = sizeof style;
        must(vorlen_grid_ref_style(&ref, &style), "grid style");
        out[y] += cell_core(raw, cps, style);
      }
    }
    return out;
  }

  // A cell of the screen from its top-left, both coordinates wrapped.
  bool grid_ref(std::uint8_t x, std::uint8_t y, VorlenGridRef& out) {
    const vorlen::terminal::Screen& s = t->terminal.screen();
    VorlenPoint p{};
    p.tag = VORLEN_POINT_SCREEN;
    p.coord.x = static_cast<std::uint16_t>(x % s.pages.cols);
    p.coord.y = static_cast<std::uint32_t>(y % s.pages.total_rows);
    out = VorlenGridRef{};
    out.size = sizeof out;
    return vorlen_terminal_grid_ref(t, &out, p) == VORLEN_SUCCESS;
  }
};

// The header and the rows that differ.
std::string rows_diff(const Shown& want, const Shown& got) {
  std::string out = "want: " + want.header + "got:  " + got.header;
  for (std::size_t y = 0; y < std::max(want.rows.size(), got.rows.size()); ++y) {
    const std::string w = y < want.rows.size() ? want.rows[y] : "-\n";
    const std::string g = y < got.rows.size() ? got.rows[y] : "-\n";
    if (w != g) out += "want " + w + "got  " + g;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  Input in{data + 2, size - 2};
  Terminal term(data[0], data[1]);
  // What the kept state showed at its last clean; empty before the first.
  Shown at_clean;
  bool cleaned = false;

  const auto update = [&] {
    must(vorlen_render_state_update(term.rs, term.t), "update");
    const Shown kept = show(term.rs, term.it, term.cells);
    const Shown now = term.fresh();
    if (kept.text() != now.text()) fail("the kept render state differs from a fresh one", rows_diff(now, kept));
    // At the bottom the viewport is the active area, which holds the cursor.
    const vorlen::terminal::Screen& scr = term.t->terminal.screen();
    if (scr.pages.viewport == vorlen::terminal::PageList::Viewport::active) {
      VorlenRenderStateCursor cur{};
      cur.size = sizeof cur;
      must(vorlen_render_state_get(term.rs, VORLEN_RENDER_STATE_DATA_CURSOR, &cur), "cursor");
      if (!cur.in_viewport || cur.x != scr.cursor.x || cur.y != scr.cursor.y)
        fail("the render state's cursor is not the terminal's",
             fmt::format("render {} {},{} terminal {},{}", cur.in_viewport, cur.x, cur.y, scr.cursor.x, scr.cursor.y));
    }
    const std::vector<std::string> grid = term.grid();
    for (std::size_t y = 0; y < grid.size(); ++y)
      if (y >= kept.grid.size() || grid[y] != kept.grid[y])
        fail(fmt::format("row {} differs from what grid references read", y).c_str(),
             "grid:   " + grid[y] + "\nrender: " + (y < kept.grid.size() ? kept.grid[y] : "-"));
    if (!cleaned || kept.state_dirty == VORLEN_RENDER_STATE_DIRTY_FULL) return;
    if (kept.rows.size() != at_clean.rows.size()) fail("the row count changed without a full redraw");
    for (std::size_t y = 0; y < kept.rows.size(); ++y) {
      if (kept.dirty[y] || kept.rows[y] == at_clean.rows[y]) continue;
      fail(fmt::format("row {} changed without a dirty mark", y).c_str(),
           "at clean: " + at_clean.rows[y] + "now:      " + kept.rows[y]);
    }
    if (kept.state_dirty == VORLEN_RENDER_STATE_DIRTY_CLEAN &&
        std::find(kept.dirty.begin(), kept.dirty.end(), true) != kept.dirty.end())
      fail("a row is dirty in a clean state");
  };

  // RENDER_FUZZ_TRACE=1 prints each operation.
  static const bool trace = std::getenv("RENDER_FUZZ_TRACE") != nullptr;
  while (!in.done()) {
    const std::size_t at = in.pos;
    const std::uint8_t op = in.byte() % 8;
    if (trace) std::fprintf(stderr, "op %u at %zu\n", op, at);
    switch (op) {
      case 0:
      case 1:
      case 2: vorlen::fuzz::write_op(term.t, in, trace); break;
      case 3: vorlen::fuzz::resize_op(term.t, in); break;
      case 4: vorlen::fuzz::scroll_op(term.t, in); break;
      case 5: update(); break;
      case 6:
        must(vorlen_render_state_clean(term.rs), "clean");
        at_clean = show(term.rs, term.it, term.cells);
        cleaned = true;
        break;
      case 7: {
        const std::uint8_t how = in.byte();
        if (how % 4 == 0) {
          must(vorlen_terminal_set(term.t, VORLEN_TERMINAL_OPT_SELECTION, nullptr), "clear selection");
          break;
        }
        VorlenSelection sel{};
        sel.size = sizeof sel;
        sel.rectangle = how % 4 == 3;
        if (term.grid_ref(in.byte(), in.byte(), sel.start) && term.grid_ref(in.byte(), in.byte(), sel.end))
          must(vorlen_terminal_set(term.t, VORLEN_TERMINAL_OPT_SELECTION, &sel), "set selection");
        break;
      }
    }
    check_screens(term.t->terminal);
  }
  update();
  return 0;
}
