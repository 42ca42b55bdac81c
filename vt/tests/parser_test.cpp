#include "terminal/parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "log_capture.hpp"
#include "stream_model.hpp"

namespace vorlen::terminal {
namespace {

using test::LogCapture;
using test::LogLine;
using test::RecordingHandler;
using test::TestParser;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> feed(TestParser& p, std::string_view bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    for (const auto& a : p.next(static_cast<std::uint8_t>(c))) out.push_back(RecordingHandler::describe(a));
  }
  return out;
}

std::string params_text(int n, char sep = ';') {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += sep;
    s += std::to_string(i);
  }
  return s;
}

std::string joined(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

struct Case {
  std::string name;
  std::string input;
  std::vector<std::string> events;
  ParserState end_state = ParserState::ground;
};

class ParserSequences : public ::testing::TestWithParam<Case> {};

TEST_P(ParserSequences, ProducesActions) {
  const Case& c = GetParam();
  TestParser p;
  EXPECT_EQ(feed(p, c.input), c.events);
  EXPECT_EQ(p.state, c.end_state);
}

const std::string k24 = params_text(24);

INSTANTIATE_TEST_SUITE_P(
    Table, ParserSequences,
    ::testing::Values(
        Case{"csi_params", "\x1b[1;2H", {"csi '' [1,2] sep=0x0 H"}},
        Case{"csi_colons", "\x1b[38:2::10:20:30m", {"csi '' [38,2,0,10,20,30] sep=0x1f m"}},
        Case{"csi_mixed_m", "\x1b[4:3;1m", {"csi '' [4,3,1] sep=0x1 m"}},
        Case{"csi_missing_first", "\x1b[;5H", {"csi '' [0,5] sep=0x0 H"}},
        Case{"csi_empty_last", "\x1b[1;m", {"csi '' [1] sep=0x0 m"}},
        Case{"csi_no_params", "\x1b[m", {"csi '' [] sep=0x0 m"}},
        Case{"csi_saturates", "\x1b[99999;65536;65535m", {"csi '' [65535,65535,65535] sep=0x0 m"}},
        Case{"csi_24_params", "\x1b[" + k24 + "m", {"csi '' [" + joined(24) + "] sep=0x0 m"}},
        Case{"csi_25_params", "\x1b[" + k24 + ";25m", {}},
        Case{"csi_sep_after_24th", "\x1b[" + k24 + ";m", {}},
        Case{"csi_private", "\x1b[?2026h", {"csi '?' [2026] sep=0x0 h"}},
        Case{"csi_two_markers", "\x1b[??1h", {}},
        Case{"csi_marker_after_param", "\x1b[1?h", {}},
        Case{"csi_leading_colon", "\x1b[:1m", {}},
        Case{"csi_intermediate", "\x1b[1 q", {"csi ' ' [1] sep=0x0 q"}},
        Case{"csi_param_after_intermediate", "\x1b[ 1q", {}},
        Case{"csi_c1_introducer", "\x9b" "5A", {"csi '' [5] sep=0x0 A"}},
        Case{"csi_executes_c0", "\x1b[1\x08;2H", {"execute 0x08", "csi '' [1,2] sep=0x0 H"}},
        Case{"csi_del_ignored", "\x1b[1\x7f;2H", {"csi '' [1,2] sep=0x0 H"}},
        Case{"csi_cancelled", "\x1b[3\x18" "1m", {"execute 0x18", "print 31", "print 6d"}},
        Case{"csi_restarted_by_esc", "\x1b[1;2\x1b[3m", {"csi '' [3] sep=0x0 m"}},
        Case{"csi_unfinished", "\x1b[12;3", {}, ParserState::csi_param},
        Case{"esc_plain", "\x1b" "D", {"esc '' D"}},
        Case{"esc_intermediate", "\x1b(B", {"esc '(' B"}},
        Case{"esc_st", "\x1b\\", {"esc '' \\"}},
        Case{"esc_c1_executed", "\x1b\x84", {"execute 0x84"}},
        Case{"esc_c0_executed", "\x1b\x07" "7", {"execute 0x07", "esc '' 7"}},
        Case{"ground_print_and_c0", "a\x7f\r", {"print 61", "print 7f", "execute 0x0d"}},
        Case{"osc_bel", "\x1b]2;title\x07", {"osc '2;title' 0x07"}},
        Case{"osc_esc", "\x1b]2;title\x1b\\", {"osc '2;title' 0x1b", "esc '' \\"}},
        Case{"osc_c1_st_is_data", "\x1b]2;a\x9c" "b\x07", {"osc '2;a\x9c" "b' 0x07"}},
        Case{"osc_c1_introducer", "\x9d" "0;x\x07", {"osc '0;x' 0x07"}},
        Case{"osc_cancelled", "\x1b]0;t\x18", {"execute 0x18"}},
        Case{"osc_c0_ignored", "\x1b]0;a\x01" "b\x07", {"osc '0;ab' 0x07"}},
        Case{"osc_unfinished", "\x1b]0;abc", {}, ParserState::osc_string},
        Case{"dcs",
             "\x1bP1;2|a\x9c\x1b\\",
             {"dcs_hook '' [1,2] |", "dcs_put 0x61", "dcs_put 0x9c", "dcs_unhook", "esc '' \\"}},
        Case{"dcs_private_intermediate",
             "\x1bP>$q\x1b\\",
             {"dcs_hook '>$' [] q", "dcs_unhook", "esc '' \\"}},
        Case{"dcs_c0_passed", "\x1bPq\x0a\x18", {"dcs_hook '' [] q", "dcs_put 0x0a", "dcs_unhook", "execute 0x18"}},
        Case{"dcs_colon_ignored", "\x1bP1:2qxyz\x1b\\", {"esc '' \\"}},
        Case{"dcs_25_params",
             "\x1bP" + k24 + ";25qa\x1b\\",
             {"dcs_put 0x61", "dcs_unhook", "esc '' \\"}},
        Case{"dcs_c1_introducer", "\x90q\x1b\\", {"dcs_hook '' [] q", "dcs_unhook", "esc '' \\"}},
        Case{"apc_esc",
             "\x1b_Ga\x1b\\",
             {"apc_start", "apc_put 0x47", "apc_put 0x61", "apc_end true", "esc '' \\"}},
        Case{"apc_st", "\x1b_a\x9c", {"apc_start", "apc_put 0x61", "apc_end true"}},
        Case{"apc_cancelled", "\x1b_a\x18", {"apc_start", "apc_put 0x61", "apc_end false", "execute 0x18"}},
        Case{"apc_other_c1", "\x1b_a\x85", {"apc_start", "apc_put 0x61", "apc_end false", "execute 0x85"}},
        Case{"apc_reentered_no_second_start",
             "\x1b_a\x9f" "b\x9c",
             {"apc_start", "apc_put 0x61", "apc_put 0x62", "apc_end true"}},
        Case{"apc_high_bytes_dropped", "\x1b_a\xc3\xa9\x9c", {"apc_start", "apc_put 0x61", "apc_end true"}},
        Case{"sos_pm_share_state", "\x1bXs\x9c\x1b^p\x9c",
             {"apc_start", "apc_put 0x73", "apc_end true", "apc_start", "apc_put 0x70", "apc_end true"}}),
    [](const auto& tp) { return tp.param.name; });

TEST(Parser, OscParserResetOnEntryAndNotOnReentry) {
  TestParser p;
  feed(p, "\x1b]1;a\x07\x1b]2;b\x07");
  EXPECT_EQ(p.osc_parser.resets, 2);
  EXPECT_EQ(p.osc_parser.command.data, "2;b");
  // 0x9D inside an OSC string is data, not a new introducer.
  feed(p, "\x1b]3\x9d" "c\x07");
  EXPECT_EQ(p.osc_parser.resets, 3);
  EXPECT_EQ(p.osc_parser.command.data, "3\x9d" "c");
}

TEST(Parser, EachTransitionHasTheDocumentedShape) {
  EXPECT_EQ(sizeof(kParserTable), 7168u);
  const auto at = [](unsigned b, ParserState s) { return kParserTable[b][static_cast<std::size_t>(s)]; };
  for (std::size_t s = 0; s < kParserStateCount; ++s) {
    const auto st = static_cast<ParserState>(s);
    EXPECT_EQ(at(0x1B, st).state, ParserState::escape);
    EXPECT_EQ(at(0x18, st).state, ParserState::ground);
    EXPECT_EQ(at(0x18, st).action, TransitionAction::execute);
  }
  EXPECT_EQ(at(0x9C, ParserState::dcs_passthrough).action, TransitionAction::put);
  EXPECT_EQ(at(0x9C, ParserState::osc_string).action, TransitionAction::osc_put);
  EXPECT_EQ(at(0x9C, ParserState::sos_pm_apc_string).state, ParserState::ground);
  EXPECT_EQ(at(0x3A, ParserState::csi_entry).state, ParserState::csi_ignore);
  EXPECT_EQ(at(0x3A, ParserState::csi_param).action, TransitionAction::param);
  EXPECT_EQ(at(0xA0, ParserState::ground).action, TransitionAction::none);
}

class ParserLog : public ::testing::Test {
 protected:
  LogCapture log;
  TestParser p;
};

TEST_F(ParserLog, ColonSeparatorOutsideSgrIsDroppedWithWarning) {
  EXPECT_THAT(feed(p, "\x1b[1:2H"), IsEmpty());
  EXPECT_THAT(log.lines,
              ElementsAre(LogLine{1, "parser",
                                  "CSI colon or mixed separators only allowed for 'm' command, got: "
                                  "ESC [  { 1, 2 } H"}));
  // Logged every time.
  feed(p, "\x1b[>1:2;3c");
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].message,
            "CSI colon or mixed separators only allowed for 'm' command, got: ESC [ > { 1, 2, 3 } c");
}

