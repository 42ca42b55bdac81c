#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/writer.hpp"
#include "support/terminal_describe.hpp"
#include "support/vt_driver.hpp"
#include "terminal/formatter.hpp"
#include "terminal/screen.hpp"
#include "terminal/terminal.hpp"
#include "terminal_grid_fixture.hpp"

namespace vorlen::terminal::formatter {
namespace {

using test::escape_bytes;
using test::put_text;

struct Term {
  Terminal t;
  Term(std::uint16_t cols, std::uint16_t rows) {
    terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    EXPECT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), o).has_value());
  }
  Screen& s() { return t.screen(); }
  void print(std::u32string_view text) {
    for (char32_t c : text) t.print(static_cast<std::uint32_t>(c));
  }
  // Text at the start of the cursor's row, then a line feed.
  void line(std::u32string_view text) {
    s().cursor_horizontal_absolute(0);
    print(text);
    s().cursor_horizontal_absolute(0);
    EXPECT_TRUE(t.index().has_value());
  }
};

struct Formatted {
  std::string text;
  PinMap::Map map;
  ~Formatted() { map.deinit(lib::allocator::c_allocator()); }
};

// Formats with a pin map and checks its invariants: one coordinate per
// byte, nodes entries in order and each naming a page of the screen.
std::string run(TerminalFormatter f, Formatted* keep = nullptr) {
  Formatted local;
  Formatted& out = keep != nullptr ? *keep : local;
  lib::writer::Growable w(lib::allocator::c_allocator());
  f.pin_map = PinMap{lib::allocator::c_allocator(), &out.map};
  EXPECT_TRUE(f.format(w).has_value());
  out.text = std::string(w.written());
  EXPECT_EQ(test::pin_map_problems(out.map, out.text.size(), f.terminal->screen()), "") << escape_bytes(out.text);
  return out.text;
}

TerminalFormatter plain(const Terminal& t) {
  TerminalFormatter f;
  f.terminal = &t;
  return f;
}

TerminalFormatter vt_only(const Terminal& t, TerminalExtra extra) {
  TerminalFormatter f;
  f.terminal = &t;
  f.options.emit = Emit::vt;
  f.content = FormatContent::nothing();
  f.extra = extra;
  return f;
}

TerminalExtra screen_only(ScreenExtra s) {
  TerminalExtra e;
  e.screen = s;
  return e;
}

// --- cells -----------------------------------------------------------------

TEST(ScreenFormatterPlain, WholeScreenEndsAtTheLastTextRow) {
  Term term(10, 6);
  put_text(term.t, 0, 0, U"hello");
  put_text(term.t, 2, 2, U"world");
  EXPECT_EQ(run(plain(term.t)), "hello\n\n  world");

  Term empty(10, 6);
  EXPECT_EQ(run(plain(empty.t)), "");
}

TEST(ScreenFormatterPlain, ScrollbackAcrossPages) {
  Term term(8, 3);
  std::string want;
  const int lines = PageList::rows_per_page(8) + 40;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    term.line(std::u32string(n.begin(), n.end()));
    want += (i == 0 ? "" : "\n") + n;
  }
  ASSERT_NE(term.s().pages.pages.first, term.s().pages.pages.last);
  Formatted out;
  EXPECT_EQ(run(plain(term.t), &out), want);
  // Every nodes entry names a different page than the one before it.
  ASSERT_GE(out.map.nodes.len, 2u);
  for (std::size_t i = 1; i < out.map.nodes.len; ++i)
    EXPECT_NE(out.map.nodes.items()[i].node, out.map.nodes.items()[i - 1].node);
  // The last byte of the last line maps back to its cell.
  const std::string last = std::to_string(lines - 1);
  const std::size_t at = out.text.rfind(last) + last.size() - 1;
  auto pos = out.map.at(at);
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->first, term.s().pages.pages.last);
  EXPECT_EQ(pos->second.x, last.size() - 1);
}

