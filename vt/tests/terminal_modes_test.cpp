#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/modes.hpp"

namespace {

using namespace vorlen::terminal::modes;

struct TableRow {
  unsigned bit;
  std::uint16_t number;
  bool ansi;
  bool default_value;
};

// The full mode table: bit, number, kind, built-in default.
const std::vector<TableRow> kExpected = {
    {0, 2, true, false},      {1, 4, true, false},      {2, 12, true, true},
    {3, 20, true, false},     {4, 1, false, false},     {5, 3, false, false},
    {6, 4, false, false},     {7, 5, false, false},     {8, 6, false, false},
    {9, 7, false, true},      {10, 8, false, false},    {11, 9, false, false},
    {12, 12, false, false},   {13, 25, false, true},    {14, 40, false, false},
    {15, 45, false, false},   {16, 47, false, false},   {17, 66, false, false},
    {18, 67, false, false},   {19, 69, false, false},   {20, 1000, false, false},
    {21, 1002, false, false}, {22, 1003, false, false}, {23, 1004, false, false},
    {24, 1005, false, false}, {25, 1006, false, false}, {26, 1007, false, true},
    {27, 1015, false, false}, {28, 1016, false, false}, {29, 1035, false, true},
    {30, 1036, false, true},  {31, 1039, false, false}, {32, 1045, false, false},
    {33, 1047, false, false}, {34, 1048, false, false}, {35, 1049, false, false},
    {36, 2004, false, false}, {37, 2026, false, false}, {38, 2027, false, false},
    {39, 2031, false, false}, {40, 2033, false, false}, {41, 2048, false, false},
    {42, 5522, false, false},
};

TEST(Modes, TableLookupAndBitPositions) {
  ASSERT_EQ(kExpected.size(), kModeCount);
  for (const auto& row : kExpected) {
    SCOPED_TRACE(testing::Message() << (row.ansi ? "ANSI " : "DEC ") << row.number);
    auto m = mode_from_int(row.number, row.ansi);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(bit_of(*m), row.bit);
    EXPECT_EQ(number(*m), row.number);
    EXPECT_EQ(is_ansi(*m), row.ansi);
    EXPECT_EQ(kModeTable[row.bit].mode, *m);
    EXPECT_EQ(kModeTable[row.bit].default_value, row.default_value);
    EXPECT_EQ(tag(*m), row.number | (row.ansi ? 0x8000 : 0));
  }
  EXPECT_EQ(tag(Mode::insert), 32772);
  EXPECT_EQ(tag(Mode::cursor_visible), 25);
}

TEST(Modes, NamedBitPositions) {
  EXPECT_EQ(bit::insert, 1u);
  EXPECT_EQ(bit::origin, 8u);
  EXPECT_EQ(bit::wraparound, 9u);
  EXPECT_EQ(bit::cursor_blinking, 12u);
  EXPECT_EQ(bit::cursor_visible, 13u);
  EXPECT_EQ(bit::reverse_wrap, 15u);
  EXPECT_EQ(bit::reverse_wrap_extended, 32u);
  EXPECT_EQ(bit::synchronized_output, 37u);
  EXPECT_EQ(bit::grapheme_cluster, 38u);
}

TEST(Modes, UnknownNumbersAndKinds) {
  struct Case {
    std::uint16_t value;
    bool ansi;
  };
  // Right number with the wrong kind, unknown numbers, and values whose low
  // 15 bits would alias a known tag.
  EXPECT_EQ(mode_from_int(4, false), Mode::slow_scroll);
  EXPECT_EQ(mode_from_int(4, true), Mode::insert);
  for (Case c : std::vector<Case>{{25, true},
                                   {1, true},
                                   {0, false},
                                   {0, true},
                                   {117, false},
                                   {9999, false},
                                   {32768 + 25, false},
                                   {32768 + 4, true},
                                   {65535, true}}) {
    SCOPED_TRACE(testing::Message() << c.value << (c.ansi ? " ansi" : " dec"));
    EXPECT_FALSE(mode_from_int(c.value, c.ansi).has_value());
  }
}

TEST(Modes, BuiltinDefaultsAreExactlyTheListedBits) {
  const ModePacked d = builtin_defaults();
  const std::uint64_t want = (1ull << 2) | (1ull << 9) | (1ull << 13) | (1ull << 26) |
                             (1ull << 29) | (1ull << 30);
  EXPECT_EQ(d.bits, want);
  EXPECT_TRUE(get_packed(d, Mode::send_receive));
  EXPECT_TRUE(get_packed(d, Mode::wraparound));
  EXPECT_TRUE(get_packed(d, Mode::cursor_visible));
  EXPECT_FALSE(get_packed(d, Mode::cursor_blinking));
}

TEST(Modes, PackedSetTouchesOnlyItsBit) {
  ModePacked p;
  for (const auto& e : kModeTable) {
    set_packed(p, e.mode, true);
    EXPECT_TRUE(get_packed(p, e.mode));
  }
  EXPECT_EQ(p.bits, ModePacked::kUsedMask);
  set_packed(p, Mode::origin, false);
  EXPECT_EQ(p.bits, ModePacked::kUsedMask & ~(1ull << 8));
  set_packed(p, Mode::origin, false);
  EXPECT_EQ(p.bits, ModePacked::kUsedMask & ~(1ull << 8));
}

TEST(ModeState, InitTakesCursorBlinkFromTheOption) {
  ModePacked defaults = builtin_defaults();
  set_packed(defaults, Mode::bracketed_paste, true);

  struct Case {
    std::optional<bool> blink;
    bool expect;
  };
  for (Case c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
    ModeState s = ModeState::init(defaults, c.blink);
    EXPECT_EQ(s.get(Mode::cursor_blinking), c.expect);
    EXPECT_TRUE(s.get(Mode::bracketed_paste));
    EXPECT_EQ(s.default_, defaults);  // the blink option does not touch the defaults
    EXPECT_EQ(s.saved, builtin_defaults());
  }
}

TEST(ModeState, SaveRestoreAndReset) {
  ModePacked defaults = builtin_defaults();
  set_packed(defaults, Mode::bracketed_paste, true);
  ModeState s = ModeState::init(defaults, false);

  s.set(Mode::alt_screen_save_cursor_clear_enter, true);
  s.save(Mode::alt_screen_save_cursor_clear_enter);
  s.set(Mode::alt_screen_save_cursor_clear_enter, false);
  EXPECT_TRUE(s.saved_value(Mode::alt_screen_save_cursor_clear_enter));
  s.restore(Mode::alt_screen_save_cursor_clear_enter);
  EXPECT_TRUE(s.get(Mode::alt_screen_save_cursor_clear_enter));

  // A mode never saved restores the built-in default.
  s.set(Mode::wraparound, false);
  s.restore(Mode::wraparound);
  EXPECT_TRUE(s.get(Mode::wraparound));

  s.set(Mode::origin, true);
  s.reset();
  EXPECT_EQ(s.values, defaults);  // includes the cursor-blink bit of the defaults, off
  EXPECT_EQ(s.saved, builtin_defaults());
  EXPECT_EQ(s.default_, defaults);
}

TEST(ModeState, Reports) {
  ModeState s = ModeState::init(builtin_defaults(), false);
  struct Case {
    std::uint16_t value;
    bool ansi;
    bool clipboard;
    ReportFlavor flavor;
    ReportState state;
    const char* bytes;
  };
  const auto std_ = ReportFlavor::standard;
  const auto core = ReportFlavor::core;
  const std::vector<Case> cases = {
      {25, false, false, std_, ReportState::set, "\x1b[?25;1$y"},
      {4, true, false, std_, ReportState::reset, "\x1b[4;2$y"},
      {117, false, false, std_, ReportState::permanently_reset, "\x1b[?117;4$y"},
      {117, false, false, core, ReportState::permanently_reset, "\x1b[?117;4$y"},
      {1, true, false, std_, ReportState::permanently_reset, "\x1b[1;4$y"},
      {13, true, false, std_, ReportState::permanently_reset, "\x1b[13;4$y"},
      {19, true, false, std_, ReportState::permanently_reset, "\x1b[19;4$y"},
      {1, true, false, core, ReportState::not_recognized, "\x1b[1;0$y"},
      {12, true, false, std_, ReportState::set, "\x1b[12;1$y"},
      {3, true, false, std_, ReportState::not_recognized, "\x1b[3;0$y"},
      {25, true, false, std_, ReportState::not_recognized, "\x1b[25;0$y"},
      {40000, false, false, std_, ReportState::not_recognized, "\x1b[?40000;0$y"},
      {32769, true, false, std_, ReportState::not_recognized, "\x1b[32769;0$y"},
      {5522, false, false, std_, ReportState::not_recognized, "\x1b[?5522;0$y"},
      {5522, false, true, std_, ReportState::reset, "\x1b[?5522;2$y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.ansi ? " ansi" : " dec"));
    const Report r = s.get_report(c.value, c.ansi, c.clipboard, c.flavor);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.ansi, c.ansi);
    EXPECT_EQ(r.state, c.state);
    std::array<char, Report::kMaxEncodedSize> buf{};
    auto n = r.encode(buf);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(std::string(buf.data(), *n), c.bytes);
  }
}

TEST(ModeState, ReportEncodeFitsTheLongestAndRejectsShortBuffers) {
  const Report longest{65535, false, ReportState::permanently_reset};
  std::array<char, Report::kMaxEncodedSize> buf{};
  auto n = longest.encode(buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf.data(), *n), "\x1b[?65535;4$y");

  std::array<char, 8> small{};
  auto e = Report{25, false, ReportState::set}.encode(small);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error(), Report::EncodeError::NoSpaceLeft);
}

}  // namespace
