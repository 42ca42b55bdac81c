// OSC actions end to end: bytes into a terminal, out come its title, working
// folder, cells and the host effects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/vt_driver.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kWarn = 1;

std::string osc(std::string_view body, std::string_view end = "\x07") {
  return "\x1b]" + std::string(body) + std::string(end);
}

DriverRun run(std::string_view bytes, const DriverHost& host = {}) { return drive(bytes, 20, 4, {}, host); }

DriverHost with_program_status() {
  DriverHost h;
  h.program_status = true;
  return h;
}

std::vector<std::string> messages(const DriverRun& r) {
  std::vector<std::string> out;
  for (const LogLine& l : r.log) out.push_back(l.scope + ": " + l.message);
  return out;
}

// --- Program status --------------------------------------------------------

TEST(OscProgramStatus, ReportReachesTheHost) {
  const DriverRun r = run(osc("7501;state=working:progress=40"), with_program_status());
  EXPECT_THAT(r.effects, ElementsAre("program_status: state=1 payload=state=working:progress=40"));
  EXPECT_THAT(r.replies, IsEmpty());
  EXPECT_THAT(r.log, IsEmpty());
}

TEST(OscProgramStatus, EveryStateWordIncludingClear) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"idle", 0}, {"working", 1}, {"done", 2}, {"blocked", 3}, {"error", 4}, {"clear", 5}};
  for (const auto& [word, state] : cases) {
    const DriverRun r = run(osc("7501;state=" + word, "\x1b\\"), with_program_status());
    ASSERT_EQ(r.effects.size(), 1u) << word;
    EXPECT_THAT(r.effects[0], ::testing::StartsWith(fmt::format("program_status: state={} ", state))) << word;
  }
}

TEST(OscProgramStatus, WithoutTheCallbackNothingHappens) {
  const DriverRun r = run(osc("7501;state=idle") + osc("7501;?"));
  EXPECT_THAT(r.effects, IsEmpty());
  EXPECT_THAT(r.replies, IsEmpty());
}

TEST(OscProgramStatus, QueryIsAnsweredOnlyWithTheCallback) {
  const std::string body = "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth";
  const DriverRun bel = run(osc("7501;?"), with_program_status());
  EXPECT_EQ(bel.replies, body + "\x07");
  EXPECT_EQ(bel.replies.size(), 79u);
  const DriverRun st = run(osc("7501;?", "\x1b\\"), with_program_status());
  EXPECT_EQ(st.replies, body + "\x1b\\");
  EXPECT_EQ(st.replies.size(), 80u);
  // The query is not a report.
  EXPECT_THAT(st.effects, ElementsAre(::testing::StartsWith("write_pty: ")));
}

TEST(OscProgramStatus, RejectedReportsLogAndReachNoHost) {
  const std::string long_key(17, 'k');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"state=Working", "InvalidState"},
      {"progress=5", "InvalidState"},
      {"state=", "InvalidState"},
      {"state=idle:state=bogus", "InvalidState"},
      {"state=idle:" + long_key + "=1", "TooLong"},
      {"state=idle:id=a//b", "InvalidId"},
      {"state=idle:id=a/b/c/d/e/f/g/h/i", "TooLong"},
      {"state=idle:app=" + std::string(33, 'a'), "TooLong"},
      {"state=idle:title=" + std::string(257, 'A'), "TooLong"},
      {"state=idle:title=GxsA", "InvalidText"},  // ESC after decoding
      {"state=idle:title=QUJDR", "InvalidText"},  // 4n+1 characters
  };
  for (const auto& [payload, error] : cases) {
    const DriverRun r = run(osc("7501;" + payload), with_program_status());
    EXPECT_THAT(r.effects, IsEmpty()) << payload;
    EXPECT_THAT(messages(r), ElementsAre("osc_program_status: invalid OSC 7501 report err=error." + error))
        << payload;
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].level, kWarn);
  }
}

