#include "terminal/formatter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/writer.hpp"
#include "page_test_util.hpp"
#include "terminal/palette.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal::formatter {
namespace {

using page::Capacity;
using page::Cell;
using page::Wide;
using point::Coordinate;
using style::Color;
using style::Style;
using test::TestPage;

Capacity small(std::uint16_t cols, std::uint16_t rows) {
  Capacity c;
  c.cols = cols;
  c.rows = rows;
  c.styles = 16;
  return c;
}

Style bold_red_on_blue() {
  Style s;
  s.flags = Style::kBold;
  s.fg_color = Color::palette(1);
  s.bg_color = Color::palette(4);
  return s;
}

Style bold() {
  Style s;
  s.flags = Style::kBold;
  return s;
}

std::string vt_text(const Style& s, const color::Palette* palette = nullptr) {
  lib::writer::Growable w(lib::allocator::c_allocator());
  const Style::VTFormatter fmt{s, palette};
  EXPECT_TRUE(fmt.format(w).has_value());
  return std::string(w.written());
}

std::string html_open(const Style& s, const color::Palette* palette = nullptr) {
  lib::writer::Growable w(lib::allocator::c_allocator());
  EXPECT_TRUE(PageFormatter::format_style_open(palette, w, s).has_value());
  return std::string(w.written());
}

struct Output {
  std::string text;
  std::vector<Coordinate> map;
  TrailingState state;
};

// Runs the formatter with a point map and checks one coordinate per byte.
Output run(PageFormatter f, std::size_t map_start_len = 0) {
  lib::writer::Growable w(lib::allocator::c_allocator());
  lib::array_list::ArrayList<Coordinate> list;
  const auto alloc = lib::allocator::c_allocator();
  EXPECT_TRUE(list.append_n(alloc, Coordinate{7, 7}, map_start_len).has_value());
  f.point_map = PointMap{alloc, &list};
  f.point_map_start = map_start_len;
  auto state = f.format_with_state(w);
  EXPECT_TRUE(state.has_value());
  Output out;
  out.text = std::string(w.written());
  out.map.assign(list.items().begin() + static_cast<std::ptrdiff_t>(map_start_len),
                 list.items().end());
  out.state = state.value_or(TrailingState{});
  list.deinit(alloc);
  EXPECT_EQ(out.map.size(), out.text.size()) << out.text;
  return out;
}

PageFormatter formatter(const TestPage& p, Emit emit) {
  PageFormatter f;
  f.page = &p.page;
  f.options.emit = emit;
  return f;
}

// --- style output ---------------------------------------------------------

TEST(StyleVt, ExactSgrText) {
  color::Palette palette = color::default_palette;
  palette[1] = {205, 0, 0};
  Style curly;
  curly.set_underline(style::Underline::curly);
  curly.underline_color = Color::rgb(255, 0, 128);
  Style all;
  all.flags = 0xFF;
  Style underline6;
  underline6.flags = 6 << Style::kUnderlineShift;
  Style dbl;
  dbl.set_underline(style::Underline::double_);
  dbl.fg_color = Color::rgb(1, 22, 255);
  dbl.bg_color = Color::palette(200);

  EXPECT_EQ(vt_text(Style{}), "\x1b[0m");
  EXPECT_EQ(vt_text(bold_red_on_blue()), "\x1b[0m\x1b[1m\x1b[38;5;1m\x1b[48;5;4m");
  EXPECT_EQ(vt_text(bold_red_on_blue(), &palette),
            "\x1b[0m\x1b[1m\x1b[38;2;205;0;0m\x1b[48;2;129;162;190m");
  EXPECT_EQ(vt_text(curly), "\x1b[0m\x1b[4:3m\x1b[58;2;255;0;128m");
  EXPECT_EQ(vt_text(all), "\x1b[0m\x1b[1m\x1b[2m\x1b[3m\x1b[5m\x1b[7m\x1b[8m\x1b[9m\x1b[53m");
  EXPECT_EQ(vt_text(underline6), "\x1b[0m\x1b[4m");
  EXPECT_EQ(vt_text(dbl), "\x1b[0m\x1b[4:2m\x1b[38;2;1;22;255m\x1b[48;5;200m");
}

TEST(StyleVt, WriterFailureIsPassedUp) {
  char storage[8];
  lib::writer::Fixed w(storage);
  const Style s = bold_red_on_blue();
  auto r = Style::VTFormatter{s, nullptr}.format(w);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), lib::writer::Error::WriteFailed);
}

