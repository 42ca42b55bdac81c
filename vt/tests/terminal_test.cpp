#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_dump.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

using page::Wide;

struct TermFixture : ::testing::Test {
  Terminal t;
  void make(std::uint16_t cols, std::uint16_t rows, bool grapheme = false) {
    terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback_bytes = 10000;
    ASSERT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), o));
    t.modes.set(modes::Mode::grapheme_cluster, grapheme);
  }
  void put(std::u32string_view s) {
    for (char32_t c : s) t.print(c);
  }
  page::Cell cell(std::uint16_t x, std::uint16_t y) {
    return *t.screen().pages.pin(point::active(x, y))->cell();
  }
  std::vector<std::uint32_t> extra(std::uint16_t x, std::uint16_t y) {
    auto pin = *t.screen().pages.pin(point::active(x, y));
    auto g = pin.node->restore().lookup_grapheme(pin.cell());
    if (!g) return {};
    return {g->begin(), g->end()};
  }
  std::string dump() { return test::dump_screen(t.screen()); }
};

TEST_F(TermFixture, InitDefaults) {
  make(10, 5);
  EXPECT_EQ(t.rows, 5);
  EXPECT_EQ(t.cols, 10);
  EXPECT_EQ(t.scrolling_region, (terminal::ScrollingRegion{0, 4, 0, 9}));
  EXPECT_EQ(t.mouse_shape, 8u);
  EXPECT_TRUE(t.tabstops.get(8));
  EXPECT_EQ(t.screens.alternate(), nullptr);
  EXPECT_EQ(t.screens.active, &t.screens.primary());
  EXPECT_TRUE(t.flags.visible);
  EXPECT_TRUE(t.flags.resize_keeps_rows);
  EXPECT_EQ(t.screen().cursor.cursor_style, screen::CursorStyle::block);
}

TEST_F(TermFixture, WideCharAtLastColumn) {
  for (bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    make(5, 3);
    t.modes.set(modes::Mode::wraparound, wrap);
    put(U"abcd");
    t.print(0x4E2D);  // CJK, width 2
    if (wrap) {
      EXPECT_EQ(cell(4, 0).wide(), Wide::spacer_wrap);
      EXPECT_TRUE(t.screen().pages.pin(point::active(0, 0))->row()->wraps());
      EXPECT_EQ(cell(0, 1).codepoint(), 0x4E2Du);
      EXPECT_EQ(cell(0, 1).wide(), Wide::wide);
      EXPECT_EQ(cell(1, 1).wide(), Wide::spacer_right);
      EXPECT_EQ(t.screen().cursor.x, 2);
      EXPECT_EQ(t.screen().cursor.y, 1);
    } else {
      EXPECT_EQ(cell(4, 0).codepoint(), 0u);
      EXPECT_EQ(t.screen().cursor.x, 4);
      EXPECT_EQ(t.screen().cursor.y, 0);
    }
  }
}

TEST_F(TermFixture, CombiningAccentJoinsCell) {
  for (bool grapheme : {false, true}) {
    SCOPED_TRACE(grapheme);
    make(10, 3, grapheme);
    put(U"A\u0301");
    EXPECT_EQ(cell(0, 0).codepoint(), U'A');
    EXPECT_EQ(extra(0, 0), std::vector<std::uint32_t>{0x301});
    EXPECT_EQ(cell(1, 0).codepoint(), 0u);
    EXPECT_EQ(t.screen().cursor.x, 1);
  }
}

TEST_F(TermFixture, EmojiVariationSelectorAtLastColumnWraps) {
  make(5, 3, true);
  put(U"abcd\u2764\uFE0F");  // U+2764 is narrow text-default, FE0F widens it
  EXPECT_EQ(cell(0, 1).codepoint(), 0x2764u);
  EXPECT_EQ(cell(0, 1).wide(), Wide::wide);
  EXPECT_EQ(extra(0, 1), std::vector<std::uint32_t>{0xFE0F});
  EXPECT_EQ(cell(1, 1).wide(), Wide::spacer_right);
  EXPECT_EQ(cell(4, 0).wide(), Wide::spacer_wrap);
  EXPECT_EQ(t.screen().cursor.x, 2);
  EXPECT_EQ(t.screen().cursor.y, 1);
}

TEST_F(TermFixture, TextVariationSelectorNarrows) {
  make(10, 3, true);
  put(U"\u231A\uFE0E");  // WATCH: wide, takes variation selectors
  EXPECT_EQ(cell(0, 0).wide(), Wide::narrow);
  EXPECT_EQ(cell(1, 0).wide(), Wide::narrow);
  EXPECT_EQ(t.screen().cursor.x, 1);
}

TEST_F(TermFixture, DecSpecialGraphics) {
  make(10, 3);
  t.screen().charset.configure(charsets::Slot::g0, charsets::Charset::dec_special);
  t.print(0x71);
  EXPECT_EQ(cell(0, 0).codepoint(), 0x2500u);
}

TEST_F(TermFixture, RightMarginWrapsToLeftMarginWithoutWrapsFlag) {
  make(20, 3);
  t.scrolling_region.right = 9;
  t.screen().cursor_horizontal_absolute(9);
  t.print('x');
  EXPECT_EQ(cell(9, 0).codepoint(), U'x');
  EXPECT_TRUE(t.screen().cursor.pending_wrap);
  t.print('y');
  EXPECT_EQ(cell(0, 1).codepoint(), U'y');
  EXPECT_FALSE(t.screen().pages.pin(point::active(0, 0))->row()->wraps());
}