TEST(OscProgramStatus, PayloadLengthLimit) {
  const std::string pad = ":x=" + std::string(4087 - 13, 'a');  // "state=idle" + pad = 4087
  const DriverRun ok = run(osc("7501;state=idle" + pad), with_program_status());
  EXPECT_EQ(ok.effects.size(), 1u);
  const DriverRun too_long = run(osc("7501;state=idle" + pad + "a"), with_program_status());
  EXPECT_THAT(too_long.effects, IsEmpty());
  EXPECT_THAT(messages(too_long), ElementsAre("osc_program_status: OSC 7501 sequence too long len=4088"));
}

TEST(OscProgramStatus, InvisibleFieldsDoNotCount) {
  const DriverRun r = run(osc("7501;state=idle:state=bo!gus:id=a b"), with_program_status());
  EXPECT_THAT(r.effects, ElementsAre("program_status: state=0 payload=state=idle:state=bo!gus:id=a b"));
  EXPECT_THAT(r.log, IsEmpty());
}

// --- Title and working folder ----------------------------------------------

TEST(OscTitle, SetsTheTitleAndTellsTheHostOnce) {
  for (const char* number : {"0", "2"}) {
    const DriverRun r = run(osc(std::string(number) + ";abc"));
    EXPECT_EQ(r.title, "abc");
    EXPECT_THAT(r.effects, ElementsAre("title_changed"));
    EXPECT_THAT(r.log, IsEmpty());
  }
}

TEST(OscTitle, InvalidUtf8IsIgnored) {
  const DriverRun r = run(osc("2;a\xff"));
  EXPECT_EQ(r.title, "");
  EXPECT_THAT(r.effects, IsEmpty());
  EXPECT_THAT(messages(r), ElementsAre("stream: change title request: invalid utf-8, ignoring request"));
}

TEST(OscTitle, LongTitlesAreCutAtACharacterBoundary) {
  const DriverRun ascii = run(osc("2;" + std::string(1500, 'a')));
  EXPECT_EQ(ascii.title, std::string(1024, 'a'));
  EXPECT_THAT(ascii.effects, ElementsAre("title_changed"));
  EXPECT_THAT(messages(ascii),
              ElementsAre("stream_terminal: title length 1500 exceeds max length 1024, truncating"));

  // "é" (2 bytes) straddles byte 1024: the whole character goes.
  const std::string straddling = std::string(1023, 'a') + "\xc3\xa9" + "b";
  const DriverRun cut = run(osc("2;" + straddling));
  EXPECT_EQ(cut.title, std::string(1023, 'a'));
  // A 4-byte character ending exactly at 1024 stays.
  const std::string fits = std::string(1020, 'a') + "\xf0\x9f\x98\x80" + "bb";
  EXPECT_EQ(run(osc("2;" + fits)).title, std::string(1020, 'a') + "\xf0\x9f\x98\x80");
}

TEST(OscTitle, IconIsIgnored) {
  const DriverRun r = run(osc("1;icon"));
  EXPECT_EQ(r.title, "");
  EXPECT_THAT(r.effects, IsEmpty());
}

TEST(OscPwd, FromEveryForm) {
  for (const std::string& seq : {osc("7;file://h/tmp"), osc("9;9;file://h/tmp"), osc("1337;CurrentDir=file://h/tmp")}) {
    const DriverRun r = run(seq);
    EXPECT_EQ(r.pwd, "file://h/tmp") << escape_bytes(seq);
    EXPECT_THAT(r.effects, ElementsAre("pwd_changed"));
  }
  EXPECT_THAT(run(osc("7")).effects, IsEmpty());
}