TEST(ScreenFormatterPlain, UnwrapAndTrim) {
  Term term(10, 4);
  term.print(U"abcdefghijkl");  // soft-wraps after "j"
  put_text(term.t, 0, 2, U"x   ");
  put_text(term.t, 0, 3, U"   ");

  EXPECT_EQ(run(plain(term.t)), "abcdefghij\nkl\nx   \n   ");
  auto unwrap = plain(term.t);
  unwrap.options.unwrap = true;
  EXPECT_EQ(run(unwrap), "abcdefghijkl\nx   \n   ");
  auto trim = plain(term.t);
  trim.options.trim = true;
  // A row of spaces is no text row: the output still ends with text.
  EXPECT_EQ(run(trim), "abcdefghij\nkl\nx");
}

TEST(ScreenFormatterPlain, SelectionEndingOnASpacerHeadTakesTheWrappedWideCharacter) {
  Term term(5, 3);
  term.print(U"abcd\u4e16z");  // the wide character wraps, leaving a spacer head
  const PageList& pages = term.s().pages;
  const Selection sel = Selection::init(*pages.pin({point::Tag::active, 0, 0}),
                                        *pages.pin({point::Tag::active, 4, 0}));
  auto f = plain(term.t);
  f.content = FormatContent::of(sel);
  EXPECT_EQ(run(f), "abcd");
  f.options.unwrap = true;
  EXPECT_EQ(run(f), "abcd\u4e16");

  const Selection rect = Selection::init(*pages.pin({point::Tag::active, 1, 0}),
                                         *pages.pin({point::Tag::active, 2, 1}), true);
  f.content = FormatContent::of(rect);
  f.options.unwrap = false;
  // The rectangle's left edge on a spacer tail takes the whole wide character.
  EXPECT_EQ(run(f), "bc\n\u4e16z");
}

TEST(ScreenFormatterHtml, EscapingAndOneCoordinatePerByte) {
  Term term(10, 3);
  term.print(U"<&> \u00e9");
  auto f = plain(term.t);
  f.options.emit = Emit::html;
  EXPECT_EQ(run(f),
            "<div style=\"font-family: monospace; white-space: pre;\">&lt;&amp;&gt; &#233;</div>");
}

// --- terminal-wide state ---------------------------------------------------

TEST(TerminalFormatterVt, ModesThatDifferFromTheirResetValues) {
  Term term(10, 3);
  TerminalExtra e;
  e.modes = true;
  EXPECT_EQ(run(vt_only(term.t, e)), "");
  term.t.modes.set(modes::Mode::insert, true);
  term.t.modes.set(modes::Mode::bracketed_paste, true);
  EXPECT_EQ(run(vt_only(term.t, e)), "\x1b[4h\x1b[?2004h");
  term.t.modes.set(modes::Mode::wraparound, false);
  term.t.modes.set(modes::Mode::send_receive, false);
  EXPECT_EQ(run(vt_only(term.t, e)), "\x1b[4h\x1b[12l\x1b[?7l\x1b[?2004h");
}

TEST(TerminalFormatterVt, Tabstops) {
  Term term(20, 3);
  term.t.tabstops.clear_all();
  term.t.tabstops.set(8);
  term.t.tabstops.set(16);
  TerminalExtra e;
  e.tabstops = true;
  EXPECT_EQ(run(vt_only(term.t, e)), "\x1b[3g\x1b[9G\x1bH\x1b[17G\x1bH\x1b[H");
}

TEST(TerminalFormatterVt, CursorRelativeToTheOriginOnlyWhenModesAndMarginsAreWritten) {
  Term term(10, 8);
  term.t.modes.set(modes::Mode::origin, true);
  term.t.scrolling_region.top = 2;
  term.s().cursor_absolute(3, 5);
  TerminalExtra e = screen_only({.cursor = true});
  e.modes = true;
  e.scrolling_region = true;
  EXPECT_EQ(run(vt_only(term.t, e)), "\x1b[?6h\x1b[3;8r\x1b[4;4H");
  e.modes = false;
  EXPECT_EQ(run(vt_only(term.t, e)), "\x1b[3;8r\x1b[6;4H");
}