TEST_F(TermFixture, ZeroWidthAtColumnZeroIsDropped) {
  make(10, 3);
  t.print(0x301);
  EXPECT_EQ(cell(0, 0).codepoint(), 0u);
  EXPECT_EQ(t.screen().cursor.x, 0);
}

TEST_F(TermFixture, FullResetKeepList) {
  make(10, 5);
  t.mouse_shape = 3;
  t.width_px = 100;
  t.flags.visible = false;
  t.flags.resize_keeps_rows = false;
  t.flags.mouse_event = MouseEvent::any;
  t.colors.background.set({1, 2, 3});
  t.colors.palette.set(1, {9, 9, 9});
  t.modes.set(modes::Mode::insert, true);
  ASSERT_TRUE(t.set_title(std::array<std::uint8_t, 1>{'x'}));
  t.scrolling_region = {1, 2, 0, 9};
  t.status_display = terminal::StatusDisplay::status_line;
  put(U"hello");
  t.full_reset();
  EXPECT_EQ(t.mouse_shape, 3u);
  EXPECT_EQ(t.width_px, 100u);
  EXPECT_FALSE(t.flags.visible);
  EXPECT_FALSE(t.flags.resize_keeps_rows);
  EXPECT_EQ(t.flags.mouse_event, MouseEvent::none);
  EXPECT_TRUE(t.flags.dirty.clear);
  EXPECT_EQ(t.colors.background.get(), (color::RGB{1, 2, 3}));
  EXPECT_EQ(t.colors.palette[1], color::default_palette[1]);
  EXPECT_FALSE(t.modes.get(modes::Mode::insert));
  EXPECT_TRUE(t.title.empty());
  EXPECT_EQ(t.scrolling_region, (terminal::ScrollingRegion{0, 4, 0, 9}));
  EXPECT_EQ(t.status_display, terminal::StatusDisplay::main);
  EXPECT_FALSE(t.previous_char);
  EXPECT_EQ(cell(0, 0).codepoint(), 0u);
  EXPECT_EQ(t.screen().cursor.x, 0);
}

TEST_F(TermFixture, ResizeRefusesZero) {
  make(10, 5);
  EXPECT_EQ(t.resize({}, {std::nullopt, 0, 5}).error(), Terminal::Error::InvalidValue);
  EXPECT_EQ(t.resize({}, {std::nullopt, 10, 0}).error(), Terminal::Error::InvalidValue);
  EXPECT_EQ(t.cols, 10);
  EXPECT_EQ(t.rows, 5);
}

TEST_F(TermFixture, ResizeReflowKeepsCursorOnItsCharacter) {
  make(10, 5);
  put(U"0123456789abcde");  // wraps; cursor after 'e' at (5,1)
  t.screen().cursor_horizontal_absolute(2);  // on 'c'
  ASSERT_EQ(cell(2, 1).codepoint(), U'c');
  ASSERT_TRUE(t.resize({}, {terminal::ResizeRequest::CellSize{2, 4}, 5, 5}));
  EXPECT_EQ(t.cols, 5);
  EXPECT_EQ(t.width_px, 10u);
  auto& c = t.screen().cursor;
  EXPECT_EQ(c.page_cell->codepoint(), U'c');
  EXPECT_EQ(cell(c.x, c.y).codepoint(), U'c');
  EXPECT_EQ(t.scrolling_region, (terminal::ScrollingRegion{0, 4, 0, 4}));
  ASSERT_TRUE(t.resize({}, {std::nullopt, 20, 5}));
  EXPECT_EQ(t.screen().cursor.page_cell->codepoint(), U'c');
}

// A grid dump with every cell's bits, graphemes, row flags and the cursor.
std::string full_dump(Terminal& t) {
  std::string out;
  Screen& s = t.screen();
  for (std::uint16_t y = 0; y < t.rows; ++y) {
    auto pin = *s.pages.pin(point::active(0, y));
    page::Page& p = pin.node->restore();
    page::Row* row = pin.row();
    out += std::to_string(row->wraps()) + std::to_string(row->continues()) + ":";
    page::Cell* cells = p.get_cells(row);
    for (std::uint16_t x = 0; x < t.cols; ++x) {
      out += std::to_string(cells[x].raw);
      if (auto g = p.lookup_grapheme(&cells[x]))
        for (auto cp : *g) out += "+" + std::to_string(cp);
      out += ",";
    }
    out += "\n";
  }
  return out + test::cursor_text(s) + " prev=" + std::to_string(t.previous_char.value_or(0));
}

TEST(TerminalPrintSlice, EqualsPerCodepointPrint) {
  const std::vector<std::uint32_t> pool = {'a', 'b', ' ', 0x4E2D, 0x1F600, 0x301, 0xFE0F,
                                           0xFE0E, 0x2764, 0x200D, 0xE9, 0x1F1E6, 0x1F1E8, 'z'};
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    const bool grapheme = round % 2 == 0;
    std::vector<std::uint32_t> text(200 + rng() % 200);
    for (auto& c : text) c = pool[rng() % pool.size()];
    Terminal a, b;
    terminal::Options o;
    o.cols = 7 + rng() % 10;
    o.rows = 4;
    ASSERT_TRUE(a.init(nullptr, lib::allocator::c_allocator(), o));
    ASSERT_TRUE(b.init(nullptr, lib::allocator::c_allocator(), o));
    a.modes.set(modes::Mode::grapheme_cluster, grapheme);
    b.modes.set(modes::Mode::grapheme_cluster, grapheme);
    for (auto c : text) a.print(c);
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 30, text.size() - i);
      b.print_slice(std::span(text).subspan(i, n));
      i += n;
    }
    ASSERT_EQ(full_dump(a), full_dump(b)) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlen::terminal