TEST(StyleHtml, RunOpening) {
  Style italic;
  italic.flags = Style::kItalic;
  italic.fg_color = Color::rgb(10, 20, 30);
  italic.set_underline(style::Underline::dashed);
  Style pal;
  pal.fg_color = Color::palette(200);
  Style blink;
  blink.flags = Style::kBlink;
  Style many;
  many.flags = Style::kBold | Style::kFaint | Style::kInverse | Style::kInvisible |
               Style::kStrikethrough | Style::kOverline;
  many.set_underline(style::Underline::curly);
  many.bg_color = Color::palette(2);
  many.underline_color = Color::palette(3);

  EXPECT_EQ(html_open(italic),
            "<div style=\"display: inline;color: rgb(10, 20, 30);text-decoration-line: "
            "underline;text-decoration-style: dashed;font-style: italic;\">");
  EXPECT_EQ(html_open(pal), "<div style=\"display: inline;color: var(--vt-palette-200);\">");
  EXPECT_EQ(html_open(pal, &color::default_palette),
            "<div style=\"display: inline;color: rgb(255, 0, 215);\">");
  EXPECT_EQ(html_open(blink), "<div style=\"display: inline;text-decoration-line: blink;\">");
  EXPECT_EQ(html_open(Style{}), "<div style=\"display: inline;\">");
  EXPECT_EQ(html_open(many),
            "<div style=\"display: inline;background-color: var(--vt-palette-2);"
            "text-decoration-color: var(--vt-palette-3);text-decoration-line: underline "
            "line-through overline;text-decoration-style: wavy;font-weight: bold;"
            "opacity: 0.5;visibility: hidden;filter: invert(100%);\">");
}

// --- plain form -------------------------------------------------------------

TEST(PageFormatterPlain, EndsAtLastTextRowAndOwesTheRest) {
  TestPage p(small(5, 3));
  p.write(0, "a");
  p.write(2, "b");
  Output out = run(formatter(p, Emit::plain));
  EXPECT_EQ(out.text, "a\n\nb");
  // The row after "b" is owed, and so are the cells after it.
  EXPECT_EQ(out.state, (TrailingState{1, 4}));
  // The first break maps to the last cell written, the next to the row after.
  EXPECT_EQ(out.map, (std::vector<Coordinate>{{0, 0}, {0, 0}, {0, 1}, {0, 2}}));

  TestPage q(small(5, 6));
  q.write(0, "top");
  out = run(formatter(q, Emit::plain));
  EXPECT_EQ(out.text, "top");
  EXPECT_EQ(out.state, (TrailingState{6, 2}));
}

TEST(PageFormatterPlain, EmptyPage) {
  TestPage p(small(4, 3));
  Output plain = run(formatter(p, Emit::plain));
  EXPECT_EQ(plain.text, "");
  EXPECT_EQ(plain.state, (TrailingState{3, 0}));

  Output html = run(formatter(p, Emit::html));
  EXPECT_EQ(html.text, "<div style=\"font-family: monospace; white-space: pre;\"></div>");
  EXPECT_EQ(html.state, (TrailingState{2, 0}));
}