TEST(TerminalFormatterVt, PendingWrapIsRecreated) {
  const auto extra = screen_only({.cursor = true});
  {
    Term term(10, 3);
    term.s().cursor_absolute(9, 0);
    term.s().cursor.pending_wrap = true;
    EXPECT_EQ(run(vt_only(term.t, extra)), "\x1b[1;10H \x1b" "7\x1b[X\x1b" "8");
  }
  {
    Term term(10, 3);
    put_text(term.t, 5, 1, U"vwxyz");
    ASSERT_TRUE(term.s().cursor.pending_wrap);
    EXPECT_EQ(run(vt_only(term.t, extra)), "\x1b[2;10Hz");
  }
  {
    Term term(10, 3);
    put_text(term.t, 8, 0, U"\u4e16");
    ASSERT_TRUE(term.s().cursor.pending_wrap);
    EXPECT_EQ(run(vt_only(term.t, extra)), "\x1b[1;9H\u4e16");
  }
}

TEST(TerminalFormatterVt, ScreenExtras) {
  Term term(10, 3);
  const ScreenExtra all{false, true, true, true, true, true};
  EXPECT_EQ(run(vt_only(term.t, screen_only(all))), "\x1b[0m");

  term.s().cursor.style.flags = style::Style::kBold;
  term.s().cursor.protected_ = true;
  term.s().kitty_keyboard.flags[0] = 1;
  term.s().charset.configure(charsets::Slot::g1, charsets::Charset::dec_special);
  term.s().charset.configure(charsets::Slot::g2, charsets::Charset::british);
  term.s().charset.gl = charsets::Slot::g1;
  term.s().charset.gr = charsets::Slot::g3;
  ASSERT_TRUE(term.s().start_hyperlink("https://e.x/a", std::nullopt).has_value());
  EXPECT_EQ(run(vt_only(term.t, screen_only(all))),
            "\x1b[0m\x1b[1m\x1b]8;;https://e.x/a\x1b\\\x1b[1\"q\x1b[=1;1u\x1b)0\x1b*A\x0e\x1b|");

  ASSERT_TRUE(term.s().start_hyperlink("file:///tmp", "k1").has_value());
  term.s().charset.reset();
  term.s().charset.gl = charsets::Slot::g2;
  term.s().charset.gr = charsets::Slot::g1;
  EXPECT_EQ(run(vt_only(term.t, screen_only({.hyperlink = true, .charsets = true}))),
            "\x1b]8;id=k1;file:///tmp\x1b\\\x1bn\x1b~");
}

TEST(TerminalFormatterVt, MarginsModifyOtherKeysAndWorkingDirectory) {
  Term term(10, 8);
  TerminalExtra e;
  e.scrolling_region = true;
  e.modify_other_keys = true;
  e.pwd = true;
  EXPECT_EQ(run(vt_only(term.t, e)), "");
  term.t.scrolling_region = {1, 6, 2, 7};
  term.t.flags.modify_other_keys_2 = true;
  const std::string dir = "file://host/home/me";
  ASSERT_TRUE(term.t.set_pwd({reinterpret_cast<const std::uint8_t*>(dir.data()), dir.size()}));
  EXPECT_EQ(run(vt_only(term.t, e)),
            "\x1b[2;7r\x1b[3;8s\x1b[>4;2m\x1b]7;file://host/home/me\x1b\\");
}

