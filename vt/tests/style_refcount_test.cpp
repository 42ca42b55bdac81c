// Style identity and the page style set's reference counts under SGR churn.
#include <gtest/gtest.h>

#include <memory_resource>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/allocator.hpp"
#include "support/page_check.hpp"
#include "support/screen_dump.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

using style::Color;
using style::Style;

Color raw(Color::Kind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c) { return Color{{a, b, c}, kind}; }

// Payload bytes a colour's kind leaves unused take no part in equality or
// the hash.
TEST(StyleIdentity, EqualityAndHashFollowTheKind) {
  struct Case {
    const char* name;
    Color a;
    Color b;
    bool equal;
  };
  const Case cases[] = {
      {"none ignores payload", raw(Color::Kind::none, 1, 2, 3), Color{}, true},
      {"palette ignores trailing bytes", raw(Color::Kind::palette, 7, 9, 9), Color::palette(7), true},
      {"palette index differs", Color::palette(7), Color::palette(8), false},
      {"rgb compares all bytes", Color::rgb(1, 2, 3), Color::rgb(1, 2, 4), false},
      {"rgb equal", Color::rgb(1, 2, 3), Color::rgb(1, 2, 3), true},
      {"kind differs", Color::palette(1), Color::rgb(1, 0, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.eql(c.b), c.equal);
    for (int slot = 0; slot < 3; ++slot) {
      Style x, y;
      x.flags = y.flags = Style::kBold;
      (slot == 0 ? x.fg_color : slot == 1 ? x.bg_color : x.underline_color) = c.a;
      (slot == 0 ? y.fg_color : slot == 1 ? y.bg_color : y.underline_color) = c.b;
      EXPECT_EQ(x.eql(y), c.equal);
      if (c.equal) {
        EXPECT_EQ(x.hash(), y.hash());
      }
      EXPECT_EQ(x.is_default(), false);
    }
  }
  Style d;
  d.fg_color = raw(Color::Kind::none, 5, 5, 5);
  EXPECT_TRUE(d.is_default());
  EXPECT_EQ(d.hash(), Style{}.hash());
}

// Every living style id on every page is referenced exactly by the cells
// using it plus the cursor's pen; nothing else stays alive.
void expect_balanced(Terminal& t) {
  Screen& s = t.screen();
  ASSERT_EQ(test::screen_problems(s), "");
  if (s.cursor.style.is_default()) {
    EXPECT_EQ(s.cursor.style_id, style::kDefaultId);
  } else {
    page::Page& p = s.cursor.page_pin->node->restore();
    ASSERT_NE(s.cursor.style_id, style::kDefaultId);
    EXPECT_TRUE(p.styles.get(p.base(), s.cursor.style_id).eql(s.cursor.style));
  }
}

TEST(StyleRefCounts, StayBalancedThroughSgrChurnRedrawsAndScrollback) {
  Terminal t;
  terminal::Options opts;
  opts.cols = 40;
  opts.rows = 6;
  opts.max_scrollback_rows = 200;
  ASSERT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
  stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &t};

  std::mt19937 rng(7);
  std::string out;
  for (int line = 0; line < 3000; ++line) {
    for (int w = 0; w < 4; ++w) {
      // Changes that leave the pen as it was, back-to-back changes within one
      // sequence, fresh RGB colours and resets.
      out += fmt::format("\x1b[{};{}m", 30 + rng() % 8, rng() % 2 ? 1 : 22);
      if (rng() % 3 == 0) out += fmt::format("\x1b[48;2;{};{};{}m", rng() % 256, rng() % 256, rng() % 256);
      if (rng() % 5 == 0) out += "\x1b[4;7m\x1b[24;27m";
      out += "word";
      if (rng() % 2) out += "\x1b[0m ";
      else out += " ";
    }
    if (line % 7 == 0) out += fmt::format("\x1b[{};{}H\x1b[K", 1 + rng() % 6, 1 + rng() % 30);
    if (line % 11 == 0) out += "\x1b[2J";
    out += "\r\n";
    if (line % 500 == 0) {
      stream.write(out);
      out.clear();
      expect_balanced(t);
    }
  }
  stream.write(out);
  expect_balanced(t);
  stream.write("\x1b[0m");
  expect_balanced(t);
  EXPECT_EQ(t.screen().cursor.style_id, style::kDefaultId);
}