TEST_F(ParserLog, TooManyIntermediatesKeepsFirstFourAndWarns) {
  EXPECT_THAT(feed(p, "\x1b(((((B"), ElementsAre("esc '((((' B"));
  EXPECT_THAT(log.lines, ElementsAre(LogLine{1, "parser", "invalid intermediates count"}));
  feed(p, "\x1b[ !\"#$q");
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(ParserLog, DroppedParametersAreSilent) {
  EXPECT_THAT(feed(p, "\x1b[" + params_text(25) + "m"), IsEmpty());
  EXPECT_THAT(feed(p, "\x1b[" + params_text(25, ':') + "m"), IsEmpty());
  EXPECT_THAT(log.lines, IsEmpty());
}

TEST(ParserLogForm, RecordsFormatAsLogged) {
  const std::uint8_t paren[] = {'('};
  EXPECT_EQ(fmt::format("{}", EscRecord{.intermediates_data = paren, .intermediates_len = 1, .final = 'B'}),
            "ESC ( B");
  EXPECT_EQ(fmt::format("{}", EscRecord{.final = 'D'}), "ESC  D");
  const std::uint8_t q[] = {'?'};
  const std::uint16_t p[] = {1049};
  EXPECT_EQ(fmt::format("{}", CsiRecord{.intermediates_data = q,
                                        .params_data = p,
                                        .intermediates_len = 1,
                                        .params_len = 1,
                                        .final = 'h'}),
            "ESC [ ? { 1049 } h");
  EXPECT_EQ(fmt::format("{}", CsiRecord{.final = 'm'}), "ESC [  {  } m");
}

}  // namespace
}  // namespace vorlen::terminal