TEST(TerminalFormatterVt, Palette) {
  Term term(10, 3);
  term.t.colors.palette.set(1, {0xab, 0x01, 0xff});
  TerminalExtra e;
  e.palette = true;
  const std::string vt = run(vt_only(term.t, e));
  EXPECT_TRUE(vt.starts_with("\x1b]4;0;rgb:")) << escape_bytes(vt);
  EXPECT_NE(vt.find("\x1b]4;1;rgb:ab/01/ff\x1b\\\x1b]4;2;rgb:"), std::string::npos);
  EXPECT_TRUE(vt.ends_with("\x1b]4;255;rgb:ee/ee/ee\x1b\\")) << escape_bytes(vt.substr(vt.size() - 30));

  auto html = vt_only(term.t, e);
  html.options.emit = Emit::html;
  const std::string h = run(html);
  EXPECT_TRUE(h.starts_with("<style>:root{--vt-palette-0: #")) << h.substr(0, 40);
  EXPECT_NE(h.find("--vt-palette-1: #ab01ff;--vt-palette-2: #"), std::string::npos);
  EXPECT_TRUE(h.ends_with("--vt-palette-255: #eeeeee;}</style>"));

  auto plain_form = vt_only(term.t, TerminalExtra::all());
  plain_form.options.emit = Emit::plain;
  EXPECT_EQ(run(plain_form), "");
}

TEST(TerminalFormatterVt, PinMapAnchorsExtrasAfterTheLastCell) {
  Term term(10, 3);
  put_text(term.t, 0, 1, U"ab");
  term.s().cursor_absolute(4, 2);
  auto f = vt_only(term.t, TerminalExtra::all());
  f.content = FormatContent::everything();
  Formatted out;
  run(f, &out);
  const std::size_t b = out.text.rfind("ab") + 1;
  ASSERT_NE(b, std::string::npos);
  EXPECT_EQ(out.map.at(b)->second, (point::Coordinate{1, 1}));
  // Bytes after the cells map to the last cell written; before them to (0, 0).
  EXPECT_EQ(out.map.at(out.text.size() - 1)->second, (point::Coordinate{1, 1}));
  EXPECT_EQ(out.map.at(0)->second, (point::Coordinate{0, 0}));
  EXPECT_EQ(out.map.at(0)->first, term.s().pages.pages.first);
}

TEST(TerminalFormatterVt, ExtrasWithoutCellsMapToTheFirstCell) {
  Term term(10, 3);
  term.s().cursor_absolute(4, 2);
  term.t.modes.set(modes::Mode::insert, true);
  Formatted out;
  run(vt_only(term.t, TerminalExtra::all()), &out);
  ASSERT_FALSE(out.text.empty());
  for (std::size_t i = 0; i < out.text.size(); i += 97) {
    EXPECT_EQ(out.map.at(i)->first, term.s().pages.pages.first);
    EXPECT_EQ(out.map.at(i)->second, (point::Coordinate{0, 0}));
  }
  EXPECT_FALSE(out.map.at(out.text.size()).has_value());
}

TEST(TerminalFormatterErrors, WriterFailureStopsTheCall) {
  Term term(10, 3);
  put_text(term.t, 0, 0, U"abc");
  TerminalFormatter f = plain(term.t);
  f.options.emit = Emit::vt;
  f.extra = TerminalExtra::all();
  for (std::size_t cap : {0, 5, 100, 4000}) {
    std::vector<char> storage(cap);
    lib::writer::Fixed w(storage);
    auto r = f.format(w);
    ASSERT_FALSE(r.has_value()) << cap;
    EXPECT_EQ(r.error(), Error::WriteFailed);
  }
}

TEST(TerminalExtra, PackedBits) {
  TerminalExtra e;
  e.palette = true;
  e.screen.cursor = true;
  e.screen.charsets = true;
  EXPECT_EQ(e.packed(), 0b1000'0100'0001);
  EXPECT_EQ(TerminalExtra::from_packed(0xFFF).packed(), TerminalExtra::all().packed());
  EXPECT_EQ(TerminalExtra::from_packed(e.packed()).packed(), e.packed());
}

}  // namespace
}  // namespace vorlen::terminal::formatter
