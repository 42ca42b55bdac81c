#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

using vorlen::terminal::Selection;
using vorlen::terminal::style::Color;

// The C heap, refusing every allocation while `fail` is set.
struct Switch {
  bool fail = false;
};
void* sw_alloc(void* ctx, size_t len, uint8_t, uintptr_t) {
  return static_cast<Switch*>(ctx)->fail ? nullptr : std::malloc(len);
}
bool sw_resize(void*, void*, size_t, uint8_t, size_t, uintptr_t) { return false; }
void* sw_remap(void*, void*, size_t, uint8_t, size_t, uintptr_t) { return nullptr; }
void sw_free(void*, void* p, size_t, uint8_t, uintptr_t) { std::free(p); }
const VorlenAllocatorVtable kSwitchVtable{sw_alloc, sw_resize, sw_remap, sw_free};

struct CRender : ::testing::Test {
  VorlenTerminal t = nullptr;
  VorlenRenderState rs = nullptr;
  VorlenRowIterator it = nullptr;
  VorlenRowCells cells = nullptr;
  Switch sw;
  VorlenAllocator alloc{&sw, &kSwitchVtable};

  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 12, 4), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_render_state_new(&alloc, &rs), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_render_state_row_iterator_new(nullptr, &it), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_render_state_row_cells_new(nullptr, &cells), VORLEN_SUCCESS);
  }
  void TearDown() override {
    vorlen_render_state_row_cells_free(cells);
    vorlen_render_state_row_iterator_free(it);
    vorlen_render_state_free(rs);
    vorlen_terminal_free(t);
  }

  vorlen::terminal::Screen& screen() { return t->terminal.screen(); }
  void write_at(uint16_t x, uint16_t y, const std::string& s) {
    screen().cursor_absolute(x, y);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  uint32_t update() {
    EXPECT_EQ(vorlen_render_state_update(rs, t), VORLEN_SUCCESS);
    return dirty();
  }
  uint32_t dirty() {
    uint32_t d = 9;
    EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_DIRTY, &d), VORLEN_SUCCESS);
    return d;
  }
  // Viewport rows whose dirty byte is set.
  std::vector<uint32_t> dirty_rows() {
    std::vector<uint32_t> out;
    EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &it),
              VORLEN_SUCCESS);
    while (vorlen_render_state_row_iterator_next(it)) {
      bool d = false;
      uint32_t y = 0;
      EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_DIRTY, &d), 0);
      EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_Y, &y), 0);
      if (d) out.push_back(y);
    }
    return out;
  }
  // Positions the row cells on cell (x, y).
  void at(uint16_t x, uint32_t y) {
    ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &it), 0);
    for (uint32_t i = 0; i <= y; ++i) ASSERT_TRUE(vorlen_render_state_row_iterator_next(it));
    ASSERT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_CELLS, &cells), 0);
    for (uint16_t i = 0; i <= x; ++i) ASSERT_TRUE(vorlen_render_state_row_cells_next(cells));
  }
  std::string utf8() {
    char buf[32] = {};
    VorlenBuffer b{reinterpret_cast<uint8_t*>(buf), sizeof buf, 0};
    EXPECT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_UTF8, &b), 0);
    return std::string(buf, b.len);
  }
};

TEST_F(CRender, DirtyTracking) {
  screen().cursor_absolute(3, 2);
  EXPECT_EQ(update(), 2u);
  EXPECT_EQ(dirty_rows(), (std::vector<uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(vorlen_render_state_clean(rs), VORLEN_SUCCESS);
  EXPECT_EQ(dirty(), 0u);
  EXPECT_TRUE(dirty_rows().empty());

  // Nothing changed: nothing to redraw.
  EXPECT_EQ(update(), 0u);
  EXPECT_TRUE(dirty_rows().empty());

  vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(update(), 1u);
  EXPECT_EQ(dirty_rows(), (std::vector<uint32_t>{2}));
  at(3, 2);
  EXPECT_EQ(utf8(), "x");
  // Accumulates until cleaned.
  EXPECT_EQ(update(), 1u);
  EXPECT_EQ(dirty_rows(), (std::vector<uint32_t>{2}));

  vorlen_render_state_clean(rs);
  t->terminal.flags.dirty.palette = true;
  t->terminal.colors.background.default_ = vorlen::terminal::color::RGB{1, 2, 3};
  EXPECT_EQ(update(), 2u);
  VorlenRgb bg{};
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_BACKGROUND, &bg), 0);
  EXPECT_EQ(bg.r + bg.g + bg.b, 6);
  vorlen_render_state_clean(rs);
  EXPECT_EQ(update(), 0u);
}

