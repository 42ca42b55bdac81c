// Mouse encoder cases, driven through the C interface, and the pixel to cell
// conversion underneath.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "renderer/size.hpp"
#include "c/terminal.hpp"
#include "vorlen.h"
#include "lib/log.hpp"

namespace {

constexpr int32_t PRESS = VORLEN_MOUSE_ACTION_PRESS;
constexpr int32_t RELEASE = VORLEN_MOUSE_ACTION_RELEASE;
constexpr int32_t MOTION = VORLEN_MOUSE_ACTION_MOTION;

std::string esc(const std::string& rest) { return "\x1b" + rest; }
std::string x10(int b, int x, int y) {
  return esc("[M") + std::string{static_cast<char>(b + 32), static_cast<char>(x + 32),
                                 static_cast<char>(y + 32)};
}

struct LogLine {
  uint32_t level;
  std::string scope;
  std::string message;
};
std::vector<LogLine> g_log;

void capture(void*, uint32_t level, const char* scope, size_t scope_len, const char* msg,
             size_t msg_len) {
  g_log.push_back({level, std::string(scope, scope_len), std::string(msg, msg_len)});
}

VorlenMouseEncoderSize geometry(uint32_t sw, uint32_t sh, uint32_t cw, uint32_t ch,
                                uint32_t pad_left = 0) {
  VorlenMouseEncoderSize s{};
  s.size = sizeof s;
  s.screen_width = sw;
  s.screen_height = sh;
  s.cell_width = cw;
  s.cell_height = ch;
  s.padding_left = pad_left;
  return s;
}

struct MouseCase {
  const char* name;
  int32_t tracking;
  int32_t format;
  int32_t action;
  std::optional<int32_t> button;
  float x;
  float y;
  std::string expected;
  uint16_t mods = 0;
  bool any_pressed = false;
};

class MouseEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vorlen_mouse_encoder_new(nullptr, &enc_), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_mouse_event_new(nullptr, &ev_), VORLEN_SUCCESS);
    // Cells of 10 x 20 pixels on an 800 x 480 surface: 80 x 24 cells.
    const auto size = geometry(800, 480, 10, 20);
    ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &size), 0);
    g_log.clear();
    vorlen::lib::log::set_sink(capture, nullptr);
  }
  void TearDown() override {
    vorlen::lib::log::set_sink(nullptr, nullptr);
    vorlen_mouse_event_free(ev_);
    vorlen_mouse_encoder_free(enc_);
  }

  void modes(int32_t tracking, int32_t format) {
    ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_EVENT, &tracking), 0);
    ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_FORMAT, &format), 0);
  }
  void set_bool(int32_t option, bool value) {
    const uint8_t b = value;
    ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, option, &b), 0);
  }
  void event(int32_t action, std::optional<int32_t> button, float x, float y, uint16_t mods = 0) {
    ASSERT_EQ(vorlen_mouse_event_set_action(ev_, action), 0);
    if (button) {
      ASSERT_EQ(vorlen_mouse_event_set_button(ev_, *button), 0);
    } else {
      ASSERT_EQ(vorlen_mouse_event_clear_button(ev_), 0);
    }
    ASSERT_EQ(vorlen_mouse_event_set_position(ev_, x, y), 0);
    ASSERT_EQ(vorlen_mouse_event_set_mods(ev_, mods), 0);
  }
  std::string encode() {
    uint8_t buf[64];
    size_t n = 0;
    EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, ev_, buf, sizeof buf, &n), VORLEN_SUCCESS);
    return std::string(reinterpret_cast<const char*>(buf), n);
  }
  std::string run(const MouseCase& c) {
    modes(c.tracking, c.format);
    set_bool(VORLEN_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED, c.any_pressed);
    event(c.action, c.button, c.x, c.y, c.mods);
    return encode();
  }

  VorlenMouseEncoder* enc_ = nullptr;
  VorlenMouseEvent* ev_ = nullptr;
};