TEST(OscPwd, LongFolderIsCutAtACharacterBoundary) {
  // Longer than any OSC capture, so straight to the handler.
  LogCapture logs;
  VorlenTerminal t = nullptr;
  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 2), VORLEN_SUCCESS);
  auto& handler = t->stream.handler;
  int changed = 0;
  handler.effects.ctx = &changed;
  handler.effects.pwd_changed = [](void* c) { ++*static_cast<int*>(c); };
  const std::string pwd = std::string(4094, 'p') + "\xe2\x82\xac" + "x";  // "€" over byte 4096
  ASSERT_TRUE(handler.report_pwd(pwd).has_value());
  EXPECT_EQ(std::string(t->terminal.pwd.begin(), t->terminal.pwd.end()), std::string(4094, 'p') + '\0');
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].message, "pwd url length 4098 exceeds max length 4096, truncating");
  vorlen_terminal_free(t);
}

// --- Hyperlinks ------------------------------------------------------------

TEST(OscHyperlink, LinksTheFollowingCells) {
  VorlenTerminal t = nullptr;
  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 2), VORLEN_SUCCESS);
  const std::string bytes = osc("8;id=a;http://x") + "ab" + osc("8;;") + "c" + osc("8;;http://y") + "d";
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto link = [&](std::uint16_t x) -> std::string {
    auto ref = t->terminal.screen().pages.get_cell(terminal::point::active(x, 0));
    if (!ref) return "?";
    const terminal::page::Page& page = ref->pin.node->data;
    auto id = page.lookup_hyperlink(ref->cell);
    if (!id) return "";
    const auto& entry = page.hyperlink_set.get(page.base(), *id);
    return std::string(entry.uri_text(page)) + "|" + std::string(entry.id_text(page));
  };
  EXPECT_EQ(link(0), "http://x|a");
  EXPECT_EQ(link(1), "http://x|a");
  EXPECT_EQ(link(2), "");
  EXPECT_EQ(link(3), "http://y|");
  vorlen_terminal_free(t);
}

TEST(OscHyperlink, MalformedLinksProduceNothing) {
  const DriverRun unknown_option = run(osc("8;foo=1;http://x") + "a");
  EXPECT_THAT(messages(unknown_option), ElementsAre("osc_hyperlink: unknown hyperlink option: 'foo'"));
  EXPECT_THAT(run(osc("8;id=a;") + osc("8") + "a").log, IsEmpty());
}

// --- Pointer shape ---------------------------------------------------------

TEST(OscMouseShape, NamesAndUnknownNames) {
  auto shape_after = [](std::string_view bytes) {
    LogCapture logs;
    VorlenTerminal t = nullptr;
    EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 10, 2), VORLEN_SUCCESS);
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::uint32_t shape = t->terminal.mouse_shape;
    vorlen_terminal_free(t);
    return std::pair(shape, logs.lines.size());
  };
  EXPECT_EQ(shape_after(osc("22;pointer")), std::pair(3u, std::size_t{0}));
  EXPECT_EQ(shape_after(osc("22;pointer") + osc("22;")), std::pair(8u, std::size_t{0}));
  EXPECT_EQ(shape_after(osc("22;hand") + osc("22;Pointer")), std::pair(3u, std::size_t{1}));
}

// --- Prompt marks ----------------------------------------------------------

