// DCS requests, APC strings and rectangle checksums through a whole
// terminal: the answers read the terminal's own state and reach the host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/vt_driver.hpp"
#include "vorlen.h"

namespace vorlen::test {
namespace {

using terminal::style::Color;
using terminal::style::Style;
using HandleSetup = std::function<void(VorlenTerminal)>;

struct Case {
  std::string_view name;
  std::string input;
  HandleSetup setup;
  std::vector<std::string> effects;  // expected effect lines
};

// Every case must give the same effects whole, at every single split and
// byte by byte.
void check_every_split(const Case& c, const DriverHost& host = {}) {
  SCOPED_TRACE(c.name);
  auto run = [&](const std::vector<std::size_t>& splits) {
    return drive_with(c.input, 80, 24, host, splits, [&](VorlenTerminal t) {
             if (c.setup) c.setup(t);
           }).effects;
  };
  EXPECT_EQ(run({}), c.effects);
  for (std::size_t at = 1; at < c.input.size(); ++at) ASSERT_EQ(run({at}), c.effects) << "split at " << at;
  std::vector<std::size_t> all;
  for (std::size_t at = 1; at < c.input.size(); ++at) all.push_back(at);
  EXPECT_EQ(run(all), c.effects) << "byte by byte";
}

void set_name(VorlenTerminal t, std::string_view name) {
  const VorlenString s{reinterpret_cast<const std::uint8_t*>(name.data()), name.size()};
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TERMINAL_NAME, &s), VORLEN_SUCCESS);
}

void set_bool(VorlenTerminal t, int code, bool on) { ASSERT_EQ(vorlen_terminal_set(t, code, &on), VORLEN_SUCCESS); }

void set_mode(VorlenTerminal t, std::uint16_t tag, bool on) {
  const VorlenModeValue m{tag, on};
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_MODE, &m), VORLEN_SUCCESS);
}

TEST(StreamTerminalDcs, RequestsAnswerFromTheTerminal) {
  const HandleSetup bold_red = [](VorlenTerminal t) {
    Style& pen = t->terminal.screen().cursor.style;
    pen.flags = Style::kBold;
    pen.fg_color = Color::palette(1);
  };
  const HandleSetup margins = [](VorlenTerminal t) {
    t->terminal.scrolling_region = {4, 19, 2, 9};
    set_mode(t, 69, true);
  };
  const HandleSetup blinking_bar = [](VorlenTerminal t) {
    const std::uint32_t bar = 0;
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CURSOR_STYLE, &bar), VORLEN_SUCCESS);
    set_bool(t, VORLEN_TERMINAL_OPT_CURSOR_BLINK, true);
  };
  const Case cases[] = {
      {"terminal name by default", "\x1bP+q544E\x1b\\", {},
       {"write_pty: \\x1bP1+r544E=787465726D2D766F726C656E\\x1b\\\\"}},
      {"terminal name set by the host", "\x1bP+q544e;436F\x1b\\", [](VorlenTerminal t) { set_name(t, "vt-x"); },
       {"write_pty: \\x1bP1+r544E=76742D78\\x1b\\\\", "write_pty: \\x1bP1+r436F=323536\\x1b\\\\"}},
      {"sgr of the default pen", "\x1bP$qm\x1b\\", {}, {"write_pty: \\x1bP1$r0m\\x1b\\\\"}},
      {"sgr of a bold red pen", "\x1bP$qm\x1b\\", bold_red, {"write_pty: \\x1bP1$r0;1;31m\\x1b\\\\"}},
      {"top and bottom margins", "\x1bP$qr\x1b\\", margins, {"write_pty: \\x1bP1$r5;20r\\x1b\\\\"}},
      {"left and right margins", "\x1bP$qs\x1b\\", margins, {"write_pty: \\x1bP1$r3;10s\\x1b\\\\"}},
      {"left and right margins without mode 69", "\x1bP$qs\x1b\\", {}, {"write_pty: \\x1bP0$r\\x1b\\\\"}},
      {"cursor style from the host's defaults", "\x1bP$q q\x1b\\", blinking_bar,
       {"write_pty: \\x1bP1$r5 q\\x1b\\\\"}},
      // Blinking until a default says otherwise.
      {"default cursor style", "\x1bP$q q\x1b\\", {}, {"write_pty: \\x1bP1$r1 q\\x1b\\\\"}},
  };
  for (const Case& c : cases) check_every_split(c);
}

