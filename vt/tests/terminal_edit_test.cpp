// Editing, erasing and scrolling on a terminal: tables of operations and the
// grids they leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/allocator.hpp"
#include "log_capture.hpp"
#include "support/screen_dump.hpp"
#include "terminal_grid_fixture.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

using test::dump_history;
using test::dump_screen;
using ED = Terminal::EraseDisplay;
using EL = Terminal::EraseLine;

struct Term {
  Terminal t;
  explicit Term(std::uint16_t cols = 6, std::uint16_t rows = 4,
                std::optional<std::uint64_t> scrollback = std::nullopt) {
    terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback_bytes = scrollback;
    EXPECT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), o).has_value());
  }
  Screen& s() { return t.screen(); }
  void put(std::uint16_t x, std::uint16_t y, std::u32string_view text) {
    test::put_text(t, x, y, text);
  }
  void fill() {
    put(0, 0, U"ABCDEF");
    put(0, 1, U"GHIJKL");
    put(0, 2, U"MNOPQR");
    put(0, 3, U"STUVWX");
  }
  std::string dump() { return dump_screen(s()); }
};

struct EditCase {
  const char* name;
  terminal::ScrollingRegion region;  // bottom 3 / right 5 is the whole screen
  std::uint16_t x, y;
  std::function<void(Terminal&)> op;
  std::string want;
};