TEST(OscSemanticPrompt, ReportsToTheHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"133;A", "kind=1 value=0 first= second="},
      {"133;A;k=r", "kind=1 value=1 first= second="},
      {"133;A;k=rr", "kind=1 value=0 first= second="},
      {"133;P;k=s", "kind=1 value=3 first= second="},
      {"133;B", "kind=2 value=none first= second="},
      {"133;I", "kind=2 value=none first= second="},
      {"133;C", "kind=3 value=none first= second="},
      {"133;C;cmdline=$'ls\\tx'", "kind=3 value=none first=ls\\x09x second="},
      {"133;C;cmdline='a b'", "kind=3 value=none first=a b second="},
      {"133;C;cmdline=a\\q", "kind=3 value=none first= second="},
      {"133;C;cmdline=a\\ b\\e", "kind=3 value=none first=a b\\x1b second="},
      {"133;C;cmdline_url=ls%20-l", "kind=3 value=none first=ls -l second="},
      {"133;C;cmdline_url=a%2", "kind=3 value=none first= second="},
      {"133;C;cmdline_url=a%2x;cmdline=b", "kind=3 value=none first=b second="},
      {"133;D;0", "kind=4 value=0 first= second="},
      {"133;D;-1;err=x", "kind=4 value=4294967295 first= second=x"},
      {"133;D;+", "kind=4 value=none first= second="},
      {"133;D;abc", "kind=4 value=none first= second="},
      {"133;D;2147483648", "kind=4 value=none first= second="},
      {"9;12", "kind=1 value=0 first= second="},
  };
  for (const auto& [body, expected] : cases) {
    const DriverRun r = run(osc(body));
    EXPECT_THAT(r.effects, ElementsAre("semantic_prompt: " + expected)) << body;
  }
  for (const char* body : {"133;L", "133;L;x", "133;AB", "133", "133;"})
    EXPECT_THAT(run(osc(body)).effects, IsEmpty()) << body;
}

TEST(OscSemanticPrompt, MarksTheTerminal) {
  // A prompt mark after output starts a fresh line; the row is a prompt.
  VorlenTerminal t = nullptr;
  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 3), VORLEN_SUCCESS);
  const std::string bytes = "out" + osc("133;A;k=c") + "$ ";
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const terminal::Screen& s = t->terminal.screen();
  EXPECT_EQ(s.cursor.y, 1);
  EXPECT_EQ(s.cursor.page_row->prompt(), terminal::page::SemanticPrompt::prompt_continuation);
  EXPECT_EQ(s.cursor.semantic_content, terminal::page::SemanticContent::prompt);
  vorlen_terminal_free(t);
}

// --- Notifications and progress ---------------------------------------------

TEST(OscNotifications, ReachTheHost) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"9;hello", "desktop_notification:  | hello"},
      {"9;", "desktop_notification:  | "},
      {"9;4;5", "desktop_notification:  | 4;5"},
      {"777;notify;T;B;C", "desktop_notification: T | B;C"},
      {"9;4;1;50", "progress_report: state=1 progress=50"},
      {"9;4;1", "progress_report: state=1 progress=0"},
      {"9;4;2", "progress_report: state=2 progress=255"},
      {"9;4;1;250", "progress_report: state=1 progress=100"},
      {"9;4;0;50", "progress_report: state=0 progress=255"},
      {"9;4;3", "progress_report: state=3 progress=255"},
  };
  for (const auto& [body, expected] : cases)
    EXPECT_THAT(run(osc(body)).effects, ElementsAre(expected)) << body;
}

TEST(OscNotifications, DroppedCommandsReachNobody) {
  for (const char* body : {"9;1;20", "9;2;m", "9;5", "99;e=1;x", "66;s=2;hi", "3008;start=abc", "1337;SetMark"}) {
    const DriverRun r = run(osc(body));
    EXPECT_THAT(r.effects, IsEmpty()) << body;
    EXPECT_THAT(r.log, IsEmpty()) << body;
  }
}

// --- Unrecognised OSC strings ----------------------------------------------

TEST(OscUnknown, CapturedOnlyWithALimitAndTheEffect) {
  DriverHost host;
  host.unknown_sequence = true;
  EXPECT_THAT(run(osc("123;abc"), host).effects, IsEmpty());  // limit 0
  const DriverRun r = drive_with(osc("123;abc") + osc("77", "\x1b\\"), 10, 2, host, {},
                                 [](VorlenTerminal t) { t->stream.parser.osc_parser.unknown_capture_limit = 4; });
  EXPECT_THAT(r.effects, ElementsAre("unknown_sequence: kind=1 truncated=true bel=true bytes=123;",
                                     "unknown_sequence: kind=1 truncated=false bel=false bytes=77"));
}

// --- OSC 52 clipboard ------------------------------------------------------

