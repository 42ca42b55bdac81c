#include "terminal/stream.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "log_capture.hpp"
#include "stream_recording.hpp"

namespace vorlen::terminal::stream {
namespace {

using test::LogCapture;
using test::LogLine;
using test::CallRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

template <Answers A = Answers::app>
using TestStream = Stream<CallRecorder, A>;

constexpr std::uint32_t kWarn = 1;
constexpr std::uint32_t kErr = 0;
constexpr std::uint32_t kInfo = 2;

struct Outcome {
  std::vector<std::string> calls;
  std::vector<LogLine> logs;
};

// Feeds the input in pieces cut at the given offsets.
template <Answers A = Answers::app>
Outcome run(std::string_view input, const std::vector<std::size_t>& cuts = {}) {
  reset_once_for_test();
  LogCapture logs;
  TestStream<A> s;
  std::size_t prev = 0;
  for (std::size_t cut : cuts) {
    s.write(input.substr(prev, cut - prev));
    prev = cut;
  }
  s.write(input.substr(prev));
  return {std::move(s.handler.calls), std::move(logs.lines)};
}

struct Case {
  std::string name;
  std::string input;
  std::vector<std::string> calls;
  std::vector<std::string> warnings;  // "stream" warnings, in order
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> stream_warnings(const std::vector<LogLine>& logs) {
  std::vector<std::string> out;
  for (const auto& l : logs)
    if (l.scope == "stream" && l.level == kWarn) out.push_back(l.message);
  return out;
}

class StreamDispatch : public ::testing::TestWithParam<Case> {};

TEST_P(StreamDispatch, GivesCalls) {
  const Case& c = GetParam();
  const Outcome whole = run(c.input);
  EXPECT_EQ(whole.calls, c.calls);
  EXPECT_EQ(stream_warnings(whole.logs), c.warnings);
}

// Cutting the input anywhere gives the same calls and messages.
TEST_P(StreamDispatch, SameWhenCutAnywhere) {
  const Case& c = GetParam();
  const Outcome whole = run(c.input);
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    const Outcome part = run(c.input, {cut});
    EXPECT_EQ(part.calls, whole.calls) << "cut at " << cut;
    EXPECT_EQ(part.logs, whole.logs) << "cut at " << cut;
  }
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < c.input.size(); ++i) every.push_back(i);
  EXPECT_EQ(run(c.input, every).calls, whole.calls) << "byte by byte";
}

const std::vector<Case> kControlCases = {
    {"text", "ab\xe2\x94\x80" "c", {"print ab\xe2\x94\x80" "c"}, {}},
    {"c0_controls", "a\r\n\b\t\x07\x05\x0b\x0c", {"print a", "carriage_return", "linefeed", "backspace",
                                                  "horizontal_tab 1", "bell", "enquiry", "linefeed", "linefeed"},
     {}},
    {"nul_soh_stx_do_nothing", std::string("a\x00\x01\x02" "b", 5), {"print ab"}, {}},
    {"shift_out_in", "\x0eq\x0fq", {"invoke_charset gl g1 locking", "print q", "invoke_charset gl g0 locking",
                                    "print q"},
     {}},
    {"invalid_c0_logged_once", "\x03\x1c\x03", {}, {"invalid C0 character, ignoring: 0x3",
                                                    "invalid C0 character, ignoring: 0x1c"}},
    {"del_is_printed", "a\x7f" "b", {"print a\x7f" "b"}, {}},
    {"lone_0x9b_is_replacement", "\x9b" "1m", {"print \xef\xbf\xbd" "1m"}, {}},
    {"utf8_c1_dropped", "a\xc2\x85" "b", {"print ab"},
     {"ignoring UTF-8-decoded C1 controls, first: 0x85"}},
    {"cut_character_then_ascii", "\xe2" "A", {"print \xef\xbf\xbd" "A"}, {}},
    {"designate_dec_special", "\x1b(0lq\x1b(B", {"configure_charset g0 dec_special", "print lq",
                                                  "configure_charset g0 ascii"},
     {}},
    {"designate_british_g3", "\x1b+A", {"configure_charset g3 british"}, {}},
    {"charset_bad_intermediate", "\x1b-A\x1b" "A", {}, {"invalid charset intermediate: { 45 }",
                                                       "invalid charset intermediate: {  }"}},
    {"charset_other_final", "\x1b(K", {}, {"unimplemented ESC action: ESC ( K"}},
    {"esc_simple", "\x1b" "7\x1b" "8\x1b" "D\x1b" "E\x1b" "H\x1b" "M\x1b" "c",
     {"save_cursor", "restore_cursor", "index", "next_line", "tab_set", "reverse_index", "full_reset"},
     {}},
    {"esc_shifts", "\x1bN\x1bO\x1bn\x1bo\x1b|\x1b}\x1b~",
     {"invoke_charset gl g2 single", "invoke_charset gl g3 single", "invoke_charset gl g2 locking",
      "invoke_charset gl g3 locking", "invoke_charset gr g3 locking", "invoke_charset gr g2 locking",
      "invoke_charset gr g1 locking"},
     {}},
    {"keypad", "\x1b=\x1b>", {"set_mode ?66", "reset_mode ?66"}, {}},
    {"keypad_with_intermediate", "\x1b =", {}, {"unimplemented setMode: ESC   ="}},
    {"protection_and_decid", "\x1bV\x1bW\x1bZ",
     {"protected_mode iso", "protected_mode off", "device_attributes primary"}, {}},
    {"decaln", "\x1b#8", {"decaln"}, {}},
    {"esc_hash_3_once", "\x1b#3\x1b#3", {}, {"unimplemented ESC action: ESC # 3"}},
    {"esc_bang_7", "\x1b!7", {}, {"invalid command: ESC ! 7"}},
    {"st_alone", "\x1b\\", {}, {}},
    {"esc_with_intermediate_rejected", "\x1b D\x1b E\x1b c",
     {}, {"invalid index command: ESC   D", "invalid next line command: ESC   E",
          "invalid full reset command: ESC   c"}},
    {"c1_in_escape_is_esc_e", "\x1b\x85" "a", {"next_line", "print a"}, {}},
    {"c1_unknown_once", "\x1b\x87\x1b\x87", {}, {"unimplemented ESC action: ESC  G"}},
    {"can_aborts_csi", "\x1b[3\x18" "1m", {"print 1m"}, {}},
    {"csi_param_control_executed", "\x1b[2\rA", {"carriage_return", "cursor_up 2"}, {}},
    {"csi_param_etx_logged", "\x1b[2\x03" "A", {"cursor_up 2"}, {"invalid C0 character, ignoring: 0x3"}},
    {"csi_param_dropped_controls", "\x1b[2\x10\x19\x7f" "A", {"cursor_up 2"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Controls, StreamDispatch, ::testing::ValuesIn(kControlCases),
                         [](const auto& param_info) { return param_info.param.name; });

const std::vector<Case> kCsiCases = {
    {"cuu_default_and_zero", "\x1b[A\x1b[0A\x1b[5k", {"cursor_up 1", "cursor_up 0", "cursor_up 5"}, {}},
    {"cuu_too_many_params", "\x1b[3;4A", {}, {"invalid cursor up command: ESC [  { 3, 4 } A"}},
    {"cuu_intermediate", "\x1b[?2A\x1b[?2k", {}, {"ignoring unimplemented CSI A with intermediates: ?",
                                                  "ignoring unimplemented CSI A with intermediates: ?"}},
    {"moves", "\x1b[2B\x1b[3C\x1b[4D\x1b[2j\x1b[5E\x1b[F\x1b[7G\x1b[7`\x1b[2a\x1b[3d\x1b[4e",
     {"cursor_down 2", "cursor_right 3", "cursor_left 4", "cursor_left 2", "cursor_down 5", "carriage_return",
      "cursor_up 1", "carriage_return", "cursor_col_absolute 7", "cursor_col_absolute 7", "cursor_col_relative 2",
      "cursor_row_absolute 3", "cursor_row_relative 4"},
     {}},
    {"cup_forms", "\x1b[H\x1b[5H\x1b[3;4f\x1b[;7H", {"cursor_pos 1 1", "cursor_pos 5 1", "cursor_pos 3 4",
                                                     "cursor_pos 0 7"},
     {}},
    {"cup_three_params", "\x1b[1;2;3H", {}, {"invalid CUP command: ESC [  { 1, 2, 3 } H"}},
    {"colon_outside_sgr", "\x1b[4:1H", {},
     {"CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { 4, 1 } H"}},
    {"ich_zero_is_one", "\x1b[0@\x1b[3@", {"insert_blanks 1", "insert_blanks 3"}, {}},
    {"ich_intermediate", "\x1b[>@", {}, {"ignoring unimplemented CSI @: ESC [ > {  } @"}},
    {"erase_display", "\x1b[J\x1b[2J\x1b[?3J\x1b[22J",
     {"erase_display 0", "erase_display 2", "erase_display 3 protected", "erase_display 22"}, {}},
    {"erase_display_rejected", "\x1b[4J\x1b[>J", {}, {"invalid erase display command: ESC [  { 4 } J",
                                                      "invalid erase display command: ESC [ > {  } J"}},
    {"erase_line", "\x1b[K\x1b[?1K\x1b[3K", {"erase_line 0", "erase_line 1 protected"},
     {"invalid erase line command: ESC [  { 3 } K"}},
    {"editing", "\x1b[2L\x1b[M\x1b[0P\x1b[4X\x1b[S\x1b[3T\x1b[2I\x1b[Z\x1b[9b",
     {"insert_lines 2", "delete_lines 1", "delete_chars 0", "erase_chars 4", "scroll_up 1", "scroll_down 3",
      "horizontal_tab 2", "horizontal_tab_back 1", "print_repeat 9"},
     {}},
    {"tab_control", "\x1b[W\x1b[0W\x1b[2W\x1b[5W\x1b[?5W\x1b[7W",
     {"tab_set", "tab_set", "tab_clear current", "tab_clear all", "tab_reset"},
     {"invalid cursor tabulation control: ESC [  { 7 } W"}},
    {"tab_clear", "\x1b[g\x1b[0g\x1b[3g\x1b[2g\x1b[300g\x1b[1;2g",
     {"tab_clear current", "tab_clear current", "tab_clear all"},
     {"unknown tab clear mode: @enumFromInt(2)", "invalid tab clear mode: 300",
      "invalid tab clear command: ESC [  { 1, 2 } g"}},
    {"modes", "\x1b[?25;9999;1049h\x1b[4l\x1b[?9999l",
     {"set_mode ?25", "set_mode ?1049", "reset_mode 4"}, {"unimplemented mode: 9999"}},
    {"modes_bad_intermediate", "\x1b[>1h", {}, {"invalid set mode command: ESC [ > { 1 } h"}},
    {"mode_over_32767", "\x1b[?32769h", {}, {"unimplemented mode: 32769"}},
    {"dec_mode_with_ansi_bit", "\x1b[?32772h\x1b[?32772$p\x1b[?32772r",
     {"request_mode_unknown ?32772"}, {"unimplemented mode: 32772", "unimplemented restore mode: 32772"}},
    {"decrqm", "\x1b[?25$p\x1b[4$p\x1b[?117$p\x1b[25$p\x1b[?1;2$p",
     {"request_mode ?25", "request_mode 4", "request_mode_unknown ?117", "request_mode_unknown 25"},
     {"invalid DECRQM command: ESC [ ?$ { 1, 2 } p"}},
    {"decstr", "\x1b[!p\x1b[1!p\x1b[p", {"soft_reset"},
     {"invalid DECSTR command: ESC [ ! { 1 } p", "ignoring unimplemented CSI p with intermediates: "}},
    {"cursor_style", "\x1b[ q\x1b[4 q\x1b[7 q\x1b[1;2 q", {"cursor_style 0", "cursor_style 4"},
     {"invalid cursor style value: 7", "invalid set cursor style command: ESC [   { 1, 2 } q"}},
    {"decsca", "\x1b[\"q\x1b[1\"q\x1b[2\"q\x1b[3\"q",
     {"protected_mode off", "protected_mode dec", "protected_mode off"},
     {"invalid set protected mode command: ESC [ \" { 3 } q"}},
    {"xtversion", "\x1b[>q\x1b[>0q\x1b[q", {"xtversion", "xtversion"},
     {"ignoring unimplemented CSI q with intermediates: "}},
    {"decstbm", "\x1b[r\x1b[5r\x1b[5;0r\x1b[1;2;3r",
     {"top_and_bottom_margin 0 0", "top_and_bottom_margin 5 0", "top_and_bottom_margin 5 0"},
     {"invalid DECSTBM command: ESC [  { 1, 2, 3 } r"}},
    {"xtrestore", "\x1b[?1049;9999r", {"restore_mode ?1049"}, {"unimplemented restore mode: 9999"}},
    {"csi_s", "\x1b[s\x1b[2;0s\x1b[5s\x1b[1;2;3s",
     {"left_and_right_margin_ambiguous", "left_and_right_margin 2 0", "left_and_right_margin 5 0"},
     {"invalid DECSLRM command: ESC [  { 1, 2, 3 } s"}},
    {"xtsave", "\x1b[?1049;9999s", {"save_mode ?1049"}, {"unimplemented save mode: 9999"}},
    {"xtshiftescape", "\x1b[>s\x1b[>0s\x1b[>1s\x1b[>2s",
     {"mouse_shift_capture false", "mouse_shift_capture false", "mouse_shift_capture true"},
     {"invalid XTSHIFTESCAPE command: ESC [ > { 2 } s"}},
    {"csi_s_markers", "\x1b[=s\x1b[?$s", {}, {"unknown CSI s with intermediate: ESC [ = {  } s",
                                             "ignoring unimplemented CSI s with intermediates: ESC [ ?$ {  } s"}},
    {"device_attributes", "\x1b[c\x1b[>c\x1b[=c\x1b[0c\x1b[<c\x1b[<c",
     {"device_attributes primary", "device_attributes secondary", "device_attributes tertiary",
      "device_attributes primary"},
     {"invalid device attributes command: ESC [ < {  } c"}},
    {"device_status", "\x1b[5n\x1b[6n\x1b[?6n\x1b[?996n\x1b[?998n\x1b[7n\x1b[<6n\x1b[>n\x1b[?6;1n",
     {"device_status operating_status", "device_status cursor_position", "device_status cursor_position_ext",
      "device_status color_scheme", "device_status visibility", "modify_key_format false"},
     {"invalid device status report command: ESC [  { 7 } n", "unknown CSI n with intermediate: 60",
      "invalid device status report command: ESC [ ? { 6, 1 } n"}},
    {"modify_key_format", "\x1b[>4;2m\x1b[>4m\x1b[>m\x1b[>1m\x1b[>3m\x1b[>4;2;1m",
     {"modify_key_format true", "modify_key_format false", "modify_key_format false", "modify_key_format false"},
     {"invalid setModifyKeyFormat: ESC [ > { 3 } m", "invalid setModifyKeyFormat: ESC [ > { 4, 2, 1 } m"}},
    {"sgr_marker_once", "\x1b[<1m\x1b[<1m\x1b[?$m", {},
     {"unknown CSI m with intermediate: 60", "ignoring unimplemented CSI m with intermediates: ?$"}},
    {"window_ops", "\x1b[8;40;120t\x1b[8;40t\x1b[8t\x1b[14t\x1b[16t\x1b[18t\x1b[19t\x1b[21t\x1b[22;0t\x1b[23;2t",
     {"resize_window 40 120", "resize_window 40 0", "resize_window 0 0", "size_report 0", "size_report 1",
      "size_report 2", "size_report 3", "size_report 4"},
     {}},
    {"window_ops_rejected", "\x1b[8;1;2;3t\x1b[14;2t\x1b[22t\x1b[22;1t\x1b[23t\x1b[11t\x1b[11t\x1b[>t",
     {},
     {"ignoring CSI 8 t with extra parameters: ESC [  { 8, 1, 2, 3 } t",
      "ignoring CSI 14 t with extra parameters: ESC [  { 14, 2 } t",
      "ignoring CSI 22/23 t with extra parameters: ESC [  { 22 } t",
      "ignoring CSI 22/23 t with extra parameters: ESC [  { 23 } t",
      "ignoring CSI t with unimplemented parameter: ESC [  { 11 } t",
      "ignoring unimplemented CSI t with intermediates: ESC [ > {  } t"}},
    {"kitty_keyboard", "\x1b[?u\x1b[>5u\x1b[>u\x1b[<u\x1b[<9u\x1b[=5;2u\x1b[=3u\x1b[u",
     {"kitty_keyboard_query", "kitty_keyboard_push 5", "kitty_keyboard_push 0", "kitty_keyboard_pop 1",
      "kitty_keyboard_pop 9", "kitty_keyboard_set 2 5", "kitty_keyboard_set 1 3", "restore_cursor"},
     {}},
    {"kitty_keyboard_rejected", "\x1b[=40u\x1b[>40u\x1b[=1;4u\x1b[!u\x1b[?$u", {},
     {"invalid setKittyKeyboard command: ESC [ = { 40 } u", "invalid pushKittyKeyboard command: ESC [ > { 40 } u",
      "invalid setKittyKeyboard command: ESC [ = { 1, 4 } u", "unknown CSI u with intermediate: ESC [ ! {  } u",
      "ignoring unimplemented CSI u: ESC [ ?$ {  } u"}},
    {"checksums", "\x1b[1#y\x1b[#y\x1b[1;1;2;3;24;80*y\x1b[7*y\x1b[1;2#y\x1b[1;2;3;4;5;6;7*y\x1b[y",
     {"checksum_extension 1", "checksum_extension 0", "checksum_rect 1 2 3 24 80", "checksum_rect 7 0 0 0 0"},
     {"invalid XTCHECKSUM command: ESC [ # { 1, 2 } y", "invalid DECRQCRA command: ESC [ * { 1, 2, 3, 4, 5, 6, 7 } y",
      "ignoring unimplemented CSI y: ESC [  {  } y"}},
    {"decsasd", "\x1b[1$}\x1b[0$}\x1b[2$}", {"active_status_display 1", "active_status_display 0"},
     {"unimplemented CSI callback: ESC [ $ { 2 } }"}},
    {"unimplemented_finals", "\x1b[5i\x1b[~", {},
     {"unimplemented CSI action: ESC [  { 5 } i", "unimplemented CSI action: ESC [  {  } ~"}},
    {"sgr", "\x1b[m\x1b[;1m\x1b[38:2::10:20:30m\x1b[4:3m",
     {"set_attribute unset", "set_attribute unset", "set_attribute bold", "set_attribute fg 10,20,30",
      "set_attribute underline 3"},
     {}},
    {"csi_too_many_params_silent", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25H", {}, {}},
    {"csi_24_params_dispatch", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24J", {},
     {"invalid erase display command: ESC [  { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
      "20, 21, 22, 23, 24 } J"}},
    {"csi_8bit_introducer_in_escape", "\x1b\x9b" "2A", {"cursor_up 2"}, {}},
    {"csi_ignore_second_marker", "\x1b[??1hx", {"print x"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Csi, StreamDispatch, ::testing::ValuesIn(kCsiCases),
                         [](const auto& param_info) { return param_info.param.name; });

const std::vector<Case> kStringCases = {
    {"osc_title_bel", "\x1b]2;title\x07", {"window_title title"}, {}},
    {"osc_title_st", "\x1b]0;ti\xc3\xa9\x1b\\x", {"window_title ti\xc3\xa9", "print x"}, {}},
    {"osc_title_with_0x9c", "\x1b]2;a\x9c" "b\x07", {}, {"change title request: invalid utf-8, ignoring request"}},
    {"osc_title_cancelled", "\x1b]0;t\x18" "x", {"print x"}, {"invalid C0 character, ignoring: 0x18"}},
    {"osc_controls_inside", "\x1b]2;a\x01" "b\x07", {"window_title ab"}, {}},
    {"osc_icon_once", "\x1b]1;icon\x07\x1b]1;icon\x07", {},
     {"OSC 1 (change icon) received and ignored icon=icon"}},
    {"osc_pwd_and_links", "\x1b]7;file:///tmp\x07\x1b]8;id=a;http://x\x1b\\l\x1b]8;;\x1b\\",
     {"report_pwd file:///tmp", "start_hyperlink http://x a", "print l", "end_hyperlink"}, {}},
    {"osc_mouse_shape", "\x1b]22;pointer\x07\x1b]22;\x07\x1b]22;Pointer\x07",
     {"mouse_shape 3", "mouse_shape 8"}, {"unknown cursor shape: Pointer"}},
    {"osc_prompt", "\x1b]133;A;k=r\x07", {"semantic_prompt 1 k=r"}, {}},
    {"osc_notification_progress", "\x1b]9;hello\x07\x1b]9;4;1;50\x07",
     {"desktop_notification |hello", "progress_report 1 50"}, {}},
    {"osc_clipboard", "\x1b]52;c;aGk=\x07", {"clipboard_operation c aGk="}, {}},
    {"osc_dropped_kinds", "\x1b]9;1;100\x07\x1b]3008;start=x\x07", {}, {}},
    {"osc_unknown_number_dropped", "\x1b]20;x\x07\x1b]01;x\x07", {}, {}},
    {"osc_8bit_introducer_in_escape", "\x1b\x9d" "2;t\x07", {"window_title t"}, {}},
    {"dcs", "\x1bP1$qm\x1b\\", {"dcs_hook '$' [1] q", "dcs_put m", "dcs_unhook"}, {}},
    {"dcs_with_0x9c_data", "\x1bP+q\x9c" "a\x1b\\", {"dcs_hook '+' [] q", "dcs_put \x9c" "a", "dcs_unhook"}, {}},
    {"apc_esc", "\x1b_Gf=100;AAAA\x1b\\", {"apc_start", "apc_put Gf=100;AAAA", "apc_end true"}, {}},
    {"apc_st_8bit", "\x1b^pm\x9cx", {"apc_start", "apc_put pm", "apc_end true", "print x"}, {}},
    {"apc_cancelled", "\x1b_ab\x18" "c", {"apc_start", "apc_put ab", "apc_end false", "print c"},
     {"invalid C0 character, ignoring: 0x18"}},
    {"apc_c0_and_high_bytes", "\x1b_a\x07\xa0" "b\x1b\\", {"apc_start", "apc_put a\x07" "b", "apc_end true"}, {}},
    {"apc_c1_ends_and_executes", "\x1b_a\x84", {"apc_start", "apc_put a", "apc_end false", "index"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Strings, StreamDispatch, ::testing::ValuesIn(kStringCases),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(StreamCore, CoreAnswersDifferInTwoRows) {
  const Outcome app = run<Answers::app>("\x1b[?6n\x1b[g");
  EXPECT_THAT(app.calls, ElementsAre("device_status cursor_position_ext", "tab_clear current"));
  const Outcome core = run<Answers::core>("\x1b[?6n\x1b[g\x1b[0g\x1b[?996n");
  EXPECT_THAT(core.calls, ElementsAre("tab_clear current", "device_status color_scheme"));
  EXPECT_THAT(stream_warnings(core.logs), ElementsAre("invalid device status report command: ESC [ ? { 6 } n",
                                                      "invalid tab clear command: ESC [  {  } g"));
}

TEST(StreamText, RunsOfTenThousandLetters) {
  struct Slices : CallRecorder {
    std::vector<std::size_t> sizes;
    Result print_slice(std::span<const std::uint32_t> cps) {
      sizes.push_back(cps.size());
      return CallRecorder::print_slice(cps);
    }
  };
  Stream<Slices> s;
  const std::string letters(10000, 'x');
  s.write(letters);
  EXPECT_THAT(s.handler.sizes, ElementsAre(4096, 4096, 1808));
  EXPECT_THAT(s.handler.calls, ElementsAre("print " + letters));
}

TEST(StreamText, AsciiThenUtf8IsOneRunAtEveryLength) {
  // Short ASCII is widened in the loop and the vector decoder continues
  // after it: whatever the length of the ASCII part, each stretch between
  // sequences is one run with every code point in order.
  struct Slices : CallRecorder {
    std::vector<std::size_t> sizes;
    Result print_slice(std::span<const std::uint32_t> cps) {
      sizes.push_back(cps.size());
      return CallRecorder::print_slice(cps);
    }
  };
  for (std::size_t n = 0; n <= 70; ++n) {
    const std::string ascii(n, 'a');
    Stream<Slices> s;
    s.write(ascii + "\xc3\xa9\xe2\x94\x80\x1b]2;t\x07" + ascii + "b\xc0");
    const std::string first = "print " + ascii + "\xc3\xa9\xe2\x94\x80";
    const std::string last = "print " + ascii + "b\xef\xbf\xbd";
    EXPECT_THAT(s.handler.calls, ElementsAre(first, "window_title t", last)) << n;
    EXPECT_THAT(s.handler.sizes, ElementsAre(n + 2, n + 2)) << n;
  }
}

TEST(StreamText, CharacterSplitOverCallsPrintsOnce) {
  TestStream<> s;
  s.write("\xe2\x94");
  EXPECT_THAT(s.handler.calls, IsEmpty());
  s.write("\x80");
  EXPECT_THAT(s.handler.calls, ElementsAre("print \xe2\x94\x80"));
}

TEST(StreamText, ControlsSplitRunsAtAnyPosition) {
  // A control at each position of a 20-letter line: the runs around it are
  // printed and the control executed between them.
  for (std::size_t at = 0; at < 20; ++at) {
    std::string line(20, 'a');
    line[at] = '\r';
    std::vector<std::string> want;
    if (at > 0) want.push_back("print " + std::string(at, 'a'));
    want.emplace_back("carriage_return");
    if (at < 19) want.push_back("print " + std::string(19 - at, 'a'));
    EXPECT_EQ(run(line).calls, want) << at;
  }
}

TEST(StreamText, SequencesAcrossTheSliceBoundary) {
  // One write longer than a slice, with sequences and a character cut by
  // the 4096-byte slice boundary; byte by byte gives the same.
  for (std::size_t pad = 4088; pad <= 4096; ++pad) {
    const std::string input = std::string(pad, 'x') + "\x1b[12;34H\xe2\x94\x80\x1b]2;t\x07" + "y";
    const Outcome whole = run(input);
    EXPECT_THAT(whole.calls, ElementsAre("print " + std::string(pad, 'x'), "cursor_pos 12 34",
                                         "print \xe2\x94\x80", "window_title t", "print y"));
    std::vector<std::size_t> every;
    for (std::size_t i = 4080; i < input.size(); ++i) every.push_back(i);
    EXPECT_EQ(run(input, every).calls, whole.calls);
  }
}

// Calls and log lines of the input fed whole and fed one byte at a time.
void expect_same_whole_and_byte_by_byte(const std::string& input) {
  const Outcome whole = run(input);
  std::vector<std::size_t> every;
  for (std::size_t i = 1; i < input.size(); ++i) every.push_back(i);
  const Outcome bytes = run(input, every);
  ASSERT_EQ(bytes.calls, whole.calls) << input;
  ASSERT_EQ(bytes.logs, whole.logs) << input;
}

TEST(StreamCsi, RandomParametersSameWholeAndByteByByte) {
  // Parameters of every length (long ones saturate), empty ones, colons and
  // more than the parser keeps: the calls and messages do not depend on how
  // the bytes arrive.
  std::mt19937 rng(7);
  const std::string finals = "HmKJfrABCDdGX@";
  for (int round = 0; round < 200; ++round) {
    std::string input;
    for (int seq = 0; seq < 12; ++seq) {
      input += "\x1b[";
      if (rng() % 8 == 0) input += '?';
      const int params = static_cast<int>(rng() % 4 == 0 ? rng() % 28 : rng() % 4);
      for (int p = 0; p < params; ++p) {
        if (p > 0) input += rng() % 10 == 0 ? ':' : ';';
        const int digits = static_cast<int>(rng() % 3 == 0 ? rng() % 10 : rng() % 3);
        for (int d = 0; d < digits; ++d) input += static_cast<char>('0' + rng() % 10);
      }
      input += finals[rng() % finals.size()];
      if (rng() % 2 == 0) input += "ab";
    }
    ASSERT_NO_FATAL_FAILURE(expect_same_whole_and_byte_by_byte(input));
  }
}

TEST(StreamCsi, ParametersAtEveryPositionOfTheReadWindows) {
  // Parameters are read from windows of the input: the same sequences
  // after 0 to 31 bytes of text, so that each parameter, separator and final
  // byte falls at every place in a window and across its end.
  const std::string seqs = "\x1b[1;22;333;4444;55555;6:7;;8m\x1b[12;34H\x1b[;;;K\x1b[?1;2h\x1b[123456789;5Hz";
  for (std::size_t lead = 0; lead < 32; ++lead)
    ASSERT_NO_FATAL_FAILURE(expect_same_whole_and_byte_by_byte(std::string(lead, 'x') + seqs));
  const Outcome r = run(seqs);
  EXPECT_THAT(r.calls, ::testing::Contains("cursor_pos 12 34"));
  EXPECT_THAT(r.calls, ::testing::Contains("cursor_pos 65535 5"));
}

TEST(StreamCsi, ParameterValues) {
  const Outcome r = run("\x1b[7;65535H\x1b[65536;1234567H\x1b[0000012;99999999H\x1b[;5H\x1b[3;H");
  EXPECT_THAT(r.calls, ElementsAre("cursor_pos 7 65535", "cursor_pos 65535 65535", "cursor_pos 12 65535",
                                   "cursor_pos 0 5", "cursor_pos 3 1"));
}

TEST(StreamText, OscPayloadLongerThanASlice) {
  std::string payload(9000, 'y');
  const Outcome r = run("\x1b]52;c;" + payload + "\x07z");
  EXPECT_THAT(r.calls, ElementsAre("clipboard_operation c " + payload, "print z"));
}

TEST(StreamFailure, FailingActionSetsFlagAndContinues) {
  reset_once_for_test();
  LogCapture logs;
  TestStream<> s;
  s.handler.failing = {"linefeed", "set_attribute", "print_slice"};
  s.write("ab\n\x1b[1mc");
  EXPECT_TRUE(s.action_error);
  EXPECT_THAT(s.handler.calls, ElementsAre("print ab", "linefeed", "set_attribute bold", "print c"));
  const LogLine line{kWarn, "stream_terminal", "error handling VT action action=linefeed err=error.OutOfMemory"};
  ASSERT_EQ(logs.lines.size(), 4u);
  EXPECT_EQ(logs.lines[0].message, "error handling VT action action=print_slice err=error.OutOfMemory");
  EXPECT_EQ(logs.lines[1], line);
  EXPECT_EQ(logs.lines[2].message, "error handling VT action action=set_attribute err=error.OutOfMemory");
}

TEST(StreamFailure, NoFlagWithoutFailure) {
  TestStream<> s;
  s.write("ab\n\x1b[1mc\x1b[?1049h");
  EXPECT_FALSE(s.action_error);
}

TEST(StreamLog, C1ExecutionIsInformation) {
  reset_once_for_test();
  LogCapture logs;
  TestStream<> s;
  s.write("\x1b\x85");
  EXPECT_THAT(logs.lines, ElementsAre(LogLine{kInfo, "stream", "executing C1 0x85 as ESC E"}));
}

TEST(StreamLog, WindowOpWithoutParametersIsAnError) {
  const Outcome r = run("\x1b[t");
  EXPECT_THAT(r.logs, ElementsAre(LogLine{kErr, "stream", "ignoring CSI t with no parameters: ESC [  {  } t"}));
}

TEST(StreamLog, OscNoneCommand) {
  // The OSC parser never returns it.
  reset_once_for_test();
  LogCapture logs;
  TestStream<> s;
  s.osc_dispatch(osc::Command{});
  EXPECT_THAT(logs.lines, ElementsAre(LogLine{kWarn, "stream", "invalid OSC, should never happen"}));
  EXPECT_THAT(s.handler.calls, IsEmpty());
}

// --- Once-only table ---

TEST(OnceTable, SixteenKeysThenSilence) {
  reset_once_for_test();
  LogCapture logs;
  TestStream<> s;
  // 16 distinct C0 keys fill the table.
  const std::string bytes = "\x03\x04\x06\x10\x11\x12\x13\x14\x15\x16\x17\x19\x1c\x1d\x1e\x1f";
  s.write(bytes);
  EXPECT_EQ(logs.lines.size(), 16u);
  s.write("\x1a\x1b[<1m\x1b#3");  // three new keys: nothing more
  EXPECT_EQ(logs.lines.size(), 16u);
}

TEST(OnceTable, SharedKeysSilenceOtherMessages) {
  reset_once_for_test();
  LogCapture logs;
  TestStream<> s;
  // Key 0x33 ('3') is taken by ESC # 3; CSI 51 t uses the same key.
  s.write("\x1b#3\x1b[51t");
  EXPECT_THAT(logs.lines, ElementsAre(LogLine{kWarn, "stream", "unimplemented ESC action: ESC # 3"}));
}

TEST(OnceTable, ResetForTestsStartsOver) {
  reset_once_for_test();
  EXPECT_TRUE(claim_once(7));
  EXPECT_FALSE(claim_once(7));
  reset_once_for_test();
  EXPECT_TRUE(claim_once(7));
  EXPECT_TRUE(claim_once(0xFFFF));
  EXPECT_FALSE(claim_once(0xFFFF));
}

TEST(OnceTable, ClaimedOnceAcrossThreads) {
  reset_once_for_test();
  std::atomic<int> claimed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (std::uint16_t k = 0; k < 20; ++k)
        if (claim_once(k)) ++claimed;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(claimed.load(), 16);
}

TEST(StreamUtf8, Validation) {
  EXPECT_TRUE(is_valid_utf8("abc\xc3\xa9\xf0\x9f\x98\x80"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(is_valid_utf8("a\x9c"));
}

}  // namespace
}  // namespace vorlen::terminal::stream
