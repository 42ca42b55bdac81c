#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

VorlenPoint pt(uint32_t tag, uint16_t x, uint32_t y) {
  VorlenPoint p{};
  p.tag = tag;
  p.coord.x = x;
  p.coord.y = y;
  return p;
}

struct CGrid : ::testing::Test {
  VorlenTerminal t = nullptr;
  void SetUp() override { ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 3), VORLEN_SUCCESS); }
  void TearDown() override { vorlen_terminal_free(t); }

  void write_at(uint16_t x, uint16_t y, const std::string& s) {
    t->terminal.screen().cursor_absolute(x, y);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  VorlenGridRef ref(uint16_t x, uint32_t y, uint32_t tag = VORLEN_POINT_ACTIVE) {
    VorlenGridRef r{};
    EXPECT_EQ(vorlen_terminal_grid_ref(t, &r, pt(tag, x, y)), VORLEN_SUCCESS);
    return r;
  }
};

TEST_F(CGrid, PointsOutsideTheGridAreInvalid) {
  VorlenGridRef r{};
  EXPECT_EQ(vorlen_terminal_grid_ref(nullptr, &r, pt(0, 0, 0)), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_grid_ref(t, &r, pt(0, 10, 0)), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_grid_ref(t, &r, pt(0, 9, 3)), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_grid_ref(t, &r, pt(4, 0, 0)), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_grid_ref(t, nullptr, pt(0, 9, 2)), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_terminal_grid_ref(t, &r, pt(0, 9, 2)), VORLEN_SUCCESS);
  EXPECT_EQ(r.size, 24u);
  EXPECT_EQ(r.x, 9);

  VorlenGridRef none{};
  uint64_t v = 0;
  EXPECT_EQ(vorlen_grid_ref_cell(&none, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_grid_ref_row(&none, &v), VORLEN_INVALID_VALUE);
  VorlenPointCoordinate c{};
  EXPECT_EQ(vorlen_terminal_point_from_grid_ref(t, &none, 0, &c), VORLEN_INVALID_VALUE);
}

TEST_F(CGrid, PointRoundTripAndRowsAboveTheActiveArea) {
  // Push enough lines through to have scrollback, then look at the top.
  for (int i = 0; i < 8; ++i) {
    write_at(0, 2, "x");
    ASSERT_TRUE(t->terminal.index());
  }
  const VorlenGridRef r = ref(3, 1, VORLEN_POINT_ACTIVE);
  VorlenPointCoordinate c{};
  ASSERT_EQ(vorlen_terminal_point_from_grid_ref(t, &r, VORLEN_POINT_ACTIVE, &c), VORLEN_SUCCESS);
  EXPECT_EQ(c.x, 3);
  EXPECT_EQ(c.y, 1u);
  ASSERT_EQ(vorlen_terminal_point_from_grid_ref(t, &r, VORLEN_POINT_SCREEN, &c), VORLEN_SUCCESS);
  EXPECT_EQ(c.y, 9u);

  VorlenScrollViewport up{VORLEN_SCROLL_VIEWPORT_TOP, 0};
  vorlen_terminal_scroll_viewport(t, up);
  const VorlenGridRef top = ref(0, 0, VORLEN_POINT_VIEWPORT);
  EXPECT_EQ(vorlen_terminal_point_from_grid_ref(t, &top, VORLEN_POINT_ACTIVE, &c),
            VORLEN_NO_VALUE);
  ASSERT_EQ(vorlen_terminal_point_from_grid_ref(t, &top, VORLEN_POINT_VIEWPORT, &c),
            VORLEN_SUCCESS);
  EXPECT_EQ(c.y, 0u);
}

TEST_F(CGrid, CellRowStyleGraphemesAndHyperlink) {
  using vorlen::terminal::style::Color;
  using vorlen::terminal::style::Style;
  auto& s = t->terminal.screen();
  s.cursor.style.fg_color = Color::rgb(1, 2, 3);
  s.cursor.style.bg_color = Color::palette(4);
  s.cursor.style.flags = Style::kBold | Style::kOverline;
  s.cursor.style.set_underline(vorlen::terminal::style::Underline::curly);
  ASSERT_TRUE(s.manual_style_update());
  ASSERT_TRUE(s.start_hyperlink("https://example.com/a", std::nullopt));
  // e + combining acute + combining grave: one cell with two extra code points.
  write_at(1, 0, "e\xcc\x81\xcc\x80");
  s.end_hyperlink();

  const VorlenGridRef r = ref(1, 0);
  uint64_t cell = 0, row = 0;
  ASSERT_EQ(vorlen_grid_ref_cell(&r, &cell), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_grid_ref_row(&r, &row), VORLEN_SUCCESS);
  EXPECT_EQ(vorlen_grid_ref_cell(&r, nullptr), VORLEN_SUCCESS);

  uint32_t cp = 0, tag = 9;
  bool b = false;
  ASSERT_EQ(vorlen_cell_get(cell, VORLEN_CELL_DATA_CODEPOINT, &cp), VORLEN_SUCCESS);
  EXPECT_EQ(cp, uint32_t{'e'});
  ASSERT_EQ(vorlen_cell_get(cell, VORLEN_CELL_DATA_CONTENT_TAG, &tag), VORLEN_SUCCESS);
  EXPECT_EQ(tag, 1u);
  ASSERT_EQ(vorlen_cell_get(cell, VORLEN_CELL_DATA_HAS_HYPERLINK, &b), VORLEN_SUCCESS);
  EXPECT_TRUE(b);
  ASSERT_EQ(vorlen_cell_get(cell, VORLEN_CELL_DATA_HAS_STYLING, &b), VORLEN_SUCCESS);
  EXPECT_TRUE(b);
  for (uint32_t code : {VORLEN_ROW_DATA_GRAPHEME, VORLEN_ROW_DATA_STYLED,
                        VORLEN_ROW_DATA_HYPERLINK, VORLEN_ROW_DATA_DIRTY}) {
    b = false;
    ASSERT_EQ(vorlen_row_get(row, code, &b), VORLEN_SUCCESS);
    EXPECT_TRUE(b) << code;
  }
  ASSERT_EQ(vorlen_row_get(row, VORLEN_ROW_DATA_WRAP, &b), VORLEN_SUCCESS);
  EXPECT_FALSE(b);

  VorlenStyle st{};
  ASSERT_EQ(vorlen_grid_ref_style(&r, &st), VORLEN_SUCCESS);
  EXPECT_EQ(st.size, 72u);
  EXPECT_EQ(st.fg_tag, uint64_t{VORLEN_STYLE_COLOR_RGB});
  EXPECT_EQ(st.fg_value, 0x030201u);
  EXPECT_EQ(st.bg_tag, uint64_t{VORLEN_STYLE_COLOR_PALETTE});
  EXPECT_EQ(st.bg_value, 4u);
  EXPECT_EQ(st.underline_tag, 0u);
  EXPECT_TRUE(st.bold);
  EXPECT_TRUE(st.overline);
  EXPECT_FALSE(st.italic);
  EXPECT_EQ(st.underline, 3u);

  const VorlenGridRef blank = ref(5, 0);
  ASSERT_EQ(vorlen_grid_ref_style(&blank, &st), VORLEN_SUCCESS);
  VorlenStyle zero{};
  zero.size = 72;
  EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);

  size_t count = 0;
  uint32_t cps[3] = {};
  EXPECT_EQ(vorlen_grid_ref_graphemes(&r, cps, 2, &count), VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(vorlen_grid_ref_graphemes(&r, nullptr, 0, &count), VORLEN_OUT_OF_SPACE);
  ASSERT_EQ(vorlen_grid_ref_graphemes(&r, cps, 3, &count), VORLEN_SUCCESS);
  EXPECT_EQ(cps[0], uint32_t{'e'});
  EXPECT_EQ(cps[1], 0x301u);
  EXPECT_EQ(cps[2], 0x300u);
  ASSERT_EQ(vorlen_grid_ref_graphemes(&blank, nullptr, 0, &count), VORLEN_SUCCESS);
  EXPECT_EQ(count, 0u);

  size_t len = 0;
  char uri[64] = {};
  EXPECT_EQ(vorlen_grid_ref_hyperlink_uri(&r, reinterpret_cast<uint8_t*>(uri), 4, &len),
            VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(len, 21u);
  ASSERT_EQ(vorlen_grid_ref_hyperlink_uri(&r, reinterpret_cast<uint8_t*>(uri), sizeof uri, &len),
            VORLEN_SUCCESS);
  EXPECT_EQ(std::string(uri, len), "https://example.com/a");
  ASSERT_EQ(vorlen_grid_ref_hyperlink_uri(&blank, nullptr, 0, &len), VORLEN_SUCCESS);
  EXPECT_EQ(len, 0u);
}

TEST(CGridDecode, RowAndCellCodes) {
  using vorlen::terminal::page::Cell;
  uint32_t v = 7;
  EXPECT_EQ(vorlen_row_get(0, 0, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_cell_get(0, 0, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_cell_get(0, 12, &v), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_row_get(0, 9, &v), VORLEN_INVALID_VALUE);

  const Cell bg = Cell::bg_rgb(0x10, 0x20, 0x30);
  ASSERT_EQ(vorlen_cell_get(bg.raw, VORLEN_CELL_DATA_CODEPOINT, &v), VORLEN_SUCCESS);
  EXPECT_EQ(v, 0u);
  VorlenRgb rgb{};
  ASSERT_EQ(vorlen_cell_get(bg.raw, VORLEN_CELL_DATA_COLOR_RGB, &rgb), VORLEN_SUCCESS);
  EXPECT_EQ(rgb.r, 0x10);
  EXPECT_EQ(rgb.g, 0x20);
  EXPECT_EQ(rgb.b, 0x30);
  uint8_t idx = 0;
  ASSERT_EQ(vorlen_cell_get(Cell::bg_palette(200).raw, VORLEN_CELL_DATA_COLOR_PALETTE, &idx),
            VORLEN_SUCCESS);
  EXPECT_EQ(idx, 200);

  const uint64_t row = (uint64_t{1} << 32) | (uint64_t{2} << 37);
  bool b = false;
  ASSERT_EQ(vorlen_row_get(row, VORLEN_ROW_DATA_WRAP, &b), VORLEN_SUCCESS);
  EXPECT_TRUE(b);
  ASSERT_EQ(vorlen_row_get(row, VORLEN_ROW_DATA_SEMANTIC_PROMPT, &v), VORLEN_SUCCESS);
  EXPECT_EQ(v, 2u);
}

}  // namespace
