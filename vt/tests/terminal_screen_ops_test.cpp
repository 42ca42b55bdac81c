// Cursor saving, screen switching, title and working folder, prompt marks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib/allocator.hpp"
#include "support/screen_dump.hpp"
#include "terminal_grid_fixture.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

using test::dump_screen;
using Kind = Terminal::ScreenModeKind;
using Key = terminal::ScreenSet::Key;
namespace sp = osc::parsers::semantic_prompt;

struct Term {
  Terminal t;
  explicit Term(std::uint16_t cols = 8, std::uint16_t rows = 4) {
    terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    EXPECT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), o).has_value());
  }
  Screen& s() { return t.screen(); }
  void put(std::uint16_t x, std::uint16_t y, std::u32string_view text) {
    test::put_text(t, x, y, text);
  }
  std::string dump() { return dump_screen(s()); }
  void mark(sp::Action a, std::string_view options = {}) {
    ASSERT_TRUE(t.semantic_prompt(sp::Command{a, options}));
  }
};

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TerminalCursorSave, RestoreWithoutSaveGivesDefaults) {
  Term t;
  t.s().cursor_absolute(5, 2);
  t.s().cursor.style.flags |= style::Style::kBold;
  ASSERT_TRUE(t.s().manual_style_update());
  t.s().cursor.protected_ = true;
  t.s().charset.configure(charsets::Slot::g0, charsets::Charset::dec_special);
  t.s().charset.gl = charsets::Slot::g1;
  t.t.modes.set(modes::Mode::origin, true);

  t.t.restore_cursor();
  EXPECT_EQ(t.dump(), "@0,0");
  EXPECT_TRUE(t.s().cursor.style.is_default());
  EXPECT_EQ(t.s().cursor.style_id, style::kDefaultId);
  EXPECT_FALSE(t.s().cursor.protected_);
  EXPECT_EQ(t.s().charset.charset(charsets::Slot::g0), charsets::Charset::utf8);
  EXPECT_EQ(t.s().charset.gl, charsets::Slot::g0);
  EXPECT_EQ(t.s().charset.gr, charsets::Slot::g2);
  EXPECT_FALSE(t.t.modes.get(modes::Mode::origin));
}

TEST(TerminalCursorSave, SaveAndRestoreRoundTrip) {
  Term t;
  t.put(0, 1, U"ABCDEFGH");  // pending wrap at (7,1)
  t.s().cursor.protected_ = true;
  t.t.modes.set(modes::Mode::origin, true);
  t.s().charset.gl = charsets::Slot::g1;
  t.t.save_cursor();

  t.s().cursor_absolute(0, 3);
  t.s().cursor.protected_ = false;
  t.t.modes.set(modes::Mode::origin, false);
  t.s().charset.gl = charsets::Slot::g0;
  t.t.restore_cursor();

  EXPECT_EQ(test::cursor_text(t.s()), "@7,1 wrap");
  EXPECT_TRUE(t.s().cursor.protected_);
  EXPECT_TRUE(t.t.modes.get(modes::Mode::origin));
  EXPECT_EQ(t.s().charset.gl, charsets::Slot::g1);
}

TEST(TerminalCursorSave, SavedPositionOutsideTheScreenIsClamped) {
  Term t(8, 4);
  t.s().saved_cursor = screen::SavedCursor{.x = 50, .y = 9};
  t.t.restore_cursor();
  EXPECT_EQ(test::cursor_text(t.s()), "@7,3");
}

TEST(TerminalScreenSwitch, Mode1049RestoresThePrimaryExactly) {
  Term t;
  t.put(0, 0, U"prompt");
  t.put(0, 1, U"$ vi");
  const std::string before = t.dump();
  t.s().cursor.style.flags |= style::Style::kItalic;

  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, true));
  EXPECT_EQ(t.t.screens.active_key, Key::alternate);
  EXPECT_EQ(t.dump(), "@4,1");
  EXPECT_TRUE(t.s().cursor.style.flags & style::Style::kItalic);  // the pen travels
  t.put(0, 0, U"editor");
  t.put(0, 3, U"~");

  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, false));
  EXPECT_EQ(t.t.screens.active_key, Key::primary);
  EXPECT_EQ(t.dump(), before);

  // The alternate screen is empty the next time.
  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, true));
  EXPECT_EQ(t.dump(), "@4,1");
}

