// Modes, mode reports, SGR, protection, soft reset and the colour sequences,
// driven through the terminal's stream.
#include <gtest/gtest.h>

#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.hpp"
#include "screen_fixture.hpp"
#include "support/screen_dump.hpp"
#include "support/vt_driver.hpp"
#include "terminal/stream_terminal.hpp"

namespace {

using namespace vorlen;
using namespace vorlen::terminal;
using stream_terminal::Handler;
using modes::Mode;
using test::escape_bytes;
using test::LogCapture;
namespace tt = vorlen::terminal::terminal;
using ScreenKey = tt::ScreenSet::Key;

// A terminal with its stream; the host records replies and render holds.
template <stream::Answers A = stream::Answers::app>
struct Term {
  explicit Term(std::uint16_t cols = 20, std::uint16_t rows = 5,
                std::optional<lib::allocator::Allocator> page_alloc = std::nullopt) {
    tt::Options o;
    o.page_alloc = page_alloc;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback_bytes = 10'000;
    ok = t.init(nullptr, lib::allocator::c_allocator(), o).has_value();
    auto& fx = s.handler.effects;
    fx.ctx = this;
    fx.write_pty = [](void* c, std::span<const std::uint8_t> b) {
      auto* self = static_cast<Term*>(c);
      self->writes.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
    };
    fx.render_hold = [](void* c, bool hold) { static_cast<Term*>(c)->holds.push_back(hold); };
  }

  void write(std::string_view bytes) { s.write(bytes); }
  std::string replies() const {
    std::string out;
    for (const auto& w : writes) out += w;
    return out;
  }
  const style::Style& pen() const { return t.screen().cursor.style; }
  std::string screen() const { return test::dump_screen(t.screen()); }