TEST_F(MouseEncoderTest, TrackingModesAndFormats) {
  constexpr int32_t NONE = VORLEN_MOUSE_TRACKING_NONE;
  constexpr int32_t TX10 = VORLEN_MOUSE_TRACKING_X10;
  constexpr int32_t NORMAL = VORLEN_MOUSE_TRACKING_NORMAL;
  constexpr int32_t BUTTON = VORLEN_MOUSE_TRACKING_BUTTON;
  constexpr int32_t ANY = VORLEN_MOUSE_TRACKING_ANY;
  constexpr int32_t FX10 = VORLEN_MOUSE_FORMAT_X10;
  constexpr int32_t UTF8 = VORLEN_MOUSE_FORMAT_UTF8;
  constexpr int32_t SGR = VORLEN_MOUSE_FORMAT_SGR;
  constexpr int32_t URXVT = VORLEN_MOUSE_FORMAT_URXVT;
  constexpr int32_t PIXELS = VORLEN_MOUSE_FORMAT_SGR_PIXELS;
  constexpr uint16_t SHIFT = VORLEN_MODS_SHIFT;
  constexpr uint16_t CTRL = VORLEN_MODS_CTRL;
  constexpr uint16_t ALT = VORLEN_MODS_ALT;
  const std::vector<MouseCase> cases = {
      // (25, 45) is cell (2, 2), reported 1-based as 3;3.
      {"SGR left press", NORMAL, SGR, PRESS, 1, 25, 45, esc("[<0;3;3M")},
      {"SGR left release", NORMAL, SGR, RELEASE, 1, 25, 45, esc("[<0;3;3m")},
      {"SGR ctrl left press", NORMAL, SGR, PRESS, 1, 25, 45, esc("[<16;3;3M"), CTRL},
      {"SGR shift alt right press", NORMAL, SGR, PRESS, 2, 25, 45, esc("[<14;3;3M"), SHIFT | ALT},
      {"SGR middle press", NORMAL, SGR, PRESS, 3, 25, 45, esc("[<1;3;3M")},
      {"SGR wheel up", NORMAL, SGR, PRESS, 4, 25, 45, esc("[<64;3;3M")},
      {"SGR wheel down", NORMAL, SGR, PRESS, 5, 25, 45, esc("[<65;3;3M")},
      {"SGR button 7", NORMAL, SGR, PRESS, 7, 25, 45, esc("[<67;3;3M")},
      {"SGR button 8", NORMAL, SGR, PRESS, 8, 25, 45, esc("[<128;3;3M")},
      {"SGR button 9", NORMAL, SGR, PRESS, 9, 25, 45, esc("[<129;3;3M")},
      {"button 10 has no code", NORMAL, SGR, PRESS, 10, 25, 45, ""},
      {"SGR release without button", NORMAL, SGR, RELEASE, std::nullopt, 25, 45, esc("[<3;3;3m")},
      {"no tracking", NONE, SGR, PRESS, 1, 25, 45, ""},
      {"normal motion", NORMAL, SGR, MOTION, 1, 25, 45, ""},
      {"X10 right press", TX10, FX10, PRESS, 2, 25, 45, x10(2, 3, 3)},
      {"X10 ignores mods", TX10, FX10, PRESS, 1, 25, 45, x10(0, 3, 3), CTRL | SHIFT},
      {"X10 release", TX10, FX10, RELEASE, 2, 25, 45, ""},
      {"X10 wheel", TX10, FX10, PRESS, 4, 25, 45, ""},
      {"X10 motion", TX10, FX10, MOTION, 1, 25, 45, ""},
      {"normal X10 release uses 3", NORMAL, FX10, RELEASE, 1, 25, 45, x10(3, 3, 3)},
      {"any-event motion without button", ANY, FX10, MOTION, std::nullopt, 25, 45, esc("[MC##")},
      {"button-event motion without button", BUTTON, SGR, MOTION, std::nullopt, 25, 45, ""},
      {"button-event drag", BUTTON, SGR, MOTION, 1, 25, 45, esc("[<32;3;3M")},
      {"urxvt press", NORMAL, URXVT, PRESS, 1, 25, 45, esc("[32;3;3M")},
      {"urxvt release", NORMAL, URXVT, RELEASE, 1, 25, 45, esc("[35;3;3M")},
      {"SGR pixels press", NORMAL, PIXELS, PRESS, 1, 25.5f, 45.4f, esc("[<0;26;45M")},
      {"SGR pixels release", NORMAL, PIXELS, RELEASE, 1, 25, 45, esc("[<0;25;45m")},
      {"UTF-8 press", NORMAL, UTF8, PRESS, 1, 25, 45, x10(0, 3, 3)},
      // Outside the surface.
      {"press left of surface", NORMAL, SGR, PRESS, 1, -5, 10, ""},
      {"drag left of surface", BUTTON, SGR, MOTION, 1, -5, 10, esc("[<32;1;1M"), 0, true},
      {"drag outside without held button", BUTTON, SGR, MOTION, 1, -5, 10, ""},
      {"normal mode ignores held button", NORMAL, SGR, PRESS, 1, -5, 10, "", 0, true},
      {"drag right of surface", ANY, SGR, MOTION, 1, 5000, 45, esc("[<32;80;3M"), 0, true},
      {"drag below surface", ANY, SGR, MOTION, 1, 25, 481, esc("[<32;3;24M"), 0, true},
      {"right edge is inside", NORMAL, SGR, PRESS, 1, 800, 480, esc("[<0;80;24M")},
      {"release outside is clamped", NORMAL, SGR, RELEASE, 1, -40, -40, esc("[<0;1;1m")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
}

TEST_F(MouseEncoderTest, X10CoordinateLimit) {
  const auto wide = geometry(3000, 3000, 10, 10);
  ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &wide), 0);
  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_X10);

  event(PRESS, 1, 2225, 5);  // column 222, the last one X10 can carry
  EXPECT_EQ(encode(), x10(0, 223, 1));
  EXPECT_TRUE(g_log.empty());

  event(PRESS, 1, 2235, 5);  // column 223
  EXPECT_EQ(encode(), "");
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].level, 2u);
  EXPECT_EQ(g_log[0].scope, "mouse_encode");
  EXPECT_EQ(g_log[0].message, "X10 mouse format can only encode X/Y up to 223");

  event(PRESS, 1, 5, 2235);  // row 223
  EXPECT_EQ(encode(), "");

  // UTF-8 carries the same cell as a two-byte code point (224 + 32 = 256).
  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_UTF8);
  event(PRESS, 1, 2235, 5);
  EXPECT_EQ(encode(), esc("[M ") + "\xc4\x80" + "!");
}

