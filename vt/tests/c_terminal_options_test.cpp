// Options and queries of a C terminal handle.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct GridRef {
  std::uint64_t size;
  void* node;
  std::uint16_t x, y;
};
struct Selection {
  std::uint64_t size;
  GridRef start, end;
  bool rectangle;
};

struct StyleOut {
  std::uint64_t size, fg_tag, fg_value, bg_tag, bg_value, ul_tag, ul_value;
  bool bold, italic, faint, blink, inverse, invisible, strikethrough, overline;
  std::uint32_t underline;
};

class Options : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 80, 24), VORLEN_SUCCESS); }
  void TearDown() override { vorlen_terminal_free(t); }

  template <class T>
  T get(int code, std::int32_t want = VORLEN_SUCCESS) {
    T v{};
    EXPECT_EQ(vorlen_terminal_get(t, code, &v), want) << "query " << code;
    return v;
  }
  template <class T>
  std::int32_t set(int code, const T& v) {
    return vorlen_terminal_set(t, code, &v);
  }
  std::string text(int code) {
    const auto s = get<VorlenString>(code);
    EXPECT_NE(s.ptr, nullptr) << "query " << code;
    return {reinterpret_cast<const char*>(s.ptr), s.len};
  }
  static VorlenString str(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  void write(std::string_view s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  bool mode(std::uint16_t tag) {
    VorlenModeValue m{tag, false};
    EXPECT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_MODE, &m), VORLEN_SUCCESS);
    return m.value;
  }

  VorlenTerminal t = nullptr;
};

TEST_F(Options, BadCallsAreInvalid) {
  std::uint64_t out = 0;
  EXPECT_EQ(vorlen_terminal_get(nullptr, VORLEN_TERMINAL_DATA_COLS, &out), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_set(nullptr, VORLEN_TERMINAL_OPT_TITLE_REPORT, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_COLS, nullptr), VORLEN_INVALID_VALUE);
  for (int code : {-1, 0, 43, 1000}) EXPECT_EQ(vorlen_terminal_get(t, code, &out), VORLEN_INVALID_VALUE) << code;
  for (int code : {-1, 48, 1000}) EXPECT_EQ(vorlen_terminal_set(t, code, &out), VORLEN_INVALID_VALUE) << code;
}

TEST_F(Options, QueriesOfANewTerminal) {
  EXPECT_EQ(get<std::uint16_t>(VORLEN_TERMINAL_DATA_COLS), 80);
  EXPECT_EQ(get<std::uint16_t>(VORLEN_TERMINAL_DATA_ROWS), 24);
  EXPECT_EQ(get<std::uint16_t>(VORLEN_TERMINAL_DATA_CURSOR_X), 0);
  EXPECT_EQ(get<std::uint16_t>(VORLEN_TERMINAL_DATA_CURSOR_Y), 0);
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_CURSOR_PENDING_WRAP));
  EXPECT_EQ(get<std::uint32_t>(VORLEN_TERMINAL_DATA_ACTIVE_SCREEN), 0u);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_CURSOR_VISIBLE));
  EXPECT_EQ(get<std::uint8_t>(VORLEN_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS), 0);
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_MOUSE_TRACKING));
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_TOTAL_ROWS), 24u);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_SCROLLBACK_ROWS), 0u);
  EXPECT_EQ(get<std::uint32_t>(VORLEN_TERMINAL_DATA_WIDTH_PX), 0u);
  EXPECT_EQ(get<std::uint32_t>(VORLEN_TERMINAL_DATA_HEIGHT_PX), 0u);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_KITTY_IMAGE_LIMIT), 10'000'000u);
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_FILE));
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_SHM));
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_KITTY_TEMP_DIR), "");
  EXPECT_NE(get<void*>(VORLEN_TERMINAL_DATA_KITTY_GRAPHICS), nullptr);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_VIEWPORT_AT_BOTTOM));
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_ACTION_FAILED));
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES), 10'000u);
  get<std::uint64_t>(VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_ROWS, VORLEN_NO_VALUE);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_CONTINUATION_MAX_BYTES), 0u);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_PARSER_GROUND));
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_CURSOR_AT_PROMPT));
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_CLIPBOARD_MAX_BYTES), 67'108'864u);
  EXPECT_EQ(get<std::uint32_t>(VORLEN_TERMINAL_DATA_MOUSE_SHAPE), 8u);
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_TITLE), "");
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_PWD), "");
  get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND, VORLEN_NO_VALUE);
  get<Rgb>(VORLEN_TERMINAL_DATA_BACKGROUND_DEFAULT, VORLEN_NO_VALUE);
  get<Selection>(VORLEN_TERMINAL_DATA_SELECTION, VORLEN_NO_VALUE);
  const auto bar = get<VorlenScrollbar>(VORLEN_TERMINAL_DATA_SCROLLBAR);
  EXPECT_EQ(bar.total, 24u);
  EXPECT_EQ(bar.offset, 0u);
  EXPECT_EQ(bar.len, 24u);
  const auto pen = get<StyleOut>(VORLEN_TERMINAL_DATA_CURSOR_PEN);
  EXPECT_EQ(pen.size, 72u);
  EXPECT_EQ(pen.fg_tag, 0u);
  EXPECT_FALSE(pen.bold);
}