TEST(TerminalEdit, OperationsOnAFilledScreen) {
  const terminal::ScrollingRegion full{0, 3, 0, 5};
  const std::vector<EditCase> cases = {
      {"ICH 2", full, 1, 0, [](Terminal& t) { t.insert_blanks(2); },
       "A  BCD\nGHIJKL\nMNOPQR\nSTUVWX\n@1,0"},
      {"ICH past the margin blanks the rest", full, 4, 0, [](Terminal& t) { t.insert_blanks(9); },
       "ABCD\nGHIJKL\nMNOPQR\nSTUVWX\n@4,0"},
      {"ICH inside left/right margins", {0, 3, 1, 4}, 2, 0,
       [](Terminal& t) { t.insert_blanks(1); }, "AB CDF\nGHIJKL\nMNOPQR\nSTUVWX\n@2,0"},
      {"ICH right of the right margin does nothing", {0, 3, 1, 4}, 5, 0,
       [](Terminal& t) { t.insert_blanks(1); }, "ABCDEF\nGHIJKL\nMNOPQR\nSTUVWX\n@5,0"},
      {"IL 1", full, 3, 1, [](Terminal& t) { t.insert_lines(1); },
       "ABCDEF\n\nGHIJKL\nMNOPQR\n@0,1"},
      {"IL more than the rows below", full, 2, 2, [](Terminal& t) { t.insert_lines(9); },
       "ABCDEF\nGHIJKL\n@0,2"},
      {"IL 0 does nothing", full, 2, 2, [](Terminal& t) { t.insert_lines(0); },
       "ABCDEF\nGHIJKL\nMNOPQR\nSTUVWX\n@2,2"},
      {"IL inside top/bottom margins", {1, 2, 0, 5}, 0, 1,
       [](Terminal& t) { t.insert_lines(1); }, "ABCDEF\n\nGHIJKL\nSTUVWX\n@0,1"},
      {"IL below the region does nothing", {1, 2, 0, 5}, 0, 3,
       [](Terminal& t) { t.insert_lines(1); }, "ABCDEF\nGHIJKL\nMNOPQR\nSTUVWX\n@0,3"},
      {"IL inside left/right margins", {0, 3, 1, 3}, 2, 1,
       [](Terminal& t) { t.insert_lines(1); }, "ABCDEF\nG   KL\nMHIJQR\nSNOPWX\n@1,1"},
      {"DL 1", full, 4, 1, [](Terminal& t) { t.delete_lines(1); },
       "ABCDEF\nMNOPQR\nSTUVWX\n@0,1"},
      {"DL inside left/right margins", {0, 3, 1, 3}, 2, 1,
       [](Terminal& t) { t.delete_lines(1); }, "ABCDEF\nGNOPKL\nMTUVQR\nS   WX\n@1,1"},
      {"DL inside top/bottom margins", {0, 2, 0, 5}, 0, 0,
       [](Terminal& t) { t.delete_lines(2); }, "MNOPQR\n\n\nSTUVWX\n@0,0"},
      {"SU in a region", {1, 2, 0, 5}, 3, 3,
       [](Terminal& t) { ASSERT_TRUE(t.scroll_up(1)); }, "ABCDEF\nMNOPQR\n\nSTUVWX\n@3,3"},
      {"SU in a region with side margins", {0, 3, 2, 3}, 5, 0,
       [](Terminal& t) { ASSERT_TRUE(t.scroll_up(1)); }, "ABIJEF\nGHOPKL\nMNUVQR\nST  WX\n@5,0"},
      {"IND at the bottom of a region with side margins", {0, 3, 2, 3}, 2, 3,
       [](Terminal& t) { ASSERT_TRUE(t.index()); }, "ABIJEF\nGHOPKL\nMNUVQR\nST  WX\n@2,3"},
      {"IND at the bottom of a full-width region", {1, 2, 0, 5}, 0, 2,
       [](Terminal& t) { ASSERT_TRUE(t.index()); }, "ABCDEF\nMNOPQR\n\nSTUVWX\n@0,2"},
      {"SD", full, 4, 2, [](Terminal& t) { t.scroll_down(1); },
       "\nABCDEF\nGHIJKL\nMNOPQR\n@4,2"},
      {"SD in a region", {1, 3, 0, 5}, 4, 0, [](Terminal& t) { t.scroll_down(2); },
       "ABCDEF\n\n\nGHIJKL\n@4,0"},
      {"EL right", full, 2, 1, [](Terminal& t) { t.erase_line(EL::right, false); },
       "ABCDEF\nGH\nMNOPQR\nSTUVWX\n@2,1"},
      {"EL left", full, 2, 1, [](Terminal& t) { t.erase_line(EL::left, false); },
       "ABCDEF\n   JKL\nMNOPQR\nSTUVWX\n@2,1"},
      {"EL complete", full, 2, 1, [](Terminal& t) { t.erase_line(EL::complete, false); },
       "ABCDEF\n\nMNOPQR\nSTUVWX\n@2,1"},
      {"ED below", full, 2, 1, [](Terminal& t) { t.erase_display(ED::below, false); },
       "ABCDEF\nGH\n@2,1"},
      {"ED with an unknown mode acts as below", full, 2, 1,
       [](Terminal& t) { t.erase_display(static_cast<ED>(7), false); }, "ABCDEF\nGH\n@2,1"},
      {"ED above", full, 2, 1, [](Terminal& t) { t.erase_display(ED::above, false); },
       "\n   JKL\nMNOPQR\nSTUVWX\n@2,1"},
      {"ED complete", full, 2, 1, [](Terminal& t) { t.erase_display(ED::complete, false); },
       "@2,1"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Term t;
    t.fill();
    t.t.scrolling_region = c.region;
    t.s().cursor_absolute(c.x, c.y);
    t.s().cursor.pending_wrap = false;
    c.op(t.t);
    EXPECT_EQ(t.dump(), c.want);
  }
}

TEST(TerminalEdit, PendingWrapAcrossOperations) {
  // ICH and IL/DL clear a pending wrap; SU and SD keep it.
  for (bool scroll : {false, true}) {
    Term t;
    t.fill();
    t.put(0, 1, U"GHIJKL");  // leaves a pending wrap at the end of row 1
    ASSERT_TRUE(t.s().cursor.pending_wrap);
    if (scroll) {
      ASSERT_TRUE(t.t.scroll_up(1));
      t.t.scroll_down(1);
      EXPECT_TRUE(t.s().cursor.pending_wrap);
      EXPECT_EQ(t.s().cursor.x, 5);
      EXPECT_EQ(t.s().cursor.y, 1);
    } else {
      t.t.insert_blanks(1);
      EXPECT_FALSE(t.s().cursor.pending_wrap);
    }
  }
}

TEST(TerminalEdit, WideCharactersAtTheEdges) {
  {  // ICH on the right half blanks the whole character first.
    Term t;
    t.put(0, 0, U"A漢B");
    t.s().cursor_absolute(2, 0);
    t.t.insert_blanks(1);
    EXPECT_EQ(t.dump(), "A   B\n@2,0");
  }
  {  // ICH that would push a wide character over the right margin blanks it.
    Term t;
    t.put(0, 0, U"ABCD漢");
    t.s().cursor_absolute(0, 0);
    t.t.insert_blanks(1);
    EXPECT_EQ(t.dump(), " ABCD\n@0,0");
    EXPECT_EQ(t.s().pages.get_cell(point::Point{point::Tag::active, 5, 0})->cell->wide(),
              page::Wide::narrow);
  }
  {  // EL left on a wide character clears its right half too.
    Term t;
    t.put(0, 0, U"A漢BC");
    t.s().cursor_absolute(1, 0);
    t.t.erase_line(EL::left, false);
    EXPECT_EQ(t.dump(), "   BC\n@1,0");
  }
  {  // EL right from the right half clears the whole character.
    Term t;
    t.put(0, 0, U"A漢BC");
    t.s().cursor_absolute(2, 0);
    t.t.erase_line(EL::right, false);
    EXPECT_EQ(t.dump(), "A\n@2,0");
  }
}

TEST(TerminalEdit, ProtectionModes) {
  struct Case {
    const char* name;
    screen::ProtectedMode mode;
    bool selective;
    std::function<void(Terminal&)> op;
    std::string want;
  };
  const auto el = [](bool sel) { return [sel](Terminal& t) { t.erase_line(EL::complete, sel); }; };
  const auto ed = [](bool sel) {
    return [sel](Terminal& t) { t.erase_display(ED::complete, sel); };
  };
  const std::vector<Case> cases = {
      {"EL, DEC, plain", screen::ProtectedMode::dec, false, el(false), "ABCDEF\n@0,1"},
      {"DECSEL, DEC", screen::ProtectedMode::dec, true, el(true), "ABCDEF\n  IJ\n@0,1"},
      {"EL, ISO", screen::ProtectedMode::iso, false, el(false), "ABCDEF\n  IJ\n@0,1"},
      {"ED, off", screen::ProtectedMode::off, false, ed(false), "@0,1"},
      {"DECSED, DEC", screen::ProtectedMode::dec, true, ed(true), "  CD\n  IJ\n@0,1"},
      {"ED, ISO", screen::ProtectedMode::iso, false, ed(false), "  CD\n  IJ\n@0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Term t;
    for (std::uint16_t y = 0; y < 2; ++y) {
      const char32_t* text[] = {U"ABCDEF", U"GHIJKL"};
      const std::u32string_view row = text[y];
      t.put(0, y, row.substr(0, 2));
      t.s().cursor.protected_ = true;
      t.put(2, y, row.substr(2, 2));
      t.s().cursor.protected_ = false;
      t.put(4, y, row.substr(4, 2));
    }
    t.s().protected_mode = c.mode;
    t.s().cursor_absolute(0, 1);
    c.op(t.t);
    EXPECT_EQ(t.dump(), c.want);
  }
}

TEST(TerminalEdit, ScrollUpWithAndWithoutHistory) {
  {  // Primary: the top lines go into history.
    Term t;
    t.fill();
    t.s().cursor_absolute(1, 1);
    t.s().cursor.pending_wrap = false;
    ASSERT_TRUE(t.t.scroll_up(2));
    EXPECT_EQ(t.dump(), "MNOPQR\nSTUVWX\n@1,1");
    EXPECT_EQ(dump_history(t.s()), "ABCDEF\nGHIJKL");
  }
  {  // Alternate screen: no history, the region rotates.
    Term t;
    ASSERT_TRUE(t.t.switch_screen_mode(Terminal::ScreenModeKind::mode_1047, true));
    t.fill();
    ASSERT_TRUE(t.t.scroll_up(1));
    EXPECT_EQ(t.dump(), "GHIJKL\nMNOPQR\nSTUVWX\n@5,3 wrap");
    EXPECT_EQ(dump_history(t.s()), "");
  }
}

TEST(TerminalEdit, EraseDisplayHistoryAndPrompts) {
  {  // ED 3 erases the history only.
    Term t;
    t.fill();
    ASSERT_TRUE(t.t.scroll_up(2));
    t.t.erase_display(ED::scrollback, false);
    EXPECT_EQ(dump_history(t.s()), "");
    EXPECT_EQ(t.dump(), "MNOPQR\nSTUVWX\n@5,3 wrap");
  }
  {  // ED 2 with a prompt as the last non-blank row keeps it in history.
    Term t;
    t.put(0, 0, U"out");
    t.put(0, 1, U"$ ls");
    t.s().cursor.page_row->set_prompt(page::SemanticPrompt::prompt);
    t.t.erase_display(ED::complete, false);
    EXPECT_EQ(test::dump_rows(t.s().pages, point::Tag::active),
              std::vector<std::string>(4, ""));
    EXPECT_EQ(dump_history(t.s()), "out\n$ ls");
    EXPECT_TRUE(t.t.flags.dirty.clear);
  }
  {  // Not when text follows the prompt row.
    Term t;
    t.put(0, 0, U"$ ls");
    t.s().cursor.page_row->set_prompt(page::SemanticPrompt::prompt);
    t.put(0, 1, U"out");
    t.t.erase_display(ED::complete, false);
    EXPECT_EQ(dump_history(t.s()), "");
  }
  {  // Never on the alternate screen.
    Term t;
    ASSERT_TRUE(t.t.switch_screen_mode(Terminal::ScreenModeKind::mode_47, true));
    t.put(0, 0, U"$ ls");
    t.s().cursor.page_row->set_prompt(page::SemanticPrompt::prompt);
    t.t.erase_display(ED::complete, false);
    EXPECT_EQ(t.dump(), "@4,0");
    EXPECT_EQ(dump_history(t.s()), "");
  }
  {  // ED 22 pushes the content into history.
    Term t;
    t.put(0, 0, U"keep");
    t.t.erase_display(ED::scroll_complete, false);
    EXPECT_EQ(dump_history(t.s()), "keep");
    EXPECT_FALSE(t.s().cursor.pending_wrap);
  }
}

TEST(TerminalEdit, UnknownEraseLineModeLogsAndKeepsTheRow) {
  test::LogCapture logs;
  Term t;
  t.put(0, 0, U"ABC");
  t.s().cursor_absolute(1, 0);
  t.t.erase_line(static_cast<EL>(3), false);
  EXPECT_EQ(t.dump(), "ABC\n@1,0");
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].scope, "terminal");
  EXPECT_EQ(logs.lines[0].message, "unimplemented erase line mode: 3");
}

}  // namespace
}  // namespace vorlen::terminal