TEST_F(MouseEncoderTest, MotionInTheSameCellIsSuppressed) {
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, true);
  event(MOTION, std::nullopt, 25, 45);
  EXPECT_EQ(encode(), esc("[<35;3;3M"));
  event(MOTION, std::nullopt, 29, 59);  // same cell
  EXPECT_EQ(encode(), "");
  event(PRESS, 1, 29, 59);  // presses are never suppressed
  EXPECT_EQ(encode(), esc("[<0;3;3M"));
  event(MOTION, 1, 31, 45);  // next cell
  EXPECT_EQ(encode(), esc("[<32;4;3M"));

  // Turning tracking off and on forgets the cell.
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, false);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, true);
  EXPECT_EQ(encode(), esc("[<32;4;3M"));
  EXPECT_EQ(encode(), "");

  // So does a change of format or tracking mode, but not setting the same one.
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR);
  EXPECT_EQ(encode(), "");
  modes(VORLEN_MOUSE_TRACKING_BUTTON, VORLEN_MOUSE_FORMAT_SGR);
  EXPECT_EQ(encode(), esc("[<32;4;3M"));
  modes(VORLEN_MOUSE_TRACKING_BUTTON, VORLEN_MOUSE_FORMAT_URXVT);
  EXPECT_EQ(encode(), esc("[64;4;3M"));
  // And setting the geometry.
  const auto size = geometry(800, 480, 10, 20);
  ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &size), 0);
  EXPECT_EQ(encode(), esc("[64;4;3M"));

  // Without tracking every motion is sent.
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, false);
  EXPECT_EQ(encode(), esc("[64;4;3M"));
  EXPECT_EQ(encode(), esc("[64;4;3M"));
}

TEST_F(MouseEncoderTest, SgrPixelsReportsEveryMotion) {
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR_PIXELS);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, true);
  event(MOTION, std::nullopt, 25, 45);
  EXPECT_EQ(encode(), esc("[<35;25;45M"));
  event(MOTION, std::nullopt, 26, 45);
  EXPECT_EQ(encode(), esc("[<35;26;45M"));
}