  Terminal t;
  stream::Stream<Handler, A> s{std::pmr::get_default_resource(), &t, A};
  bool ok = false;
  std::vector<std::string> writes;
  std::vector<bool> holds;
};

bool logged(const LogCapture& log, std::string_view message) {
  for (const auto& l : log.lines)
    if (l.message == message) return true;
  return false;
}

// --- Mode reports --------------------------------------------------------------

TEST(ModeReport, Replies) {
  struct Case {
    std::string_view bytes;
    std::string_view reply;
  };
  const Case cases[] = {
      {"\x1b[?25$p", "\x1b[?25;1$y"},
      {"\x1b[4$p", "\x1b[4;2$y"},
      {"\x1b[?117$p", "\x1b[?117;4$y"},   // permanently reset
      {"\x1b[1$p", "\x1b[1;4$y"},
      {"\x1b[13$p", "\x1b[13;4$y"},
      {"\x1b[3$p", "\x1b[3;0$y"},
      {"\x1b[25$p", "\x1b[25;0$y"},      // ANSI 25 is not a mode
      {"\x1b[?40000$p", "\x1b[?40000;0$y"},
      {"\x1b[?5522$p", "\x1b[?5522;0$y"},  // no clipboard reader
      {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"\x1b[?25l\x1b[?25$p", "\x1b[?25;2$y"},
      {"\x1b[20h\x1b[20$p", "\x1b[20;1$y"},
      // One alternate screen behind 47, 1047 and 1049: leaving it by any of
      // them resets all three.
      {"\x1b[?1047h\x1b[?1047$p", "\x1b[?1047;1$y"},
      {"\x1b[?1047h\x1b[?1049l\x1b[?1047$p", "\x1b[?1047;2$y"},
      {"\x1b[?1049h\x1b[?47h\x1b[?1047l\x1b[?47$p", "\x1b[?47;2$y"},
      {"\x1b[?1049h\x1b[?47h\x1b[?1047l\x1b[?1049$p", "\x1b[?1049;2$y"},
      {"\x1b[?1049h\x1b[?47h\x1b[?1049$p", "\x1b[?1049;1$y"},
      {"\x1b[?25;1$p", ""},  // exactly one parameter
      {"\x1b[?$p", ""},
  };
  for (const Case& c : cases) {
    Term term;
    ASSERT_TRUE(term.ok);
    term.write(c.bytes);
    EXPECT_EQ(escape_bytes(term.replies()), escape_bytes(c.reply)) << escape_bytes(c.bytes);
    EXPECT_LE(term.writes.size(), 1u);
  }
}

TEST(ModeReport, KittyClipboardNeedsAClipboardReader) {
  Term term;
  term.s.handler.effects.clipboard_read = [](void*, const stream_terminal::ClipboardReadRequest&) {};
  term.write("\x1b[?5522$p");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b[?5522;2$y"));
}

TEST(ModeReport, CoreAnswersPermanentlyResetAnsiModesAsUnknown) {
  Term<stream::Answers::core> term;
  term.write("\x1b[1$p\x1b[19$p\x1b[?117$p");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b[1;0$y\x1b[19;0$y\x1b[?117;4$y"));
}

// --- Setting modes -------------------------------------------------------------

TEST(ModeSet, UnknownModeIsSkippedAndLoggedOnce) {
  LogCapture log;
  Term term;
  term.write("\x1b[?25l");
  term.write("\x1b[?25;9999;1049h");
  EXPECT_TRUE(term.t.modes.get(Mode::cursor_visible));
  EXPECT_EQ(term.t.screens.active_key, ScreenKey::alternate);
  EXPECT_TRUE(logged(log, "unimplemented mode: 9999"));
  log.lines.clear();
  term.write("\x1b[?9999l\x1b[9999h");
  EXPECT_FALSE(logged(log, "unimplemented mode: 9999"));
}

TEST(ModeSet, FailedScreenSwitchIsAnActionError) {
  test::FailingPageAllocator pages;
  LogCapture log;
  Term term(20, 5, pages.allocator());
  pages.fail = true;
  term.write("ab\x1b[?1049;2004h");
  pages.fail = false;
  EXPECT_TRUE(term.s.action_error);
  EXPECT_TRUE(logged(log, "error handling VT action action=set_mode err=error.OutOfMemory"));
  EXPECT_EQ(term.t.screens.active_key, ScreenKey::primary);
  // The bit stays stored and the rest of the sequence still applies.
  EXPECT_TRUE(term.t.modes.get(Mode::alt_screen_save_cursor_clear_enter));
  EXPECT_TRUE(term.t.modes.get(Mode::bracketed_paste));
  EXPECT_EQ(term.screen(), "ab\n@2,0");
}

TEST(ModeSet, AlternateScreenRoundTrips) {
  Term term;
  term.write("abc\x1b[?1049hxy");
  EXPECT_EQ(term.t.screens.active_key, ScreenKey::alternate);
  EXPECT_EQ(term.screen(), "   xy\n@5,0");
  term.write("\x1b[?1049l");
  EXPECT_EQ(term.t.screens.active_key, ScreenKey::primary);
  EXPECT_EQ(term.screen(), "abc\n@3,0");
  // The alternate screen starts empty again.
  term.write("\x1b[?1049h");
  EXPECT_EQ(term.screen(), "@3,0");
}

TEST(ModeSet, RestoringAlternateScreenSwitchesBack) {
  Term term;
  term.write("ab\x1b[?1049s\x1b[?1049hxyz\x1b[?1049r");
  EXPECT_EQ(term.t.screens.active_key, ScreenKey::primary);
  EXPECT_FALSE(term.t.modes.get(Mode::alt_screen_save_cursor_clear_enter));
  EXPECT_EQ(term.screen(), "ab\n@2,0");
}

TEST(ModeSet, SynchronizedOutputHoldsRenderingOnlyOnChange) {
  Term term;
  term.write("\x1b[?2026h\x1b[?2026h\x1b[?2026l\x1b[?2026l");
  EXPECT_EQ(term.holds, (std::vector<bool>{true, false}));
  // Restore applies the saved (reset) value with the same rule.
  term.holds.clear();
  term.write("\x1b[?2026s\x1b[?2026h\x1b[?2026r\x1b[?2026r");
  EXPECT_EQ(term.holds, (std::vector<bool>{true, false}));
}

TEST(ModeSet, MouseTrackingAndFormat) {
  struct Case {
    std::string_view bytes;
    MouseEvent event;
    MouseFormat format;
  };
  const Case cases[] = {
      {"\x1b[?9h", MouseEvent::x10, MouseFormat::x10},
      {"\x1b[?1000h", MouseEvent::normal, MouseFormat::x10},
      {"\x1b[?1002h", MouseEvent::button, MouseFormat::x10},
      {"\x1b[?1003h", MouseEvent::any, MouseFormat::x10},
      // Resetting any tracking mode stops tracking.
      {"\x1b[?1003h\x1b[?1000l", MouseEvent::none, MouseFormat::x10},
      {"\x1b[?1005h", MouseEvent::none, MouseFormat::utf8},
      {"\x1b[?1000;1006h", MouseEvent::normal, MouseFormat::sgr},
      {"\x1b[?1015h", MouseEvent::none, MouseFormat::urxvt},
      {"\x1b[?1006h\x1b[?1016h", MouseEvent::none, MouseFormat::sgr_pixels},
      {"\x1b[?1006h\x1b[?1005l", MouseEvent::none, MouseFormat::x10},
  };
  for (const Case& c : cases) {
    Term term;
    term.write(c.bytes);
    EXPECT_EQ(term.t.flags.mouse_event, c.event) << escape_bytes(c.bytes);
    EXPECT_EQ(term.t.flags.mouse_format, c.format) << escape_bytes(c.bytes);
  }
  Term term;
  term.write("\x1b[?1003h\x1b[?1000l");
  EXPECT_TRUE(term.t.modes.get(Mode::mouse_event_any));
  EXPECT_FALSE(term.t.modes.get(Mode::mouse_event_normal));
}

TEST(ModeSet, ColumnModeNeedsMode40) {
  Term term;
  term.write("abc\x1b[?3h");
  EXPECT_FALSE(term.t.modes.get(Mode::column_132));
  EXPECT_EQ(term.t.cols, 20);
  EXPECT_EQ(term.screen(), "abc\n@3,0");

  term.write("\x1b[?40h\x1b[?3h");
  EXPECT_TRUE(term.t.modes.get(Mode::column_132));
  EXPECT_EQ(term.t.cols, 132);
  EXPECT_EQ(term.t.rows, 5);
  EXPECT_EQ(term.screen(), "@0,0");
  term.write("xy\x1b[?3l");
  EXPECT_EQ(term.t.cols, 80);
  EXPECT_EQ(term.screen(), "@0,0");
}

TEST(ModeSet, ColumnModeEndsRenderHold) {
  Term term;
  term.write("\x1b[?2026h\x1b[?40;3h");
  EXPECT_EQ(term.holds, (std::vector<bool>{true, false}));
  EXPECT_FALSE(term.t.modes.get(Mode::synchronized_output));
  term.write("\x1b[?2026h");
  EXPECT_EQ(term.holds, (std::vector<bool>{true, false, true}));
}

TEST(ModeSet, CursorEffects) {
  Term term;
  // Origin mode homes the cursor, on set and on reset.
  term.write("abc\x1b[?6h");
  EXPECT_EQ(test::cursor_text(term.t.screen()), "@0,0");
  term.write("de\x1b[?6l");
  EXPECT_EQ(test::cursor_text(term.t.screen()), "@0,0");
  // 1048 saves and restores the cursor.
  term.write("ab\x1b[?1048hcdef\x1b[?1048l");
  EXPECT_EQ(test::cursor_text(term.t.screen()), "@2,0");
  // Leaving DECLRMM restores the full width.
  term.t.scrolling_region.left = 3;
  term.t.scrolling_region.right = 9;
  term.write("\x1b[?69h");
  EXPECT_EQ(term.t.scrolling_region.left, 3);
  term.write("\x1b[?69l");
  EXPECT_EQ(term.t.scrolling_region.left, 0);
  EXPECT_EQ(term.t.scrolling_region.right, 19);
}

TEST(ModeSet, KeypadModeFromEsc) {
  Term term;
  term.write("\x1b=");
  EXPECT_TRUE(term.t.modes.get(Mode::keypad_keys));
  term.write("\x1b>");
  EXPECT_FALSE(term.t.modes.get(Mode::keypad_keys));
}

TEST(ModeSet, SaveAndRestore) {
  Term term;
  term.write("\x1b[?2004h\x1b[?2004s\x1b[?2004l");
  EXPECT_FALSE(term.t.modes.get(Mode::bracketed_paste));
  term.write("\x1b[?2004r");
  EXPECT_TRUE(term.t.modes.get(Mode::bracketed_paste));
  // Unsaved modes restore the built-in defaults.
  term.write("\x1b[?7l\x1b[?7r");
  EXPECT_TRUE(term.t.modes.get(Mode::wraparound));
}

TEST(ModeSet, VisibilityReport) {
  Term term;
  term.write("\x1b[?2033h");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b[?999;1n"));
  term.writes.clear();
  term.write("\x1b[?2033l");
  EXPECT_EQ(term.replies(), "");
  term.t.flags.visible = false;
  term.write("\x1b[?2033h");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b[?999;2n"));
}

TEST(ModeSet, InBandSizeReport) {
  Term term;
  term.write("\x1b[?2048h");  // no size effect: nothing
  EXPECT_EQ(term.replies(), "");
  EXPECT_TRUE(term.t.modes.get(Mode::in_band_size_reports));
  term.s.handler.effects.size = [](void*) -> std::optional<stream_terminal::SizeInfo> {
    return stream_terminal::SizeInfo{.rows = 5, .cols = 20, .width_px = 10, .height_px = 20};
  };
  term.write("\x1b[?2048l\x1b[?2048h");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b[48;5;20;100;200t"));
}

// --- SGR -------------------------------------------------------------------------

TEST(Sgr, AttributesReachThePen) {
  using S = style::Style;
  using style::Color;
  using style::Underline;
  auto with_flags = [](std::uint16_t f) {
    S s;
    s.flags = f;
    return s;
  };
  auto fg = [](Color c) {
    S s;
    s.fg_color = c;
    return s;
  };
  auto bg = [](Color c) {
    S s;
    s.bg_color = c;
    return s;
  };
  auto ul = [](Underline u, std::uint16_t more = 0) {
    S s;
    s.set_underline(u);
    s.flags |= more;
    return s;
  };
  S ul_color;
  ul_color.underline_color = Color::rgb(1, 2, 3);
  struct Case {
    std::string_view bytes;
    S pen;
  };
  const Case cases[] = {
      {"\x1b[38:2::10:20:30m", fg(Color::rgb(10, 20, 30))},
      {"\x1b[38;2;10;20;30m", fg(Color::rgb(10, 20, 30))},
      {"\x1b[38:2:10:20:30m", fg(Color::rgb(10, 20, 30))},
      {"\x1b[38:2:1:10:20:30m", fg(Color::rgb(10, 20, 30))},
      {"\x1b[48;2;1;2;3m", bg(Color::rgb(1, 2, 3))},
      {"\x1b[58:2::1:2:3m", ul_color},
      {"\x1b[38;5;196m", fg(Color::palette(196))},
      {"\x1b[38:5:196m", fg(Color::palette(196))},
      {"\x1b[48;5;300m", bg(Color::palette(44))},
      {"\x1b[90m", fg(Color::palette(8))},
      {"\x1b[107m", bg(Color::palette(15))},
      {"\x1b[31;39m", S{}},
      {"\x1b[4m", ul(Underline::single)},
      {"\x1b[4:3m", ul(Underline::curly)},
      {"\x1b[4:4m", ul(Underline::dotted)},
      {"\x1b[4:5m", ul(Underline::dashed)},
      {"\x1b[4:9m", ul(Underline::single)},
      {"\x1b[4;3m", ul(Underline::single, S::kItalic)},
      {"\x1b[21m", ul(Underline::double_)},
      {"\x1b[4:3m\x1b[4:0m", S{}},
      {"\x1b[4m\x1b[24m", S{}},
      // Unknown colon groups are skipped whole.
      {"\x1b[1:2:3;7m", with_flags(S::kInverse)},
      {"\x1b[38:2:1:2m", S{}},
      {"\x1b[38:9:1;1m", with_flags(S::kBold)},
      // Short direct forms: only the 38 is dropped.
      {"\x1b[38;2;10;20m", with_flags(S::kFaint)},
      {"\x1b[38;1m", with_flags(S::kBold)},
      {"\x1b[1;22m", S{}},
      {"\x1b[2;1;22m", S{}},
      {"\x1b[;1m", with_flags(S::kBold)},
      {"\x1b[1;3;5;7;8;9;53m",
       with_flags(S::kBold | S::kItalic | S::kBlink | S::kInverse | S::kInvisible | S::kStrikethrough |
                  S::kOverline)},
      {"\x1b[1;3;5;7;8;9;53m\x1b[23;25;27;28;29;55m", with_flags(S::kBold)},
      {"\x1b[1;31m\x1b[m", S{}},
      {"\x1b[1;31m\x1b[0m", S{}},
  };
  for (const Case& c : cases) {
    Term term;
    term.write(c.bytes);
    EXPECT_TRUE(term.pen().eql(c.pen)) << escape_bytes(c.bytes);
    // A styled pen is stored in the page; the plain one is not.
    EXPECT_EQ(term.t.screen().cursor.style_id != style::kDefaultId, !c.pen.is_default())
        << escape_bytes(c.bytes);
  }
}

TEST(Sgr, ModifyOtherKeys) {
  struct Case {
    std::string_view bytes;
    bool on;
  };
  const Case cases[] = {
      {"\x1b[>4;2m", true},
      {"\x1b[>4;2m\x1b[>4m", false},
      {"\x1b[>4;2m\x1b[>4;1m", false},
      {"\x1b[>4;2m\x1b[>m", false},
      {"\x1b[>4;2m\x1b[>4n", false},
      {"\x1b[>4;2m\x1b[>5m", true},  // rejected: no change
  };
  for (const Case& c : cases) {
    Term term;
    term.write(c.bytes);
    EXPECT_EQ(term.t.flags.modify_other_keys_2, c.on) << escape_bytes(c.bytes);
  }
}

// --- Protection, shift capture, soft reset ----------------------------------------

TEST(Protection, SelectiveAndIsoForms) {
  Term term;
  term.write("\x1b[1\"q");
  EXPECT_TRUE(term.t.screen().cursor.protected_);
  EXPECT_EQ(term.t.screen().protected_mode, screen::ProtectedMode::dec);
  term.write("\x1b[0\"q");
  EXPECT_FALSE(term.t.screen().cursor.protected_);
  EXPECT_EQ(term.t.screen().protected_mode, screen::ProtectedMode::dec);
  term.write("\x1bV");
  EXPECT_TRUE(term.t.screen().cursor.protected_);
  EXPECT_EQ(term.t.screen().protected_mode, screen::ProtectedMode::iso);
  term.write("\x1bW");
  EXPECT_FALSE(term.t.screen().cursor.protected_);
  EXPECT_EQ(term.t.screen().protected_mode, screen::ProtectedMode::iso);
}

TEST(MouseShiftCapture, OnAndOff) {
  Term term;
  term.write("\x1b[>1s");
  EXPECT_EQ(term.t.flags.mouse_shift_capture, MouseShiftCapture::on);
  term.write("\x1b[>s");
  EXPECT_EQ(term.t.flags.mouse_shift_capture, MouseShiftCapture::off);
}

template <class T>
void dirty_up(T& term) {
  term.write("\x1b[4h\x1b[?6h\x1b[?25l\x1b[?7l\x1b[?2004h\x1b[?12l");
  term.write("\x1b[1;31m\x1b]4;1;red\x07\x1b[1\"q\x1b" "7\x1b[>4;2m");
  term.t.scrolling_region = {1, 3, 2, 9};
  term.t.flags.dirty.palette = false;
  term.write("\x1b[!p");
}

TEST(SoftReset, RestoresItsModesAndState) {
  Term term;
  dirty_up(term);
  const Terminal& t = term.t;
  EXPECT_FALSE(t.modes.get(Mode::insert));
  EXPECT_FALSE(t.modes.get(Mode::origin));
  EXPECT_TRUE(t.modes.get(Mode::cursor_visible));
  EXPECT_TRUE(t.modes.get(Mode::wraparound));
  EXPECT_TRUE(t.modes.get(Mode::cursor_blinking));
  EXPECT_TRUE(t.modes.get(Mode::bracketed_paste));  // not one of DECSTR's modes
  EXPECT_EQ(t.scrolling_region, (tt::ScrollingRegion{0, 4, 0, 19}));
  EXPECT_TRUE(term.pen().is_default());
  EXPECT_EQ(t.screen().cursor.style_id, style::kDefaultId);
  EXPECT_FALSE(t.screen().cursor.protected_);
  EXPECT_EQ(t.screen().protected_mode, screen::ProtectedMode::off);
  EXPECT_FALSE(t.screen().saved_cursor.has_value());
  EXPECT_FALSE(t.flags.modify_other_keys_2);
  EXPECT_TRUE(t.cursor_style_is_default);
  EXPECT_EQ(t.colors.palette[1], color::default_palette[1]);
  EXPECT_TRUE(t.colors.palette.mask().none());
  EXPECT_TRUE(t.flags.dirty.palette);
}

TEST(ModeReport, CoreStreamGivesTheCoreAnswers) {
  Terminal t;
  tt::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_TRUE(t.init(nullptr, lib::allocator::c_allocator(), o));
  stream_terminal::CoreStream core{std::pmr::get_default_resource(), &t};
  std::string replies;
  core.handler.effects.ctx = &replies;
  core.handler.effects.write_pty = [](void* c, std::span<const std::uint8_t> b) {
    static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(b.data()), b.size());
  };
  core.write("\x1b[1$p");
  EXPECT_EQ(escape_bytes(replies), escape_bytes("\x1b[1;0$y"));
}

TEST(SoftReset, CoreKeepsTheProtectionMode) {
  Term<stream::Answers::core> term;
  dirty_up(term);
  EXPECT_FALSE(term.t.screen().cursor.protected_);
  EXPECT_EQ(term.t.screen().protected_mode, screen::ProtectedMode::dec);
}

TEST(SoftReset, UnchangedPaletteIsNotMarkedDirty) {
  Term term;
  term.write("\x1b[!p");
  EXPECT_FALSE(term.t.flags.dirty.palette);
}

// --- Colours -------------------------------------------------------------------

TEST(ColorOperation, PaletteSetResetAndQuery) {
  Term term;
  term.write("\x1b]4;1;?\x07");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b]4;1;rgb:cccc/6666/6666\x07"));

  term.writes.clear();
  term.write("\x1b]4;1;?;2;?\x1b\\");
  ASSERT_EQ(term.writes.size(), 1u);
  EXPECT_EQ(escape_bytes(term.writes[0]),
            escape_bytes("\x1b]4;1;rgb:cccc/6666/6666\x1b\\\x1b]4;2;rgb:b5b5/bdbd/6868\x1b\\"));

  term.write("\x1b]4;1;rgb:ff/00/00\x07");
  EXPECT_EQ(term.t.colors.palette[1], (color::RGB{255, 0, 0}));
  EXPECT_TRUE(term.t.flags.dirty.palette);
  term.write("\x1b]4;2;#0000ff;3;green\x07\x1b]104;1\x07");
  EXPECT_EQ(term.t.colors.palette[1], color::default_palette[1]);
  EXPECT_EQ(term.t.colors.palette[2], (color::RGB{0, 0, 255}));
  term.t.flags.dirty.palette = false;
  term.write("\x1b]104\x07");
  EXPECT_EQ(term.t.colors.palette.current(), color::default_palette);
  EXPECT_TRUE(term.t.flags.dirty.palette);
}

TEST(ColorOperation, BadSpecEndsTheSequenceButEarlierEntriesStand) {
  Term term;
  term.write("\x1b]4;1;red;2;nonsense;3;blue\x07");
  EXPECT_EQ(term.t.colors.palette[1], (color::RGB{255, 0, 0}));
  EXPECT_EQ(term.t.colors.palette[2], color::default_palette[2]);
  EXPECT_EQ(term.t.colors.palette[3], color::default_palette[3]);

  term.write("\x1b]10;#102030;bogus;?\x07");
  EXPECT_EQ(term.t.colors.foreground.get(), (color::RGB{0x10, 0x20, 0x30}));
  EXPECT_EQ(term.replies(), "");

  term.write("\x1b]4;300;red\x07\x1b]4;256;?\x07\x1b]4;5;?;6\x07");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b]4;5;rgb:b2b2/9494/bbbb\x07"));
  EXPECT_EQ(term.t.colors.palette.mask().count(), 1u);
}

TEST(ColorOperation, DynamicColours) {
  Term term;
  // Nothing set: no answer.
  term.write("\x1b]10;?;?\x07\x1b]12;?\x07");
  EXPECT_EQ(term.replies(), "");

  term.write("\x1b]10;#ff0000;?\x07");
  EXPECT_EQ(term.t.colors.foreground.get(), (color::RGB{255, 0, 0}));
  EXPECT_EQ(term.replies(), "");  // background unset

  term.t.colors.background.default_ = color::RGB{0, 0, 0x80};
  term.write("\x1b]10;?;?\x1b\\");
  EXPECT_EQ(escape_bytes(term.replies()),
            escape_bytes("\x1b]10;rgb:ffff/0000/0000\x1b\\\x1b]11;rgb:0000/0000/8080\x1b\\"));
  // The cursor falls back to the foreground.
  term.writes.clear();
  term.write("\x1b]12;?\x07");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b]12;rgb:ffff/0000/0000\x07"));
  term.writes.clear();
  term.write("\x1b]12;#00ff00\x07\x1b]12;?\x07");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b]12;rgb:0000/ffff/0000\x07"));
  // 13 to 19 are accepted and do nothing.
  term.writes.clear();
  term.write("\x1b]13;red;?\x07");
  EXPECT_EQ(term.replies(), "");
}

TEST(ColorOperation, DynamicResets) {
  Term term;
  term.write("\x1b]10;red\x07\x1b]11;blue\x07\x1b]12;green\x07");
  term.write("\x1b]110;x\x07");
  EXPECT_TRUE(term.t.colors.foreground.override_.has_value());
  term.write("\x1b]110\x07\x1b]111;;\x07");
  EXPECT_FALSE(term.t.colors.foreground.override_.has_value());
  EXPECT_FALSE(term.t.colors.background.override_.has_value());
  EXPECT_TRUE(term.t.colors.cursor.override_.has_value());
  term.write("\x1b]112\x07");
  EXPECT_FALSE(term.t.colors.cursor.override_.has_value());
}

TEST(ColorOperation, QueriesWithoutWritePtyAreSkipped) {
  Term term;
  term.s.handler.effects.write_pty = nullptr;
  term.write("\x1b]4;1;?;2;red\x07");
  EXPECT_EQ(term.t.colors.palette[2], (color::RGB{255, 0, 0}));
}

TEST(KittyColor, SetsResetsAndQueries) {
  Term term;
  term.write("\x1b]10;#ff0000\x07\x1b]12;#0000ff\x07");
  term.write("\x1b]21;foreground=?;cursor=;1=#00ff00\x07");
  EXPECT_EQ(escape_bytes(term.replies()), escape_bytes("\x1b]21;foreground=rgb:ff/00/00\x07"));
  EXPECT_FALSE(term.t.colors.cursor.override_.has_value());
  EXPECT_EQ(term.t.colors.palette[1], (color::RGB{0, 255, 0}));

  // Unset colours answer empty; the cursor does not fall back; palette
  // entries are answered; named keys without effect say nothing.
  term.writes.clear();
  term.write("\x1b]21;background=?;cursor=?;2=?;visual_bell=?\x1b\\");
  EXPECT_EQ(escape_bytes(term.replies()),
            escape_bytes("\x1b]21;background=;cursor=;2=rgb:b5/bd/68\x1b\\"));

  term.writes.clear();
  term.write("\x1b]21;1;background=#010203;visual_bell=red\x07");
  EXPECT_EQ(term.t.colors.palette[1], color::default_palette[1]);
  EXPECT_EQ(term.t.colors.background.get(), (color::RGB{1, 2, 3}));
  EXPECT_EQ(term.replies(), "");
}

// The same answers through the C handle.
TEST(ModesThroughCHandle, Replies) {
  struct Case {
    std::string_view bytes;
    std::string_view effect;
  };
  const Case cases[] = {
      {"\x1b[?25$p", "write_pty: \\x1b[?25;1$y"},
      {"\x1b[?117$p", "write_pty: \\x1b[?117;4$y"},
      {"\x1b]4;1;?\x07", "write_pty: \\x1b]4;1;rgb:cccc/6666/6666\\x07"},
      {"\x1b[?2026h\x1b[?2026h", "render_hold: true"},
  };
  for (const Case& c : cases) {
    const auto run = test::drive(c.bytes, 20, 3);
    EXPECT_EQ(run.effects, std::vector<std::string>{std::string(c.effect)}) << escape_bytes(c.bytes);
  }
}

}  // namespace