TEST_F(Options, AbsentValuesLeaveOutAlone) {
  Rgb out{7, 7, 7};
  EXPECT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_CURSOR_COLOR, &out), VORLEN_NO_VALUE);
  EXPECT_EQ(out, (Rgb{7, 7, 7}));
}

TEST_F(Options, TitleAndPwdAreCopied) {
  std::string title = "hello";
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_TITLE, str(title)), VORLEN_SUCCESS);
  title[0] = 'j';
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_TITLE), "hello");
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_PWD, str("/tmp")), VORLEN_SUCCESS);
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_PWD), "/tmp");
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TITLE, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_TITLE), "");
}

TEST_F(Options, DefaultColoursAndPalette) {
  t->terminal.flags.dirty.palette = false;
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_FOREGROUND, Rgb{1, 2, 3}), VORLEN_SUCCESS);
  EXPECT_TRUE(t->terminal.flags.dirty.palette);
  EXPECT_EQ(get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND), (Rgb{1, 2, 3}));
  EXPECT_EQ(get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND_DEFAULT), (Rgb{1, 2, 3}));
  // A program's colour wins over the default in the current value only.
  t->terminal.colors.foreground.set({9, 9, 9});
  EXPECT_EQ(get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND), (Rgb{9, 9, 9}));
  EXPECT_EQ(get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND_DEFAULT), (Rgb{1, 2, 3}));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_FOREGROUND, nullptr), VORLEN_SUCCESS);
  get<Rgb>(VORLEN_TERMINAL_DATA_FOREGROUND_DEFAULT, VORLEN_NO_VALUE);

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_COLOR, Rgb{4, 5, 6}), VORLEN_SUCCESS);
  EXPECT_EQ(get<Rgb>(VORLEN_TERMINAL_DATA_CURSOR_COLOR_DEFAULT), (Rgb{4, 5, 6}));
  get<Rgb>(VORLEN_TERMINAL_DATA_BACKGROUND, VORLEN_NO_VALUE);

  using Palette = std::array<Rgb, 256>;
  auto palette = get<Palette>(VORLEN_TERMINAL_DATA_PALETTE_DEFAULT);
  const Rgb builtin1 = palette[1];
  palette[1] = {10, 20, 30};
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_PALETTE, palette), VORLEN_SUCCESS);
  EXPECT_EQ(get<Palette>(VORLEN_TERMINAL_DATA_PALETTE)[1], (Rgb{10, 20, 30}));
  EXPECT_EQ(get<Palette>(VORLEN_TERMINAL_DATA_PALETTE_DEFAULT)[1], (Rgb{10, 20, 30}));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_PALETTE, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(get<Palette>(VORLEN_TERMINAL_DATA_PALETTE)[1], builtin1);
}