// Writes after the state was cleaned: the rows they change, and only those,
// are marked for a redraw, and row 1 shows the change.
TEST_F(CRender, EveryChangeToARowMarksItDirty) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::vector<uint32_t> rows;  // rows marked afterwards
    uint16_t x;                  // a cell of row 1 that shows `want` afterwards
    std::string want;
  };
  const Case cases[] = {
      {"combining mark on its own", "\x1b[2He", "\xcc\x81", {1}, 0, "e\xcc\x81"},
      // The row above loses the spacer its wide character left at the edge.
      {"overwriting a wide character that wrapped", "\x1b[1;12H\xe4\xb8\xad", "\rx", {0, 1}, 0, "x"},
      // The row below no longer continues the one erased.
      {"erasing a row that wrapped", "xxxxxxxxxxxxx\x1b[1;5H", "\x1b[K", {0, 1}, 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>("\x1b[2J\x1b[H"), 7);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(c.before.data()), c.before.size());
    update();
    vorlen_render_state_clean(rs);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(c.after.data()), c.after.size());
    EXPECT_EQ(update(), 1u);
    EXPECT_EQ(dirty_rows(), c.rows);
    at(c.x, 1);
    EXPECT_EQ(utf8(), c.want);
  }
}

TEST_F(CRender, ViewportScrollRedrawsAndCursorLeavesTheViewport) {
  for (int i = 0; i < 10; ++i) {
    write_at(0, 3, std::to_string(i));
    ASSERT_TRUE(t->terminal.index());
  }
  update();
  vorlen_render_state_clean(rs);
  bool in = false;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_IN_VIEWPORT, &in), 0);
  EXPECT_TRUE(in);
  uint16_t y = 0;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &y), 0);
  EXPECT_EQ(y, 3);

  vorlen_terminal_scroll_viewport(t, VorlenScrollViewport{VORLEN_SCROLL_VIEWPORT_DELTA, -1});
  EXPECT_EQ(update(), 2u);
  vorlen_render_state_clean(rs);
  vorlen_terminal_scroll_viewport(t, VorlenScrollViewport{VORLEN_SCROLL_VIEWPORT_DELTA, -5});
  EXPECT_EQ(update(), 2u);
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_IN_VIEWPORT, &in), 0);
  EXPECT_FALSE(in);
  uint16_t v = 0;
  bool b = false;
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_X, &v),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y, &v),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_WIDE_TAIL, &b),
            VORLEN_INVALID_VALUE);
  VorlenRenderStateCursor rec{};
  rec.size = sizeof rec;
  rec.x = 77;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR, &rec), 0);
  EXPECT_FALSE(rec.in_viewport);
  EXPECT_EQ(rec.x, 77);  // untouched outside the viewport
  EXPECT_TRUE(rec.visible);
  EXPECT_EQ(rec.style, 1u);
}

TEST_F(CRender, ResizeRedrawsAtTheNewSize) {
  write_at(0, 0, "abcdefghij");
  update();
  VorlenRenderStateRowIdentity before{};
  at(0, 0);
  ASSERT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_IDENTITY, &before), 0);
  EXPECT_EQ(before.row_plus_one, 1u);
  vorlen_render_state_clean(rs);

  ASSERT_EQ(vorlen_terminal_resize(t, 7, 3, 0, 0), VORLEN_SUCCESS);
  EXPECT_EQ(update(), 2u);
  uint16_t cols = 0, rows = 0;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLS, &cols), 0);
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROWS, &rows), 0);
  EXPECT_EQ(cols, 7);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(dirty_rows(), (std::vector<uint32_t>{0, 1, 2}));
  at(0, 0);
  VorlenRenderStateRawCells raw{};
  ASSERT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_RAW_CELLS, &raw), 0);
  EXPECT_EQ(raw.count, 7u);
  EXPECT_EQ(utf8(), "a");
}