DriverHost clipboard_host(std::vector<std::pair<std::string, std::string>> items = {}) {
  DriverHost h;
  h.clipboard_write = true;
  h.clipboard_items = std::move(items);
  return h;
}

TEST(OscClipboard, Writes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"52;c;aGk=", "clipboard_write: kind=0 items=1 text/plain=hi"},
      {"52;c;aGk", "clipboard_write: kind=0 items=1 text/plain=hi"},
      {"52;;aGk=", "clipboard_write: kind=0 items=1 text/plain=hi"},
      {"52;s;aGk=", "clipboard_write: kind=1 items=1 text/plain=hi"},
      {"52;p;aGk=", "clipboard_write: kind=2 items=1 text/plain=hi"},
      {"52;x;aGk=", "clipboard_write: kind=0 items=1 text/plain=hi"},
      {"52;c;", "clipboard_write: kind=0 items=0"},
      {"1337;Copy=:aGk=", "clipboard_write: kind=0 items=1 text/plain=hi"},
      {"1337;copy=:aGk=", "clipboard_write: kind=0 items=1 text/plain=hi"},
  };
  for (const auto& [body, expected] : cases) {
    const DriverRun r = run(osc(body), clipboard_host());
    EXPECT_THAT(r.effects, ElementsAre(expected)) << body;
    EXPECT_THAT(r.log, IsEmpty()) << body;
  }
}

TEST(OscClipboard, InvalidBase64IsRejected) {
  for (const char* body : {"52;c;aGk=x", "52;c;aGkhe", "52;c;??", "52;c;a=Gk", "52;c;aG k"}) {
    const DriverRun r = run(osc(body), clipboard_host());
    EXPECT_THAT(r.effects, IsEmpty()) << body;
    EXPECT_THAT(messages(r), ElementsAre("stream_terminal: OSC 52 clipboard write is not valid base64, ignoring"))
        << body;
  }
  // Without a write callback nothing is decoded, nothing logged.
  EXPECT_THAT(run(osc("52;c;??")).log, IsEmpty());
  EXPECT_THAT(run(osc("52;pc;aGk=") + osc("1337;Copy=:?"), clipboard_host()).effects, IsEmpty());
}

TEST(OscClipboard, ReadsAnswerWithTheFirstTextItem) {
  const DriverRun r = run(osc("52;c;?"), clipboard_host({{"image/png", "x"}, {"UTF8_STRING", "hi"}, {"TEXT", "no"}}));
  EXPECT_THAT(r.effects, ElementsAre("clipboard_read: kind=0 types= text/plain", "write_pty: \\x1b]52;c;aGk=\\x07"));
  EXPECT_EQ(run(osc("52;s;?", "\x1b\\"), clipboard_host({{"text/plain", "abc"}})).replies, "\x1b]52;s;YWJj\x1b\\");
  EXPECT_EQ(run(osc("52;p;?"), clipboard_host({{"text/plain", "a"}})).replies, "\x1b]52;p;YQ==\x07");
  EXPECT_EQ(run(osc("52;;?"), clipboard_host({{"text/plain", "ab"}})).replies, "\x1b]52;c;YWI=\x07");
  EXPECT_EQ(run(osc("52;x;?"), clipboard_host({{"image/png", "ab"}})).replies, "\x1b]52;c;\x07");
}

TEST(OscClipboard, UnansweredAndTwiceAnsweredReads) {
  DriverHost silent = clipboard_host({{"text/plain", "hi"}});
  silent.clipboard_answers = 0;
  EXPECT_EQ(run(osc("52;c;?", "\x1b\\"), silent).replies, "\x1b]52;c;\x1b\\");

  DriverHost twice = clipboard_host({{"text/plain", "hi"}});
  twice.clipboard_answers = 2;
  const DriverRun r = run(osc("52;c;?"), twice);
  EXPECT_EQ(r.replies, "\x1b]52;c;aGk=\x07");
  EXPECT_THAT(messages(r), ElementsAre("stream_terminal: clipboard read replied more than once, ignoring"));

  // Reads stay off without a read callback.
  DriverHost write_only;
  write_only.clipboard_write = true;
  const DriverRun off = run(osc("52;c;?"), write_only);
  EXPECT_THAT(off.effects, IsEmpty());
  EXPECT_THAT(off.replies, IsEmpty());
}