TEST_F(Options, LimitsOfTexts) {
  struct Case {
    int code;
    std::size_t len;
    std::int32_t want;
  };
  const Case cases[] = {
      {VORLEN_TERMINAL_OPT_TERMINAL_NAME, 128, VORLEN_SUCCESS},
      {VORLEN_TERMINAL_OPT_TERMINAL_NAME, 129, VORLEN_INVALID_VALUE},
      {VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR, 1024, VORLEN_SUCCESS},
      {VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR, 1025, VORLEN_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    const std::string s(c.len, 'd');
    EXPECT_EQ(set(c.code, str(s)), c.want) << c.code << " " << c.len;
  }
  // The refused folder left the accepted one.
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_KITTY_TEMP_DIR), std::string(1024, 'd'));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(text(VORLEN_TERMINAL_DATA_KITTY_TEMP_DIR), "");
  // An empty name clears it.
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_TERMINAL_NAME, str("")), VORLEN_SUCCESS);
  EXPECT_FALSE(t->stream.handler.dcs_state().terminal_name().has_value());
}

TEST_F(Options, ChecksumDefault) {
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_CHECKSUM_DEFAULT, std::uint8_t{31}), VORLEN_SUCCESS);
  EXPECT_EQ(t->terminal.flags.checksum_extension, 31);
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_CHECKSUM_DEFAULT, std::uint8_t{32}), VORLEN_INVALID_VALUE);
  EXPECT_EQ(t->terminal.flags.checksum_extension, 31);
  // A full reset returns to the default.
  t->terminal.flags.checksum_extension = 0;
  write("\x1b" "c");
  EXPECT_EQ(t->terminal.flags.checksum_extension, 31);
}

TEST_F(Options, Modes) {
  // Defaults refused for modes tied to other state.
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_MODE_DEFAULT, VorlenModeValue{1049, true}), VORLEN_INVALID_VALUE);
  EXPECT_FALSE(mode(1049));
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_MODE_DEFAULT, VorlenModeValue{9999, true}), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_MODE, nullptr), VORLEN_INVALID_VALUE);
  VorlenModeValue unknown{9999, false};
  EXPECT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_MODE, &unknown), VORLEN_INVALID_VALUE);

  // A default survives a full reset; a current value does not.
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MODE_DEFAULT, VorlenModeValue{2027, true}), VORLEN_SUCCESS);
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MODE, VorlenModeValue{2004, true}), VORLEN_SUCCESS);
  // ANSI mode 20 (LNM) carries bit 15.
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MODE, VorlenModeValue{0x8000 | 20, true}), VORLEN_SUCCESS);
  EXPECT_TRUE(mode(0x8000 | 20));
  EXPECT_TRUE(mode(2027));
  EXPECT_TRUE(mode(2004));
  write("\x1b" "c");
  EXPECT_TRUE(mode(2027));
  EXPECT_FALSE(mode(2004));
  EXPECT_FALSE(mode(0x8000 | 20));

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MODE, VorlenModeValue{1000, true}), VORLEN_SUCCESS);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_MOUSE_TRACKING));
}

TEST_F(Options, CursorDefaults) {
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_STYLE, std::uint32_t{4}), VORLEN_INVALID_VALUE);
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_STYLE, std::uint32_t{2}), VORLEN_SUCCESS);
  EXPECT_EQ(t->terminal.screen().cursor.cursor_style, vorlen::terminal::screen::CursorStyle::underline);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CURSOR_STYLE, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(t->terminal.screen().cursor.cursor_style, vorlen::terminal::screen::CursorStyle::block);

  EXPECT_TRUE(mode(12));
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_BLINK, false), VORLEN_SUCCESS);
  EXPECT_FALSE(mode(12));
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_BLINK, true), VORLEN_SUCCESS);
  EXPECT_TRUE(mode(12));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CURSOR_BLINK, nullptr), VORLEN_SUCCESS);
  EXPECT_FALSE(mode(12));

  // A cursor the program styled does not follow the defaults.
  t->terminal.cursor_style_is_default = false;
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CURSOR_STYLE, std::uint32_t{0}), VORLEN_SUCCESS);
  EXPECT_EQ(t->terminal.screen().cursor.cursor_style, vorlen::terminal::screen::CursorStyle::block);
  EXPECT_EQ(t->terminal.default_cursor_style, vorlen::terminal::screen::CursorStyle::bar);
}