TEST_F(MouseEncoderTest, SgrPixelsSubtractPaddingAndRound) {
  auto padded = geometry(808, 480, 10, 20, 4);
  ASSERT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &padded), 0);
  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_SGR_PIXELS);
  event(PRESS, 1, 2.4f, 10);
  EXPECT_EQ(encode(), esc("[<0;-2;10M"));
  event(PRESS, 1, 1.5f, 10.5f);  // -2.5 and 10.5: halves away from zero
  EXPECT_EQ(encode(), esc("[<0;-3;11M"));
  // The cell report of the same point is clamped to the first column.
  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_SGR);
  EXPECT_EQ(encode(), esc("[<0;1;1M"));
}

TEST_F(MouseEncoderTest, TooSmallBufferReportsNeededLengthAndKeepsState) {
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, true);
  event(MOTION, std::nullopt, 25, 45);
  uint8_t small[4];
  size_t n = 0;
  EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, ev_, small, sizeof small, &n), VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, ev_, nullptr, 0, &n), VORLEN_OUT_OF_SPACE);
  EXPECT_EQ(n, 10u);
  // The failed calls did not remember the cell: the retry gives the report.
  EXPECT_EQ(encode(), esc("[<35;3;3M"));
  EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, ev_, nullptr, 0, &n), VORLEN_SUCCESS);
  EXPECT_EQ(n, 0u);
}

TEST_F(MouseEncoderTest, UndersizedOrZeroCellSizeRecordIsLoggedAndIgnored) {
  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_SGR);
  auto small = geometry(80, 48, 1, 1);
  small.size = 32;
  EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &small),
            VORLEN_INVALID_VALUE);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].level, 1u);
  EXPECT_EQ(g_log[0].scope, "mouse_encode");
  EXPECT_EQ(g_log[0].message, "setopt size struct too small size=32 expected>=40");

  auto zero = geometry(80, 48, 0, 1);
  EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_SIZE, &zero),
            VORLEN_INVALID_VALUE);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[1].level, 1u);
  EXPECT_EQ(g_log[1].message,
            "setopt invalid size values (cell width and height must be non-zero)");

  // The 10 x 20 cells of the fixture still apply.
  event(PRESS, 1, 25, 45);
  EXPECT_EQ(encode(), esc("[<0;3;3M"));
}