// --- Capture limits --------------------------------------------------------

TEST(OscCapture, InlineCommandsCarryAtMost2047Bytes) {
  const DriverRun fits = run(osc("7;" + std::string(2047, 'p')));
  EXPECT_EQ(fits.pwd.size(), 2047u);
  EXPECT_THAT(fits.effects, ElementsAre("pwd_changed"));
  const DriverRun dropped = run(osc("7;" + std::string(2048, 'p')));
  EXPECT_EQ(dropped.pwd, "");
  EXPECT_THAT(dropped.effects, IsEmpty());
  EXPECT_THAT(dropped.log, IsEmpty());
  EXPECT_THAT(run(osc("7;" + std::string(2049, 'p'))).effects, IsEmpty());

  // Split across writes the same.
  const std::string link = osc("8;;" + std::string(2045, 'u')) + "a";  // payload 2047
  EXPECT_EQ(drive(link, 10, 2, {7, 1000, 2049}).log.size(), 0u);
  EXPECT_EQ(run(osc("9;" + std::string(2048, 'n'))).effects.size(), 0u);
  EXPECT_EQ(run(osc("9;" + std::string(2047, 'n'))).effects.size(), 1u);
}

// Large payloads record only their size.
DriverRun run_large(const std::string& bytes) {
  DriverHost host;
  host.clipboard_write = true;
  return drive_with(bytes, 10, 2, host, {}, [](VorlenTerminal t) {
    t->stream.handler.effects.clipboard_write = [](void* c, const terminal::stream_terminal::ClipboardWriteRequest& req) {
      driver_detail::rec(c).run->effects.push_back(fmt::format("clipboard_write: {} bytes", req.items[0].data.size()));
    };
  });
}

TEST(OscCapture, LargeCommandsCarryUpToEightMebibytes) {
  constexpr std::size_t kLimit = 8 * 1024 * 1024;
  // ";" then base64: the payload is kLimit - 1 bytes, room for the 0 byte.
  std::string data(kLimit - 2, 'A');  // 8,388,606 characters, 4k+2: decodes to 6,291,454 bytes
  const DriverRun fits = run_large(osc("52;;" + data));
  EXPECT_THAT(fits.effects, ElementsAre("clipboard_write: 6291454 bytes"));
  EXPECT_THAT(fits.log, IsEmpty());
  const DriverRun dropped = run_large(osc("52;;" + data + "A"));
  EXPECT_THAT(dropped.effects, IsEmpty());
  EXPECT_THAT(dropped.log, IsEmpty());
}

TEST(OscCapture, KittyClipboardTakesTheWholeLimit) {
  // "type=read:id=aa;" and 8,388,592 base64 characters: 8,388,608 bytes, no 0 byte needed.
  const std::string head = "5522;type=read:id=aa;";
  auto read_size = [](const std::string& bytes) {
    DriverHost host;
    host.clipboard_items.emplace();
    return drive_with(bytes, 10, 2, host, {}, [](VorlenTerminal t) {
      t->stream.handler.effects.clipboard_read = [](void* c, const terminal::stream_terminal::ClipboardReadRequest& r) {
        driver_detail::rec(c).run->effects.push_back(fmt::format("clipboard_read: {} bytes", r.types[0].size()));
      };
    });
  };
  EXPECT_THAT(read_size(osc(head + std::string(8388592, 'A'))).effects,
              ::testing::Contains("clipboard_read: 6291444 bytes"));
  EXPECT_THAT(read_size(osc(head + std::string(8388596, 'A'))).effects, IsEmpty());
}

}  // namespace
}  // namespace vorlen::test