TEST_F(Options, Scrollback) {
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_BYTES, nullptr), VORLEN_SUCCESS);
  get<std::uint64_t>(VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES, VORLEN_NO_VALUE);
  write(std::string(100, '\n'));
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_SCROLLBACK_ROWS), 100u - 23u);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_TOTAL_ROWS), 101u);

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_ROWS, std::uint64_t{100}), VORLEN_SUCCESS);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_ROWS), 100u);

  vorlen_terminal_scroll_viewport(t, {VORLEN_SCROLL_VIEWPORT_TOP, 0});
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_VIEWPORT_AT_BOTTOM));

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_BYTES, std::uint64_t{0}), VORLEN_SUCCESS);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES), 0u);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_SCROLLBACK_ROWS), 0u);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_VIEWPORT_AT_BOTTOM));
  const auto bar = get<VorlenScrollbar>(VORLEN_TERMINAL_DATA_SCROLLBAR);
  EXPECT_EQ(bar.total, 24u);
  EXPECT_EQ(bar.offset, 0u);
  EXPECT_EQ(bar.len, 24u);
  // The cursor is still usable after the history went.
  write("ok");
  EXPECT_EQ(get<std::uint16_t>(VORLEN_TERMINAL_DATA_CURSOR_X), 2);
}

// The record is three 64-bit words, so that hosts pass it the same way.
static_assert(sizeof(VorlenScrollViewport) == 24);

TEST_F(Options, ScrollViewportEveryTag) {
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_BYTES, nullptr), VORLEN_SUCCESS);
  // 120 rows of history and 24 on screen; prompts start rows 30 and 70.
  for (int i = 0; i < 143; ++i) write(i == 30 || i == 70 ? "\x1b]133;A\x07$\r\n" : "x\r\n");
  constexpr std::uint64_t kBottom = 120;
  constexpr std::uint64_t kFromRow = std::uint64_t{1} << 32;  // high bits of the tag do not count
  const struct {
    std::uint64_t tag;
    std::int64_t value;
    std::uint64_t offset;  // of the viewport's top row after the call
  } cases[] = {
      {VORLEN_SCROLL_VIEWPORT_TOP, 0, 0},
      {VORLEN_SCROLL_VIEWPORT_DELTA, 15, 15},
      {VORLEN_SCROLL_VIEWPORT_BOTTOM, 0, kBottom},
      {VORLEN_SCROLL_VIEWPORT_DELTA, -10, kBottom - 10},
      {VORLEN_SCROLL_VIEWPORT_ROW, 50, 50},
      {VORLEN_SCROLL_VIEWPORT_ROW | kFromRow, 40, 40},
      {VORLEN_SCROLL_VIEWPORT_ROW, 1'000'000, kBottom},
      {VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT, -1, 70},
      {VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT, -1, 30},
      {VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT, -1, 30},  // no prompt above: unchanged
      {VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT, 1, 70},
      {5, 10, 70},                                    // unknown tag: unchanged
  };
  for (const auto& c : cases) {
    vorlen_terminal_scroll_viewport(t, {c.tag, c.value, 0});
    const auto bar = get<VorlenScrollbar>(VORLEN_TERMINAL_DATA_SCROLLBAR);
    EXPECT_EQ(bar.offset, c.offset) << "tag " << c.tag << " value " << c.value;
    EXPECT_EQ(bar.total, kBottom + 24);
  }
}

TEST_F(Options, Selection) {
  Selection sel{sizeof(Selection), {24, nullptr, 0, 0}, {24, nullptr, 3, 0}, false};
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_SELECTION, sel), VORLEN_INVALID_VALUE);
  void* node = t->terminal.screen().pages.pages.first;
  sel.start.node = node;
  sel.end.node = node;
  sel.end.y = 2;
  sel.rectangle = true;
  // References outside the screen's pages are refused.
  Selection outside = sel;
  outside.end.x = 80;
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_SELECTION, outside), VORLEN_INVALID_VALUE);
  int not_a_page = 0;
  outside = sel;
  outside.start.node = &not_a_page;
  EXPECT_EQ(set(VORLEN_TERMINAL_OPT_SELECTION, outside), VORLEN_INVALID_VALUE);
  get<Selection>(VORLEN_TERMINAL_DATA_SELECTION, VORLEN_NO_VALUE);
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_SELECTION, sel), VORLEN_SUCCESS);
  const auto got = get<Selection>(VORLEN_TERMINAL_DATA_SELECTION);
  EXPECT_EQ(got.size, 64u);
  EXPECT_EQ(got.start.node, node);
  EXPECT_EQ(got.end.x, 3);
  EXPECT_EQ(got.end.y, 2);
  EXPECT_TRUE(got.rectangle);
  // Replacing and clearing give the tracked pins back.
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_SELECTION, sel), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_SELECTION, nullptr), VORLEN_SUCCESS);
  get<Selection>(VORLEN_TERMINAL_DATA_SELECTION, VORLEN_NO_VALUE);
}