// A resize sets the cursor's pen and link aside with an extra reference on
// their page and starts them again afterwards; the extra references go
// whether the page stayed as it was, had its rows moved or was rebuilt.
TEST(StyleRefCounts, ResizeLeavesNoExtraReferences) {
  struct Case {
    const char* bytes;
    std::uint16_t cols, rows;
  };
  const Case cases[] = {
      {"\x1b[31m", 6, 3},   {"\x1b[31m", 6, 8},   {"\x1b[31m", 3, 6},
      {"\x1b]8;;http://x\x1b\\", 6, 3}, {"\x1b]8;;http://x\x1b\\", 3, 6},
      {"\x1b]8;id=a;http://x\x1b\\\x1b[1;44mab", 6, 2},
      {"\x1b[32mab\x1b[5;3H\x1b[4m\x1b]8;;http://y\x1b\\cd", 6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SCOPED_TRACE(c.rows);
    Terminal t;
    terminal::Options opts;
    opts.cols = 6;
    opts.rows = 6;
    opts.max_scrollback_rows = 40;
    ASSERT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
    stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &t};
    stream.write(c.bytes);
    const style::Style pen = t.screen().cursor.style;
    const bool linked = t.screen().cursor.hyperlink_id != 0;
    ASSERT_TRUE(t.resize(lib::allocator::c_allocator(), {std::nullopt, c.cols, c.rows}));
    expect_balanced(t);
    EXPECT_TRUE(t.screen().cursor.style.eql(pen));
    EXPECT_EQ(t.screen().cursor.hyperlink_id != 0, linked);
  }
}

// Text and style value of every cell of every page, row by row.
std::vector<std::pair<std::uint32_t, Style>> cell_styles(Terminal& t) {
  std::vector<std::pair<std::uint32_t, Style>> out;
  test::for_each_row(
      t.screen(),
      [&](page::Page& p, page::Row*, const page::Cell* cells) {
        for (std::uint16_t x = 0; x < p.size.cols; ++x) {
          const style::Id id = cells[x].style_id();
          out.emplace_back(cells[x].codepoint(), id == style::kDefaultId ? Style{} : p.styles.get(p.base(), id));
        }
      },
      [](page::Page&) {});
  return out;
}

// The screen remembers the ids recent pens were interned under. Ids die and
// are handed to other styles (overwritten cells, erased rows, pages reused
// for new rows): cells must still get their pen's style, the same as in a
// terminal whose memo is emptied before every sequence.
TEST(StyleRefCounts, RememberedPenIdsNeverGiveACellAnotherStyle) {
  terminal::Options opts;
  opts.cols = 20;
  opts.rows = 4;
  opts.max_scrollback_rows = 60;
  Terminal a;
  Terminal b;
  ASSERT_TRUE(a.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
  ASSERT_TRUE(b.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
  stream_terminal::CoreStream sa{std::pmr::get_default_resource(), &a};
  stream_terminal::CoreStream sb{std::pmr::get_default_resource(), &b};

  std::mt19937 rng(11);
  std::string out;
  for (int step = 0; step < 6000; ++step) {
    switch (rng() % 8) {
      case 0: out += "\x1b[0m"; break;
      case 1: out += fmt::format("\x1b[{}m", 30 + rng() % 4); break;
      case 2: out += fmt::format("\x1b[{};1m", 40 + rng() % 3); break;
      case 3: out += fmt::format("\x1b[38;2;{};0;0m", rng() % 3); break;
      case 4: out += fmt::format("\x1b[{};{}H", 1 + rng() % 4, 1 + rng() % 20); break;
      case 5: out += rng() % 2 ? "\x1b[K" : "\x1b[2J"; break;
      case 6: out += "\r\n"; break;
      default: out += std::string(1 + rng() % 6, static_cast<char>('a' + rng() % 26)); break;
    }
  }
  sa.write(out);
  // The same bytes one sequence at a time, the memo emptied before each.
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t next = out.find('\x1b', i + 1);
    const std::size_t end = next == std::string::npos ? out.size() : next;
    b.screen().style_memo.fill(style::kDefaultId);
    sb.write(std::string_view(out).substr(i, end - i));
    i = end;
  }
  const auto ca = cell_styles(a);
  const auto cb = cell_styles(b);
  ASSERT_EQ(ca.size(), cb.size());
  for (std::size_t i = 0; i < ca.size(); ++i) {
    ASSERT_EQ(ca[i].first, cb[i].first) << "cell " << i;
    ASSERT_TRUE(ca[i].second.eql(cb[i].second)) << "cell " << i;
  }
  expect_balanced(a);
  expect_balanced(b);
}

}  // namespace
}  // namespace vorlen::terminal