TEST_F(CRender, ScreenSwitchRedrawsFromTheOtherScreen) {
  write_at(0, 0, "primary");
  update();
  vorlen_render_state_clean(rs);
  ASSERT_TRUE(t->terminal.switch_screen_mode(vorlen::terminal::Terminal::ScreenModeKind::mode_47,
                                             true));
  t->terminal.flags.dirty = {};  // the screen change alone must be seen
  EXPECT_EQ(update(), 2u);
  at(0, 0);
  EXPECT_EQ(utf8(), "");
  vorlen_render_state_clean(rs);
  ASSERT_TRUE(t->terminal.switch_screen_mode(vorlen::terminal::Terminal::ScreenModeKind::mode_47,
                                             false));
  t->terminal.flags.dirty = {};
  EXPECT_EQ(update(), 2u);
  at(0, 0);
  EXPECT_EQ(utf8(), "p");
}

TEST_F(CRender, CellReaders) {
  auto& s = screen();
  s.cursor.style.fg_color = Color::palette(1);
  s.cursor.style.bg_color = Color::rgb(9, 8, 7);
  ASSERT_TRUE(s.manual_style_update());
  write_at(0, 1, "ab");
  s.cursor.style = {};
  ASSERT_TRUE(s.manual_style_update());
  write_at(2, 1, "\xf0\x9f\x98\x80");  // U+1F600: four bytes, wide
  write_at(5, 1, "e\xcc\x81");
  EXPECT_EQ(update(), 2u);

  at(1, 1);
  bool has = false;
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_HAS_STYLE, &has), 0);
  EXPECT_TRUE(has);
  VorlenRgb fg{}, bg{};
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_FOREGROUND, &fg), 0);
  EXPECT_EQ(fg.r, 0xCC);  // palette entry 1 of the built-in palette: #CC6666
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_BACKGROUND, &bg), 0);
  EXPECT_EQ(bg.r, 9);
  VorlenStyle st{};
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_STYLE, &st), 0);
  EXPECT_EQ(st.size, 72u);
  EXPECT_EQ(st.fg_tag, uint64_t{VORLEN_STYLE_COLOR_PALETTE});
  EXPECT_EQ(utf8(), "b");

  at(2, 1);
  EXPECT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_FOREGROUND, &fg),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_BACKGROUND, &bg),
            VORLEN_INVALID_VALUE);
  uint8_t small[3] = {};
  VorlenBuffer b{small, sizeof small, 0};
  EXPECT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_UTF8, &b),
            VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(b.len, 4u);
  b.ptr = nullptr;
  EXPECT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_UTF8, &b),
            VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(utf8(), "\xf0\x9f\x98\x80");

  at(5, 1);
  uint32_t n = 0;
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_CODEPOINT_COUNT, &n), 0);
  ASSERT_EQ(n, 2u);
  uint32_t cps[2] = {};
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_CODEPOINTS, cps), 0);
  EXPECT_EQ(cps[0], uint32_t{'e'});
  EXPECT_EQ(cps[1], 0x301u);
  EXPECT_EQ(utf8(), "e\xcc\x81");

  at(9, 1);
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_CODEPOINT_COUNT, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(utf8(), "");

  VorlenRenderStateRawCells raw{};
  ASSERT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_RAW_CELLS, &raw), 0);
  EXPECT_EQ(raw.count, 12u);
  uint32_t cp = 0;
  ASSERT_EQ(vorlen_cell_get(raw.cells[0], VORLEN_CELL_DATA_CODEPOINT, &cp), 0);
  EXPECT_EQ(cp, uint32_t{'a'});

  // The row's styles follow a rebuilt row whose style runs changed.
  vorlen_render_state_clean(rs);
  write_at(0, 1, "z");
  EXPECT_EQ(update(), 1u);
  at(0, 1);
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_HAS_STYLE, &has), 0);
  EXPECT_FALSE(has);
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_STYLE, &st), 0);
  EXPECT_EQ(st.fg_tag, 0u);
}