TEST_F(MouseEncoderTest, NullAndOutOfRangeInputsAreRefused) {
  uint8_t buf[64];
  size_t n = 0;
  const int32_t sgr = VORLEN_MOUSE_FORMAT_SGR;
  EXPECT_EQ(vorlen_mouse_encoder_encode(nullptr, ev_, buf, sizeof buf, &n), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, nullptr, buf, sizeof buf, &n), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_encode(enc_, ev_, buf, sizeof buf, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_setopt(nullptr, 1, &sgr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, 1, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, 5, &sgr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_action(nullptr, 0), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_button(nullptr, 1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_clear_button(nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_mods(nullptr, 0), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_position(nullptr, 0, 0), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_new(nullptr, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_encoder_new(nullptr, nullptr), VORLEN_INVALID_VALUE);
  vorlen_mouse_event_free(nullptr);
  vorlen_mouse_encoder_free(nullptr);

  modes(VORLEN_MOUSE_TRACKING_NORMAL, VORLEN_MOUSE_FORMAT_SGR);
  event(PRESS, 1, 25, 45);
  for (int32_t bad : {-1, 5}) {
    EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_EVENT, &bad),
              VORLEN_INVALID_VALUE);
    EXPECT_EQ(vorlen_mouse_encoder_setopt(enc_, VORLEN_MOUSE_ENCODER_OPT_FORMAT, &bad),
              VORLEN_INVALID_VALUE);
  }
  EXPECT_EQ(vorlen_mouse_event_set_action(ev_, 3), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_button(ev_, 12), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_button(ev_, -1), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_position(ev_, std::numeric_limits<float>::quiet_NaN(), 0),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_mouse_event_set_position(ev_, 0, std::numeric_limits<float>::infinity()),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(encode(), esc("[<0;3;3M"));  // nothing above changed the encoder or the event
}

TEST_F(MouseEncoderTest, HugePositionsStayWithinReportRange) {
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR_PIXELS);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED, true);
  event(MOTION, 1, 1e30f, -1e30f);
  EXPECT_EQ(encode(), esc("[<32;2147483647;-2147483648M"));
  modes(VORLEN_MOUSE_TRACKING_ANY, VORLEN_MOUSE_FORMAT_SGR);
  EXPECT_EQ(encode(), esc("[<32;80;1M"));
}

// -- Surface to grid conversion.

TEST(SizeCoordinate, SurfaceToGrid) {
  using vorlen::renderer::size::Coordinate;
  using vorlen::renderer::size::Geometry;
  using Kind = Coordinate::Kind;
  Geometry g;
  g.screen_width = 820;
  g.screen_height = 500;
  g.cell_width = 10;
  g.cell_height = 20;
  g.padding = {.top = 10, .bottom = 10, .right = 10, .left = 10};
  EXPECT_EQ(g.columns(), 80u);
  EXPECT_EQ(g.rows(), 24u);

  struct Case {
    double x, y;
    uint16_t col, row;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0, 0},
                                        {10, 10, 0, 0},
                                        {19.9, 29.9, 0, 0},
                                        {20, 30, 1, 1},
                                        {809.9, 489.9, 79, 23},
                                        {819, 499, 79, 23},
                                        {1e9, 1e9, 79, 23}}) {
    const auto cell = Coordinate::surface(c.x, c.y).convert(Kind::grid, g);
    EXPECT_EQ(cell.kind, Kind::grid);
    EXPECT_EQ(cell.column, c.col) << c.x;
    EXPECT_EQ(cell.row, c.row) << c.y;
  }

  const auto t = Coordinate::surface(15, 35).convert(Kind::terminal, g);
  EXPECT_DOUBLE_EQ(t.x, 5);
  EXPECT_DOUBLE_EQ(t.y, 25);
  const auto back = Coordinate::grid(2, 3).convert(Kind::surface, g);
  EXPECT_DOUBLE_EQ(back.x, 30);
  EXPECT_DOUBLE_EQ(back.y, 70);
  const auto same = Coordinate::grid(2, 3).convert(Kind::grid, g);
  EXPECT_EQ(same.column, 2);
  EXPECT_EQ(same.row, 3);

  // Padding larger than the surface leaves no cells; everything is cell 0.
  g.padding.left = 900;
  EXPECT_EQ(g.columns(), 0u);
  EXPECT_EQ(Coordinate::surface(5000, 40).convert(Kind::grid, g).column, 0);
}

}  // namespace

namespace {

TEST_F(MouseEncoderTest, OptionsFromTerminal) {
  using vorlen::terminal::MouseEvent;
  using vorlen::terminal::MouseFormat;
  VorlenTerminal term = nullptr;
  ASSERT_EQ(vorlen_terminal_new(nullptr, &term, 80, 24), VORLEN_SUCCESS);
  set_bool(VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL, true);

  // The terminal's defaults: no tracking, nothing reported.
  vorlen_mouse_encoder_setopt_from_terminal(enc_, term);
  event(PRESS, 1, 25, 45);
  EXPECT_EQ(encode(), "");

  term->terminal.flags.mouse_event = MouseEvent::any;
  term->terminal.flags.mouse_format = MouseFormat::sgr;
  vorlen_mouse_encoder_setopt_from_terminal(enc_, term);
  EXPECT_EQ(encode(), esc("[<0;3;3M"));
  event(MOTION, std::nullopt, 25, 45);
  EXPECT_EQ(encode(), "");  // the pressed cell
  // Copying again forgets the last cell, even with the same modes.
  vorlen_mouse_encoder_setopt_from_terminal(enc_, term);
  EXPECT_EQ(encode(), esc("[<35;3;3M"));

  term->terminal.flags.mouse_format = MouseFormat::urxvt;
  vorlen_mouse_encoder_setopt_from_terminal(nullptr, term);
  vorlen_mouse_encoder_setopt_from_terminal(enc_, nullptr);
  EXPECT_EQ(encode(), "");  // nothing copied: still SGR, same cell
  vorlen_terminal_free(term);
}

}  // namespace