TEST(PageFormatterPlain, Unwrap) {
  TestPage p(small(5, 2));
  p.write(0, "abc");
  p.row(0)->set_wraps(true);
  p.write(1, "d");
  p.row(1)->set_continues(true);

  PageFormatter f = formatter(p, Emit::plain);
  EXPECT_EQ(run(f).text, "abc\nd");
  f.options.unwrap = true;
  Output out = run(f);
  // The two never-written cells at the end of the wrapped row come first.
  EXPECT_EQ(out.text, "abc  d");
  EXPECT_EQ(out.map[3], (Coordinate{3, 0}));
  EXPECT_EQ(out.map[4], (Coordinate{4, 0}));
  EXPECT_EQ(out.map[5], (Coordinate{0, 1}));
  EXPECT_EQ(out.state, (TrailingState{1, 4}));

  // Without the continuation flag the blanks are dropped.
  p.row(1)->set_continues(false);
  EXPECT_EQ(run(f).text, "abcd");
}

TEST(PageFormatterPlain, TrimTreatsSpacesAsBlanks) {
  TestPage p(small(8, 1));
  p.write(0, "x   ");
  PageFormatter f = formatter(p, Emit::plain);
  f.options.trim = true;
  EXPECT_EQ(run(f).text, "x");
  f.options.trim = false;
  EXPECT_EQ(run(f).text, "x   ");
  f.options.emit = Emit::vt;
  f.options.trim = true;
  EXPECT_EQ(run(f).text, "x   ");
  // Spaces between words are written once text follows.
  p.write(0, "x   y");
  f.options.emit = Emit::plain;
  Output out = run(f);
  EXPECT_EQ(out.text, "x   y");
  EXPECT_EQ(out.map, (std::vector<Coordinate>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
}

TEST(PageFormatterPlain, WideCharactersAndSpacers) {
  TestPage p(small(6, 3));
  *p.cell(0, 0) = Cell::init(0x6F22);  // 漢
  p.cell(0, 0)->set_wide(Wide::wide);
  *p.cell(1, 0) = Cell::init(0);
  p.cell(1, 0)->set_wide(Wide::spacer_right);
  *p.cell(2, 0) = Cell::init('a');
  // Row 1 ends with a spacer head; row 2 starts with the wrapped wide char.
  p.write(1, "bcdef");
  p.cell(5, 1)->set_wide(Wide::spacer_wrap);
  p.row(1)->set_wraps(true);
  *p.cell(0, 2) = Cell::init(0x5B57);  // 字
  p.cell(0, 2)->set_wide(Wide::wide);
  p.cell(1, 2)->set_wide(Wide::spacer_right);
  p.row(2)->set_continues(true);

  PageFormatter f = formatter(p, Emit::plain);
  f.options.unwrap = true;
  Output out = run(f);
  // Row 1 soft-wraps at its spacer head, so the wide character joins it.
  EXPECT_EQ(out.text, "\u6F22a\nbcdef\u5B57");
  ASSERT_EQ(out.text.size(), 3u + 1 + 1 + 5 + 3);
  EXPECT_EQ(out.map[0], (Coordinate{0, 0}));
  EXPECT_EQ(out.map[2], (Coordinate{0, 0}));
  EXPECT_EQ(out.map[3], (Coordinate{2, 0}));
  EXPECT_EQ(out.map[9], (Coordinate{4, 1}));
  EXPECT_EQ(out.map[10], (Coordinate{0, 2}));

  // Starting on the right half takes the whole character.
  f.start_x = 1;
  f.end_y = 0;
  EXPECT_EQ(run(f).text, "\u6F22a");
  // Starting on a spacer head skips that row and owes nothing for it.
  f.start_x = 5;
  f.start_y = 1;
  f.end_y = 2;
  f.options.unwrap = false;
  out = run(f);
  EXPECT_EQ(out.text, "\u5B57");
}

TEST(PageFormatterPlain, GraphemesAndReplacementCharacter) {
  TestPage p(small(6, 1));
  p.write(0, "e!");
  ASSERT_TRUE(p.page.append_grapheme(p.row(0), p.cell(0, 0), 0x301));
  *p.cell(2, 0) = Cell::init(0xD800);  // a surrogate is no scalar value
  Output out = run(formatter(p, Emit::plain));
  EXPECT_EQ(out.text, "e\u0301!\uFFFD");
  EXPECT_EQ(out.map[1], (Coordinate{0, 0}));
  EXPECT_EQ(out.map[2], (Coordinate{0, 0}));

  Output html = run(formatter(p, Emit::html));
  EXPECT_NE(html.text.find(">e&#769;!&#55296;</div>"), std::string::npos) << html.text;
}

TEST(PageFormatterPlain, BackgroundOnlyCellsAreBlank) {
  TestPage p(small(6, 1));
  p.write(0, "a");
  *p.cell(1, 0) = Cell::bg_palette(4);
  *p.cell(2, 0) = Cell::init('b');
  EXPECT_EQ(run(formatter(p, Emit::plain)).text, "a b");
  EXPECT_EQ(run(formatter(p, Emit::vt)).text, "a\x1b[0m\x1b[48;5;4m \x1b[0mb");
}

// A row whose cells only carry a colour or a style is written in the vt and
// html forms (the row shows there) and owes a line break in plain form.
TEST(PageFormatterVt, RowsWithoutTextButWithColourAreWritten) {
  TestPage p(small(3, 3));
  p.write(0, "a");
  *p.cell(1, 1) = Cell::bg_palette(4);
  p.write(2, "c");
  EXPECT_EQ(run(formatter(p, Emit::plain)).text, "a\n\nc");
  EXPECT_EQ(run(formatter(p, Emit::vt)).text, "a\r\n \x1b[0m\x1b[48;5;4m \x1b[0m\r\nc");
  const std::string html = run(formatter(p, Emit::html)).text;
  EXPECT_NE(html.find(">a\n <div style=\"display: inline;background-color: var(--vt-palette-4);\"> </div>\nc"),
            std::string::npos)
      << html;

  // A styled empty cell alone on its row too.
  TestPage q(small(3, 3));
  q.write(0, "a");
  q.set_style(2, 1, bold());
  q.write(2, "c");
  EXPECT_EQ(run(formatter(q, Emit::vt)).text, "a\r\n  \x1b[0m\x1b[1m \x1b[0m\r\nc");
}

// --- ranges and carried state -----------------------------------------------

TEST(PageFormatterRange, StreamAndRectangle) {
  TestPage p(small(6, 3));
  p.write(0, "abcdef");
  p.write(1, "ghijkl");
  p.write(2, "mnopqr");
  PageFormatter f = formatter(p, Emit::plain);
  f.start_x = 2;
  f.start_y = 0;
  f.end_x = 1;
  f.end_y = 2;
  EXPECT_EQ(run(f).text, "cdef\nghijkl\nmn");
  f.rectangle = true;
  f.start_x = 1;
  f.end_x = 3;
  EXPECT_EQ(run(f).text, "bcd\nhij\nnop");
  // Empty ranges write nothing, not even the html frame.
  f.options.emit = Emit::html;
  f.rectangle = false;
  f.start_y = 2;
  f.end_y = 1;
  EXPECT_EQ(run(f).text, "");
  f.start_x = 6;
  f.start_y = 0;
  f.end_y.reset();
  EXPECT_EQ(run(f).text, "");
}

TEST(PageFormatterRange, TrailingStateFromThePreviousPage) {
  TestPage p(small(8, 2));
  p.write(0, "first");
  PageFormatter f = formatter(p, Emit::plain);
  f.state = TrailingState{2, 3};
  EXPECT_EQ(run(f).text, "\n\nfirst");

  f.rectangle = true;
  f.start_x = 5;
  p.write(0, "firstXYZ");
  EXPECT_EQ(run(f).text, "\n\nXYZ");

  f.rectangle = false;
  EXPECT_EQ(run(f).text, "XYZ");

  // A continuation row keeps the owed blanks with unwrap on.
  f.start_x = 0;
  f.options.unwrap = true;
  p.row(0)->set_continues(true);
  f.state = TrailingState{0, 3};
  EXPECT_EQ(run(f).text, "   firstXYZ");
  // The html form owes one line break less.
  f.options.emit = Emit::html;
  EXPECT_EQ(run(f).state, (TrailingState{1, 0}));
}

TEST(PageFormatterRange, LineBreaksMapToPageRowsAfterEarlierEntries) {
  TestPage p(small(4, 4));
  p.write(3, "z");
  PageFormatter f = formatter(p, Emit::vt);
  f.state = TrailingState{2, 0};
  // Earlier pages' coordinates are not this page's: the first break maps to
  // (0, 0), the next to row 1; "\r\n" maps both bytes alike.
  Output out = run(f, 3);
  EXPECT_EQ(out.text, "\r\n\r\n\r\n\r\n\r\nz");
  EXPECT_EQ(out.map, (std::vector<Coordinate>{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 2}, {0, 2},
                                              {0, 3}, {0, 3}, {0, 4}, {0, 4}, {0, 3}}));
}

// --- vt form --------------------------------------------------------------

TEST(PageFormatterVt, StyleRunsAndLineBreaks) {
  TestPage p(small(6, 2));
  p.write(0, "abc");
  p.set_style(0, 0, bold_red_on_blue());
  p.set_style(1, 0, bold_red_on_blue());
  p.write(1, "d");
  p.set_style(0, 1, bold());
  Output out = run(formatter(p, Emit::vt));
  EXPECT_EQ(out.text,
            "\x1b[0m\x1b[1m\x1b[38;5;1m\x1b[48;5;4mab\x1b[0mc\r\n"
            "\x1b[0m\x1b[1md\x1b[0m");
  // SGR bytes map to the cell they open; the closing reset to the last cell.
  EXPECT_EQ(out.map.front(), (Coordinate{0, 0}));
  EXPECT_EQ(out.map[out.text.find("c\r\n") - 1], (Coordinate{1, 0}));
  EXPECT_EQ(out.map.back(), (Coordinate{0, 1}));

  // A style still open before a line break is reset first.
  TestPage q(small(4, 2));
  q.write(0, "x");
  q.set_style(0, 0, bold());
  q.write(1, "y");
  EXPECT_EQ(run(formatter(q, Emit::vt)).text, "\x1b[0m\x1b[1mx\x1b[0m\r\ny");
}

TEST(PageFormatterVt, HeadAndPalette) {
  TestPage p(small(4, 1));
  p.write(0, "x");
  Style s;
  s.fg_color = Color::palette(1);
  p.set_style(0, 0, s);
  PageFormatter f = formatter(p, Emit::vt);
  f.options.foreground = color::RGB{0xc5, 0xc8, 0xc6};
  f.options.background = color::RGB{0x1d, 0x1f, 0x0a};
  f.options.palette = &color::default_palette;
  Output out = run(f);
  const std::string head = "\x1b]10;rgb:c5/c8/c6\x1b\\\x1b]11;rgb:1d/1f/0a\x1b\\";
  EXPECT_EQ(out.text, head + "\x1b[0m\x1b[38;2;204;102;102mx\x1b[0m");
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(out.map[i], (Coordinate{0, 0}));
}

TEST(PageFormatterVt, BlanksAreWrittenInTheDefaultStyle) {
  TestPage p(small(5, 1));
  p.write(0, "A");
  *p.cell(2, 0) = Cell::init('B');
  p.set_style(0, 0, bold());
  p.set_style(2, 0, bold());
  // A styled empty cell is no blank: it is written as a space in its style.
  p.set_style(4, 0, bold());
  Output out = run(formatter(p, Emit::vt));
  EXPECT_EQ(out.text,
            "\x1b[0m\x1b[1mA\x1b[0m \x1b[0m\x1b[1mB\x1b[0m \x1b[0m\x1b[1m \x1b[0m");
  EXPECT_EQ(out.map[out.text.find(' ')], (Coordinate{1, 0}));
}

// --- html form --------------------------------------------------------------

TEST(PageFormatterHtml, EscapingAndFrame) {
  TestPage p(small(12, 1));
  p.write(0, "<&>\"'");
  *p.cell(5, 0) = Cell::init(0xE9);
  PageFormatter f = formatter(p, Emit::html);
  f.options.background = color::RGB{0, 0x10, 0xff};
  f.options.foreground = color::RGB{1, 2, 3};
  Output out = run(f);
  EXPECT_EQ(out.text,
            "<div style=\"font-family: monospace; white-space: pre;background-color: #0010ff;"
            "color: #010203;\">&lt;&amp;&gt;&quot;&#39;&#233;</div>");
  const std::size_t at = out.text.find("&#233;");
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(out.map[at + i], (Coordinate{5, 0}));
}

TEST(PageFormatterHtml, LinksAndStyles) {
  TestPage p(small(10, 1));
  p.write(0, "<a b");
  p.set_link(0, 0, "https://x.test/?a=1&b=\xc3\xa9");
  p.set_link(1, 0, "https://x.test/?a=1&b=\xc3\xa9");
  p.set_style(1, 0, bold());
  p.set_link(3, 0, "mailto:me@x.test", "id1");
  Output out = run(formatter(p, Emit::html));
  EXPECT_EQ(out.text,
            "<div style=\"font-family: monospace; white-space: pre;\">"
            "<a href=\"https://x.test/?a=1&amp;b=&#195;&#169;\">&lt;"
            "<div style=\"display: inline;font-weight: bold;\">a</div></a> "
            "<a href=\"mailto:me@x.test\">b</a></div>");
}

TEST(PageFormatterHtml, UnsafeSchemesAreWrittenAsText) {
  TestPage p(small(10, 1));
  p.write(0, "go");
  p.set_link(0, 0, "javascript:alert(1)");
  p.set_link(1, 0, "JavaScript:alert(1)");
  EXPECT_EQ(run(formatter(p, Emit::html)).text,
            "<div style=\"font-family: monospace; white-space: pre;\">go</div>");

  EXPECT_TRUE(html_link_allowed("HTTP://x"));
  EXPECT_TRUE(html_link_allowed("file:///etc/hosts"));
  EXPECT_FALSE(html_link_allowed("data:text/html,<b>"));
  EXPECT_FALSE(html_link_allowed(" javascript:x"));
  EXPECT_FALSE(html_link_allowed("no-scheme"));
}

// --- codepoint map and the fast path ------------------------------------------

TEST(PageFormatterMap, Replacements) {
  TestPage p(small(8, 1));
  p.write(0, "ab<c");
  const CodepointMap::Entry entries[] = {
      {'a', 'c', CodepointMap::Replacement::with_codepoint('x')},
      {'b', 'b', CodepointMap::Replacement::with_string("\xc3\xa9!")},
      {'<', '<', CodepointMap::Replacement::with_string("\xff")},
  };
  PageFormatter f = formatter(p, Emit::plain);
  f.options.codepoint_map = CodepointMap{entries};
  *p.cell(6, 0) = Cell::init('a');
  Output out = run(f);
  EXPECT_EQ(out.text, "x\u00e9!\uFFFDx  x");
  EXPECT_EQ(out.map[1], (Coordinate{1, 0}));
  EXPECT_EQ(out.map[3], (Coordinate{1, 0}));
  f.options.emit = Emit::html;
  EXPECT_NE(run(f).text.find(">x&#233;!&#65533;x  x</div>"), std::string::npos);
}

// A map with an entry that never matches forces the per-cell path; its
// output and point map must equal the fast path's.
TEST(PageFormatterMap, FastPathMatchesPerCellPath) {
  TestPage p(small(40, 4));
  p.write(0, "plain text  then more");
  p.set_style(2, 0, bold());
  p.set_style(3, 0, bold());
  p.set_style(6, 0, bold_red_on_blue());
  p.set_link(8, 0, "http://a.test");
  p.set_link(9, 0, "http://a.test");
  p.set_link(10, 0, "http://b.test");
  *p.cell(25, 0) = Cell::bg_rgb(1, 2, 3);
  *p.cell(27, 0) = Cell::init('z');
  p.row(0)->set_wraps(true);
  p.write(1, "<wrapped> & \"q\"");
  p.row(1)->set_continues(true);
  ASSERT_TRUE(p.page.append_grapheme(p.row(1), p.cell(1, 1), 0x308));
  std::string longline(40, 'L');
  p.write(3, longline);
  for (std::size_t x = 0; x < 40; x += 3) *p.cell(x, 3) = Cell::init(0x1F600);
  for (std::size_t x = 10; x < 20; ++x) p.set_style(x, 3, bold());

  const CodepointMap::Entry never[] = {{0x10FFFF, 0x10FFFF, {}}};
  for (Emit emit : {Emit::plain, Emit::vt, Emit::html}) {
    for (bool unwrap : {false, true}) {
      PageFormatter fast = formatter(p, emit);
      fast.options.unwrap = unwrap;
      PageFormatter slow = fast;
      slow.options.codepoint_map = CodepointMap{never};
      Output a = run(fast);
      Output b = run(slow);
      EXPECT_EQ(a.text, b.text) << static_cast<int>(emit) << unwrap;
      EXPECT_EQ(a.map, b.map) << static_cast<int>(emit) << unwrap;
      EXPECT_EQ(a.state, b.state);
    }
  }
}

// --- failures -------------------------------------------------------------

TEST(PageFormatterErrors, WriterFailureIsReported) {
  TestPage p(small(40, 2));
  p.write(0, "some text that does not fit");
  char storage[10];
  lib::writer::Fixed w(storage);
  auto r = formatter(p, Emit::plain).format_with_state(w);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::WriteFailed);
}