TEST(StreamTerminalDcs, BadRequestsLogAndSendNothing) {
  const auto overflow = drive("\x1bP$qabc\x1b\\", 80, 24);
  EXPECT_TRUE(overflow.effects.empty()) << overflow.text();
  ASSERT_EQ(overflow.log.size(), 1u) << overflow.text();
  EXPECT_EQ(overflow.log[0], (LogLine{2, "terminal_dcs", "error putting byte into DCS handler err=error.NoSpaceLeft"}));

  const auto unknown = drive("\x1bP1q\x1b\\", 80, 24);
  EXPECT_TRUE(unknown.effects.empty());
  ASSERT_EQ(unknown.log.size(), 1u) << unknown.text();
  EXPECT_EQ(unknown.log[0].message, "unknown DCS hook: .{ .intermediates = {  }, .params = { 1 }, .final = 113 }");

  // A refused name leaves the built-in one.
  const auto refused = drive_with("\x1bP+q544E\x1b\\", 80, 24, {}, {}, [](VorlenTerminal t) {
    const std::string long_name(129, 'n');
    const VorlenString s{reinterpret_cast<const std::uint8_t*>(long_name.data()), long_name.size()};
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TERMINAL_NAME, &s), VORLEN_INVALID_VALUE);
  });
  EXPECT_EQ(refused.effects,
            std::vector<std::string>{"write_pty: \\x1bP1+r544E=787465726D2D766F726C656E\\x1b\\\\"});
}

TEST(StreamTerminalDcs, NoHostNoReply) {
  VorlenTerminal t = nullptr;
  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 3), VORLEN_SUCCESS);
  const std::string in = "\x1bP+q544E\x1b\\\x1bP$qm\x1b\\";
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
  bool failed = true;
  ASSERT_EQ(vorlen_terminal_get(t, VORLEN_TERMINAL_DATA_ACTION_FAILED, &failed), VORLEN_SUCCESS);
  EXPECT_FALSE(failed);
  vorlen_terminal_free(t);
}

TEST(StreamTerminalChecksum, RectangleReports) {
  const HandleSetup on = [](VorlenTerminal t) { set_bool(t, VORLEN_TERMINAL_OPT_CHECKSUM_REPORTS, true); };
  const HandleSetup on_positive = [](VorlenTerminal t) {
    set_bool(t, VORLEN_TERMINAL_OPT_CHECKSUM_REPORTS, true);
    const std::uint8_t keep_positive = 1;
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CHECKSUM_DEFAULT, &keep_positive), VORLEN_SUCCESS);
  };
  const Case cases[] = {
      {"off: no report", "A\x1b[1;1;1;1;24;80*y", {}, {}},
      {"off: the extension is not taken", "A\x1b[1#y", [](VorlenTerminal) {}, {}},
      {"empty screen", "\x1b[1;1;1;1;24;80*y", on, {"write_pty: \\x1bP1!~0000\\x1b\\\\"}},
      {"only A", "A\x1b[7;1;1;1;24;80*y", on, {"write_pty: \\x1bP7!~FFBF\\x1b\\\\"}},
      {"only A, defaults for the corners", "A\x1b[1*y", on, {"write_pty: \\x1bP1!~FFBF\\x1b\\\\"}},
      {"only A, kept positive", "A\x1b[1#y\x1b[1;1;1;1;24;80*y", on, {"write_pty: \\x1bP1!~0041\\x1b\\\\"}},
      {"top below bottom", "A\x1b[1;1;5;5;2;2*y", on, {"write_pty: \\x1bP1!~0000\\x1b\\\\"}},
      {"positive by the host's default", "A\x1b[2;1;1;1;1;1*y", on_positive, {"write_pty: \\x1bP2!~0041\\x1b\\\\"}},
  };
  for (const Case& c : cases) check_every_split(c);
}

TEST(StreamTerminalChecksum, OriginModeCountsFromTheMargins) {
  // "B" at row 3, column 4 (1-based); the region starts there.
  const auto run = drive_with("\x1b[1;1;1;1;1;1*y", 10, 5, {}, {}, [](VorlenTerminal t) {
    set_bool(t, VORLEN_TERMINAL_OPT_CHECKSUM_REPORTS, true);
    terminal::Terminal& term = t->terminal;
    term.screen().cursor_absolute(3, 2);
    term.print('B');
    term.scrolling_region = {2, 4, 3, 9};
    set_mode(t, 6, true);
  });
  EXPECT_EQ(run.effects, std::vector<std::string>{"write_pty: \\x1bP1!~FFBE\\x1b\\\\"}) << run.text();
}

TEST(StreamTerminalApc, UnclaimedStringsReachTheHost) {
  DriverHost host;
  host.unknown_sequence = true;
  const HandleSetup capture4 = [](VorlenTerminal t) {
    const std::uint64_t n = 4;
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE_MAX_BYTES, &n), VORLEN_SUCCESS);
  };
  const Case cases[] = {
      {"cut at the limit", "\x1b_hello\x1b\\", capture4,
       {"unknown_sequence: kind=0 truncated=true bel=false bytes=hell"}},
      {"within the limit", "\x1b_hi\x1b\\x", capture4, {"unknown_sequence: kind=0 truncated=false bel=false bytes=hi"}},
      {"kitty graphics are claimed", "\x1b_Gf=100;AAAA\x1b\\", capture4, {}},
      {"limit 0 captures nothing", "\x1b_hello\x1b\\", {}, {}},
      {"cancelled strings are not reported", "\x1b_hello\x18", capture4, {}},
  };
  for (const Case& c : cases) check_every_split(c, host);
}

}  // namespace
}  // namespace vorlen::test