TEST(TerminalScreenSwitch, RepeatedRequestsAndErasure) {
  {  // 1049 set while on the alternate screen only clears it.
    Term t;
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, true));
    t.put(0, 0, U"x");
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, true));
    EXPECT_EQ(t.t.screens.active_key, Key::alternate);
    EXPECT_EQ(t.dump(), "@1,0");
  }
  {  // 1049 reset on the primary only restores the cursor.
    Term t;
    t.put(0, 0, U"keep");
    t.s().cursor_absolute(2, 2);
    t.t.save_cursor();
    t.s().cursor_absolute(6, 3);
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1049, false));
    EXPECT_EQ(t.dump(), "keep\n@2,2");
  }
  {  // 1047 reset erases the alternate screen before leaving; 47 does not.
    Term t;
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1047, true));
    t.put(0, 0, U"gone");
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_1047, false));
    EXPECT_EQ(test::dump_rows(t.t.screens.alternate()->pages, point::Tag::active)[0], "");

    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, true));
    t.put(0, 0, U"stays");
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, false));
    EXPECT_EQ(test::dump_rows(t.t.screens.alternate()->pages, point::Tag::active)[0], "stays");
    ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, true));
    EXPECT_EQ(t.dump(), "stays\n@5,0");
  }
}

TEST(TerminalScreenSwitch, CarriesCharsetsAndPenButNotTheLinkOrTargetSelection) {
  Term t;
  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, true));
  Screen* alt = &t.s();
  alt->selection = Selection::init(*alt->pages.pin({point::Tag::active, 0, 0}),
                                   *alt->pages.pin({point::Tag::active, 3, 0}), false);
  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, false));

  t.s().charset.configure(charsets::Slot::g0, charsets::Charset::dec_special);
  ASSERT_TRUE(t.s().start_hyperlink("https://example.com", std::nullopt));
  t.s().cursor.style.flags |= style::Style::kBold;
  ASSERT_TRUE(t.s().manual_style_update());

  ASSERT_TRUE(t.t.switch_screen_mode(Kind::mode_47, true));
  EXPECT_EQ(&t.s(), alt);
  EXPECT_EQ(t.s().charset.charset(charsets::Slot::g0), charsets::Charset::dec_special);
  EXPECT_TRUE(t.s().cursor.style.flags & style::Style::kBold);
  EXPECT_NE(t.s().cursor.style_id, style::kDefaultId);
  EXPECT_EQ(t.s().cursor.hyperlink_id, 0u);
  EXPECT_FALSE(t.s().selection.has_value());
  EXPECT_TRUE(t.s().dirty.selection);
  EXPECT_EQ(t.t.screens.primary().cursor.hyperlink_id, 0u);  // ended on leaving
}

TEST(TerminalText, TitleAndWorkingFolderStorage) {
  Term t;
  ASSERT_TRUE(t.t.set_title(bytes("hello")));
  ASSERT_EQ(t.t.title.size(), 6u);
  EXPECT_EQ(std::string(t.t.title.begin(), t.t.title.end()), std::string("hello\0", 6));
  ASSERT_TRUE(t.t.set_title(bytes("")));
  EXPECT_EQ(t.t.title.size(), 0u);

  ASSERT_TRUE(t.t.set_pwd(bytes("/home/ünï")));
  EXPECT_EQ(t.t.pwd.size(), std::string_view("/home/ünï").size() + 1);
  EXPECT_EQ(t.t.pwd.back(), 0);
  const std::string big(1000, 'x');
  ASSERT_TRUE(t.t.set_pwd(bytes(big)));
  EXPECT_EQ(t.t.pwd.size(), 1001u);
  EXPECT_GE(t.t.pwd.capacity(), 1001u + 1001u / 2 + 128);
}