TEST_F(Options, StoredSettings) {
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_KITTY_IMAGE_LIMIT, std::uint64_t{5}), VORLEN_SUCCESS);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_KITTY_IMAGE_LIMIT), 5u);
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_KITTY_ALLOW_FILE, true), VORLEN_SUCCESS);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_FILE));
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_SHM));
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_KITTY_ALLOW_FILE, nullptr), VORLEN_SUCCESS);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_FILE));
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_KITTY_ALLOW_SHM, true), VORLEN_SUCCESS);
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_KITTY_ALLOW_SHM));

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES, std::uint64_t{10}), VORLEN_SUCCESS);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_CLIPBOARD_MAX_BYTES), 10u);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES, nullptr), VORLEN_SUCCESS);
  EXPECT_EQ(get<std::uint64_t>(VORLEN_TERMINAL_DATA_CLIPBOARD_MAX_BYTES), 67'108'864u);

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_TERMINAL_FLAG, false), VORLEN_SUCCESS);
  EXPECT_FALSE(t->terminal.flags.resize_keeps_rows);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TERMINAL_FLAG, nullptr), VORLEN_SUCCESS);
  EXPECT_TRUE(t->terminal.flags.resize_keeps_rows);

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_TITLE_REPORT, true), VORLEN_SUCCESS);
  EXPECT_TRUE(t->stream.handler.options.title_report);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TITLE_REPORT, nullptr), VORLEN_SUCCESS);
  EXPECT_FALSE(t->stream.handler.options.title_report);

  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_APC_MAX_BYTES, std::uint64_t{7}), VORLEN_SUCCESS);
  EXPECT_EQ(t->options.apc_max_bytes, 7u);
  EXPECT_EQ(t->options.kitty_apc_max_bytes, 7u);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_KITTY_APC_MAX_BYTES, nullptr), VORLEN_SUCCESS);
  EXPECT_FALSE(t->options.kitty_apc_max_bytes.has_value());
  EXPECT_EQ(t->options.apc_max_bytes, 7u);
  ASSERT_EQ(set(VORLEN_TERMINAL_OPT_GLYPH_PROTOCOL, false), VORLEN_SUCCESS);
  EXPECT_FALSE(t->options.glyph_protocol);
}

TEST_F(Options, ParserGroundWaitsForWholeSequences) {
  write("\x1b[");
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_PARSER_GROUND));
  write("m\xe2");
  EXPECT_FALSE(get<bool>(VORLEN_TERMINAL_DATA_PARSER_GROUND));
  write("\x94\x80");
  EXPECT_TRUE(get<bool>(VORLEN_TERMINAL_DATA_PARSER_GROUND));
}

TEST_F(Options, MemoryStats) {
  VorlenMemoryStats m{};
  m.size = 111;
  EXPECT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_MEMORY_STATS, &m), VORLEN_INVALID_VALUE);
  m.size = sizeof(m);
  ASSERT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_MEMORY_STATS, &m), VORLEN_SUCCESS);
  EXPECT_EQ(m.size, 112u);
  EXPECT_TRUE(m.flag);
  EXPECT_GE(m.primary_pages, 1u);
  EXPECT_GT(m.primary_page_bytes, 0u);
  EXPECT_EQ(m.primary_compressed_pages, 0u);
  EXPECT_EQ(m.alternate_pages, 0u);
  EXPECT_EQ(m.alternate_page_bytes, 0u);
}

}  // namespace