TEST_F(CRender, SelectionEndingOnAWideTailEndsOneColumnEarlier) {
  write_at(0, 0, "a\xe4\xb8\xad" "b");  // a, wide U+4E2D in columns 1-2, b
  update();
  vorlen_render_state_clean(rs);
  auto& s = screen();
  const auto p0 = s.pages.pin(vorlen::terminal::point::active(0, 0));
  const auto p2 = s.pages.pin(vorlen::terminal::point::active(2, 0));
  s.selection = Selection::init(*p0, *p2);
  s.dirty.selection = true;
  EXPECT_EQ(update(), 2u);
  at(0, 0);
  VorlenRenderStateRowSelection sel{};
  sel.size = 8;
  EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &sel),
            VORLEN_INVALID_VALUE);
  sel.size = sizeof sel;
  ASSERT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &sel), 0);
  EXPECT_EQ(sel.start, 0);
  EXPECT_EQ(sel.end, 1);
  at(3, 0);
  bool selected = true;
  ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_SELECTED, &selected), 0);
  EXPECT_FALSE(selected);
  ASSERT_TRUE(vorlen_render_state_row_iterator_next(it));
  EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &sel),
            VORLEN_NO_VALUE);

  // A selection cleared without a dirty mark still leaves no row selected.
  vorlen_render_state_clean(rs);
  s.selection.reset();
  EXPECT_EQ(update(), 1u);
  EXPECT_EQ(dirty_rows(), (std::vector<uint32_t>{0}));
}

// An update that runs out of memory after consuming dirty marks makes the
// next one redraw everything, so no stale row survives.
TEST_F(CRender, FailedUpdateForcesAFullRedraw) {
  update();
  vorlen_render_state_clean(rs);
  auto& s = screen();
  s.cursor.style.fg_color = Color::palette(2);
  ASSERT_TRUE(s.manual_style_update());
  write_at(0, 0, "p");
  write_at(0, 1, "q");
  sw.fail = true;
  EXPECT_EQ(vorlen_render_state_update(rs, t), VORLEN_OUT_OF_MEMORY);
  sw.fail = false;
  EXPECT_EQ(update(), 2u);
  for (uint32_t y : {0u, 1u}) {
    at(0, y);
    bool has = false;
    ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_HAS_STYLE, &has), 0);
    EXPECT_TRUE(has) << y;
    VorlenStyle st{};
    ASSERT_EQ(vorlen_render_state_row_cells_get(cells, VORLEN_RENDER_STATE_CELL_DATA_STYLE, &st), 0);
    EXPECT_EQ(st.fg_value, 2u) << y;
  }
}

TEST_F(CRender, InvalidArgumentsAndRecords) {
  uint32_t v = 0;
  EXPECT_EQ(vorlen_render_state_update(nullptr, t), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_update(rs, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_clean(nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_get(rs, 0, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_get(rs, 22, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_DIRTY, nullptr),
            VORLEN_INVALID_VALUE);
  VorlenRowIterator none = nullptr;
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &none),
            VORLEN_INVALID_VALUE);
  EXPECT_FALSE(vorlen_render_state_row_iterator_next(nullptr));
  EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_DIRTY, &v),
            VORLEN_INVALID_VALUE);  // not on a row

  // Before the first update: black on white and the built-in palette.
  VorlenRenderStateColors colors{};
  colors.size = sizeof colors;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLORS, &colors), 0);
  EXPECT_EQ(colors.background.r, 0);
  EXPECT_EQ(colors.foreground.r, 0xFF);
  EXPECT_FALSE(colors.cursor_present);
  EXPECT_EQ(colors.palette[1].r, 0xCC);
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_CURSOR_COLOR, &colors.cursor),
            VORLEN_INVALID_VALUE);
  // A record that holds only the background and two palette entries.
  uint8_t small[24];
  std::memset(small, 0xAA, sizeof small);
  const uint64_t size = 24;
  std::memcpy(small, &size, 8);
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLORS, small), 0);
  EXPECT_EQ(small[17], 0);      // cursor colour absent
  EXPECT_EQ(small[18], 0x1D);   // palette entry 0: #1D1F21
  EXPECT_EQ(small[21], 0xCC);   // palette entry 1
  colors.size = 4;
  EXPECT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_COLORS, &colors),
            VORLEN_INVALID_VALUE);
}

}  // namespace