TEST(TerminalPrompt, MarksSetZonesAndRowKinds) {
  Term t;
  t.mark(sp::Action::A);
  EXPECT_TRUE(t.s().prompt_click.prompt_seen);
  EXPECT_EQ(t.s().cursor.semantic_content, page::SemanticContent::prompt);
  EXPECT_EQ(t.s().cursor.page_row->prompt(), page::SemanticPrompt::prompt);
  t.put(0, 0, U"$ ");
  t.mark(sp::Action::B);
  EXPECT_EQ(t.s().cursor.semantic_content, page::SemanticContent::input);
  EXPECT_FALSE(t.s().cursor.single_line_input);
  t.mark(sp::Action::I);
  EXPECT_TRUE(t.s().cursor.single_line_input);
  t.mark(sp::Action::C);
  EXPECT_EQ(t.s().cursor.semantic_content, page::SemanticContent::output);
  EXPECT_FALSE(t.s().cursor.single_line_input);
  EXPECT_EQ(t.s().cursor.page_row->prompt(), page::SemanticPrompt::prompt);  // not column 0
  t.mark(sp::Action::D);
  EXPECT_EQ(t.s().cursor.semantic_content, page::SemanticContent::output);

  // k=c and k=s mark continuation rows; P marks without a fresh line.
  t.s().cursor_absolute(3, 2);
  t.mark(sp::Action::P, "k=s");
  EXPECT_EQ(t.s().cursor.page_row->prompt(), page::SemanticPrompt::prompt_continuation);
  EXPECT_EQ(test::cursor_text(t.s()), "@3,2");

  // C at column 0 of a prompt row clears the mark.
  t.s().cursor_absolute(0, 2);
  t.mark(sp::Action::C);
  EXPECT_EQ(t.s().cursor.page_row->prompt(), page::SemanticPrompt::none);
}

TEST(TerminalPrompt, FreshLine) {
  {  // At the left margin: nothing.
    Term t;
    t.s().cursor_absolute(0, 1);
    t.mark(sp::Action::L);
    EXPECT_EQ(t.dump(), "@0,1");
  }
  {  // Elsewhere: the start of the next line, scrolling at the bottom.
    Term t;
    t.put(0, 3, U"out");
    t.mark(sp::Action::A, "k=c");
    EXPECT_EQ(t.dump(), "\n\nout\n@0,3");
    EXPECT_EQ(t.s().cursor.page_row->prompt(), page::SemanticPrompt::prompt_continuation);
  }
  {  // A pending wrap is cleared first.
    Term t;
    t.put(0, 0, U"ABCDEFGH");
    t.mark(sp::Action::N);
    EXPECT_EQ(t.dump(), "ABCDEFGH\n@0,1");
  }
}

TEST(TerminalPrompt, Options) {
  struct Case {
    const char* options;
    ShellRedrawsPrompt redraw;
    screen::PromptState::Click click;
    std::uint8_t value;
  };
  using C = screen::PromptState::Click;
  const Case cases[] = {
      {"", ShellRedrawsPrompt::full, C::none, 0},
      {"redraw=last", ShellRedrawsPrompt::last_line, C::none, 0},
      {"redraw=0", ShellRedrawsPrompt::none, C::none, 0},
      {"redraw=0;redraw=last", ShellRedrawsPrompt::none, C::none, 0},
      {"redraw=maybe", ShellRedrawsPrompt::full, C::none, 0},
      // The first redraw item decides, even with a value that means nothing.
      {"redraw=maybe;redraw=last", ShellRedrawsPrompt::full, C::none, 0},
      {"click_events=2;cl=m", ShellRedrawsPrompt::full, C::click_events, 1},
      {"click_events=1", ShellRedrawsPrompt::full, C::click_events, 0},
      {"click_events=3;cl=v", ShellRedrawsPrompt::full, C::cl, 2},
      {"cl=line;redraw=last", ShellRedrawsPrompt::last_line, C::cl, 0},
      {"cl=w", ShellRedrawsPrompt::full, C::cl, 3},
      {"cl=x", ShellRedrawsPrompt::full, C::none, 0},
      {"xcl=m", ShellRedrawsPrompt::full, C::none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    for (sp::Action a : {sp::Action::A, sp::Action::N}) {
      Term t;
      t.mark(a, c.options);
      EXPECT_EQ(t.t.flags.shell_redraws_prompt, c.redraw);
      EXPECT_EQ(t.s().prompt_click.click, c.click);
      EXPECT_EQ(t.s().prompt_click.value, c.value);
      EXPECT_TRUE(t.s().prompt_click.prompt_seen);
    }
  }
  // P reads only k.
  Term t;
  t.mark(sp::Action::P, "redraw=last;cl=m");
  EXPECT_EQ(t.t.flags.shell_redraws_prompt, ShellRedrawsPrompt::full);
  EXPECT_EQ(t.s().prompt_click.click, C::none);
}

}  // namespace
}  // namespace vorlen::terminal