TEST(PageFormatterErrors, PointMapGrowthFailureIsOutOfMemory) {
  static const lib::allocator::VTable kRefusing{
      [](void*, std::size_t, std::uint8_t, std::uintptr_t) -> void* { return nullptr; },
      [](void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) { return false; },
      [](void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) -> void* {
        return nullptr;
      },
      [](void*, void*, std::size_t, std::uint8_t, std::uintptr_t) {},
  };
  TestPage p(small(8, 1));
  p.write(0, "abc");
  lib::array_list::ArrayList<Coordinate> list;
  PageFormatter f = formatter(p, Emit::vt);
  f.point_map = PointMap{lib::allocator::Allocator{nullptr, &kRefusing}, &list};
  lib::writer::Growable w(lib::allocator::c_allocator());
  auto r = f.format_with_state(w);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::OutOfMemory);
}

// --- writers ----------------------------------------------------------------

TEST(Writers, FixedDiscardingGrowable) {
  char storage[4];
  lib::writer::Fixed fixed(storage);
  EXPECT_TRUE(fixed.write("abc").has_value());
  EXPECT_FALSE(fixed.write("de").has_value());
  EXPECT_EQ(fixed.buffered(), "abc");

  lib::writer::Discarding counter;
  EXPECT_TRUE(counter.splat_byte('x', 1000).has_value());
  EXPECT_TRUE(counter.print_decimal(12345).has_value());
  EXPECT_EQ(counter.count(), 1005u);

  lib::writer::Growable grow(lib::allocator::c_allocator());
  std::string expect;
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(grow.write("chunk-").has_value());
    EXPECT_TRUE(grow.print_decimal(static_cast<std::uint64_t>(i)).has_value());
    expect += "chunk-" + std::to_string(i);
  }
  EXPECT_EQ(grow.written(), expect);
  auto owned = grow.to_owned();
  ASSERT_TRUE(owned.has_value());
  EXPECT_EQ(std::string_view(owned->data(), owned->size()), expect);
  lib::allocator::c_allocator().free(*owned);
  EXPECT_EQ(grow.written(), "");
  auto empty = grow.to_owned();
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace vorlen::terminal::formatter
