#include <array>
#include <string>

#include <gtest/gtest.h>

#include "osc_support.hpp"
#include "terminal/osc/osc.hpp"
#include "terminal/osc/parsers/program_status.hpp"

namespace {

using namespace osc_test;
using namespace vorlen::terminal::osc;
namespace ps = vorlen::terminal::osc::parsers::program_status;

using ProgramStatusParse = ParserFixture;

std::string b64(std::string_view raw) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < raw.size(); i += 3) {
    unsigned v = (unsigned char)raw[i] << 16 | (unsigned char)raw[i + 1] << 8 |
                 (unsigned char)raw[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (raw.size() - i == 1) {
    unsigned v = (unsigned char)raw[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (raw.size() - i == 2) {
    unsigned v = (unsigned char)raw[i] << 16 | (unsigned char)raw[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += "=";
  }
  return out;
}

TEST_F(ProgramStatusParse, WorkingWithProgress) {
  Command* cmd = feed(parser, "7501;state=working:progress=40", BEL);
  ASSERT_NE(cmd, nullptr);
  const auto& report = std::get<ProgramStatus::Report>(cmd->as<ProgramStatus>().value);
  EXPECT_EQ(report.state, 1u);
  EXPECT_EQ(report.payload, "state=working:progress=40");
  EXPECT_TRUE(log.lines.empty());
}

struct Accepted {
  std::string payload;
  std::uint32_t state;
};

TEST_F(ProgramStatusParse, AcceptedReports) {
  const std::array<Accepted, 13> cases = {{
      {"state=idle", 0},
      {" state = working ", 1},
      {"state=done", 2},
      {"state=blocked:kind=permission", 3},
      {"state=error", 4},
      {"state=clear", 5},
      {"state=idle:state=bo!gus", 0},
      {"kind=nonsense:progress=999:state=working", 1},
      {"abcdefghijklmnop=1:state=idle", 0},
      {"id=a/b/c/d/e/f/g/h:state=idle", 0},
      {"id=a b:state=idle", 0},
      {"nokey:state=idle", 0},
      {"title=" + b64("Build finished") + ":msg=" + b64("all 12 tests passed") +
           ":app=claude-code:state=done",
       2},
  }};
  for (const auto& c : cases) {
    Command* cmd = feed(parser, "7501;" + c.payload);
    ASSERT_NE(cmd, nullptr) << c.payload;
    EXPECT_EQ(std::get<ProgramStatus::Report>(cmd->as<ProgramStatus>().value).state, c.state)
        << c.payload;
  }
  EXPECT_TRUE(log.lines.empty()) << log.lines[0].message;
}

struct Rejected {
  std::string payload;
  std::string_view error;
};

TEST_F(ProgramStatusParse, RejectedReportsLogTheirError) {
  const std::string too_long_title(257, 'A');
  const std::array<Rejected, 18> cases = {{
      {"state=Working", "InvalidState"},
      {"progress=40", "InvalidState"},
      {"state=", "InvalidState"},
      {"state=idle:state=bogus", "InvalidState"},
      {"abcdefghijklmnopq=1:state=idle", "TooLong"},
      {"id=a/b/c/d/e/f/g/h/i:state=idle", "TooLong"},
      {"id=" + std::string(33, 'x') + ":state=idle", "TooLong"},
      {"id=" + std::string(32, 'x') + "/" + std::string(32, 'x') + "/" + std::string(32, 'x') +
           "/" + std::string(32, 'x') + ":state=idle",
       "TooLong"},
      {"id=a//b:state=idle", "InvalidId"},
      {"id=:state=idle", "InvalidId"},
      {"id=a,b:state=idle", "InvalidId"},
      {"app=" + std::string(33, 'a') + ":state=idle", "TooLong"},
      {"title=" + too_long_title + ":state=idle", "TooLong"},
      {"title=" + b64("a\x1b[31m") + ":state=idle", "InvalidText"},
      {"title=AAAAA:state=idle", "InvalidText"},
      {"title=" + b64(std::string(193, 'x')) + ":state=idle", "TooLong"},
      {"msg=" + std::string(2733, 'A') + ":state=idle", "TooLong"},
      {"msg=" + b64("\xff\xfe") + ":state=idle", "InvalidText"},
  }};
  for (const auto& c : cases) {
    log.lines.clear();
    EXPECT_EQ(feed(parser, "7501;" + c.payload), nullptr) << c.payload;
    EXPECT_EQ(parser.state(), State::invalid);
    ASSERT_EQ(log.lines.size(), 1u) << c.payload;
    EXPECT_EQ(log.lines[0].scope, "osc_program_status");
    EXPECT_EQ(log.lines[0].level, 1u);
    EXPECT_EQ(log.lines[0].message, "invalid OSC 7501 report err=error." + std::string(c.error))
        << c.payload;
  }
}

TEST_F(ProgramStatusParse, ValidationOrderFirstFailureWins) {
  // A long key is reported before a bad state; a bad id before a long title.
  feed(parser, "7501;abcdefghijklmnopq=1:state=nope");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].message, "invalid OSC 7501 report err=error.TooLong");
  log.lines.clear();
  feed(parser, "7501;title=" + std::string(300, 'A') + ":id=a//b:state=idle");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].message, "invalid OSC 7501 report err=error.InvalidId");
}

TEST_F(ProgramStatusParse, PayloadLengthLimit) {
  std::string head = "state=idle:x=";
  std::string at_limit = head + std::string(ps::max_payload - head.size(), 'a');
  ASSERT_EQ(at_limit.size(), 4087u);
  EXPECT_NE(feed_slice(parser, "7501;" + at_limit), nullptr);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(feed_slice(parser, "7501;" + at_limit + "a"), nullptr);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].message, "OSC 7501 sequence too long len=4088");
  EXPECT_EQ(log.lines[0].scope, "osc_program_status");
}

TEST_F(ProgramStatusParse, NumberAloneProducesNothingSilently) {
  EXPECT_EQ(feed(parser, "7501"), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST(ProgramStatusReply, ExactBytes) {
  EXPECT_EQ(ps::query_reply(Terminator::bel),
            "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth\x07");
  EXPECT_EQ(ps::query_reply(Terminator::bel).size(), 79u);
  EXPECT_EQ(ps::query_reply(Terminator::st).size(), 80u);
  EXPECT_TRUE(ps::query_reply(Terminator::st).ends_with("\x1b\\"));
}

TEST(ProgramStatusDecodeText, PaddingRules) {
  std::array<char, 2048> out;
  EXPECT_EQ(ps::decode_text("aGk=", out).value(), "hi");
  EXPECT_EQ(ps::decode_text("aGk", out).value(), "hi");
  EXPECT_EQ(ps::decode_text("", out).value(), "");
  EXPECT_EQ(ps::decode_text("aGk==", out).error(), ps::Error::InvalidText);
  EXPECT_EQ(ps::decode_text("aGkhx", out).error(), ps::Error::InvalidText);
  EXPECT_EQ(ps::decode_text("a=Gk", out).error(), ps::Error::InvalidText);
  EXPECT_EQ(ps::decode_text(std::string(2736, 'A'), out).error(), ps::Error::TooLong);
  EXPECT_EQ(ps::decode_text(b64("tab\there"), out).error(), ps::Error::InvalidText);
  EXPECT_EQ(ps::decode_text(b64("caf\xc3\xa9"), out).value(), "caf\xc3\xa9");
}

struct RecordCase {
  std::string payload;
  std::uint32_t state;
  std::uint32_t kind;
  std::uint8_t progress;
};

TEST(ProgramStatusHostRecord, KindAndProgressDependOnTheState) {
  const std::array<RecordCase, 9> cases = {{
      {"state=working:progress=40", 1, 0, 40},
      {"state=working:progress=101", 1, 0, 255},
      {"state=working:progress=0040", 1, 0, 40},
      {"state=working:progress=4x", 1, 0, 255},
      {"state=working:progress=", 1, 0, 255},
      {"state=blocked:kind=question:progress=7", 3, 2, 7},
      {"state=blocked:kind=nope", 3, 0, 255},
      {"state=idle:kind=auth:progress=50", 0, 0, 255},
      {"state=done:kind=permission:progress=100", 2, 0, 255},
  }};
  std::array<char, ps::max_title_decoded> title;
  std::array<char, ps::max_decoded> msg;
  for (const auto& c : cases) {
    auto state = ps::validate_report(c.payload);
    ASSERT_TRUE(state.has_value()) << c.payload;
    ASSERT_EQ(*state, c.state);
    auto r = ps::host_record(c.payload, *state, title, msg);
    EXPECT_EQ(r.state, c.state) << c.payload;
    EXPECT_EQ(r.kind, c.kind) << c.payload;
    EXPECT_EQ(r.progress, c.progress) << c.payload;
  }
}

TEST(ProgramStatusHostRecord, Texts) {
  std::array<char, ps::max_title_decoded> title;
  std::array<char, ps::max_decoded> msg;
  std::string payload = "id=sess/1:id=sess/2:app=claude-code:title=" + b64("first") +
                        ":title=" + b64("Tests done") + ":msg=" + b64("12 passed") +
                        ":state=done";
  auto r = ps::host_record(payload, 2, title, msg);
  EXPECT_EQ(r.id, "sess/2");
  EXPECT_EQ(r.app, "claude-code");
  EXPECT_EQ(r.title, "Tests done");
  EXPECT_EQ(r.msg, "12 passed");
  // An app with bytes outside the plain set is left out.
  EXPECT_EQ(ps::host_record("app=a,b:state=idle", 0, title, msg).app, "");
  EXPECT_EQ(ps::host_record("state=idle", 0, title, msg).title, "");
}

TEST(ProgramStatusWords, StatesAndKinds) {
  EXPECT_EQ(ps::state_from_word("clear"), 5u);
  EXPECT_EQ(ps::state_from_word("Idle"), std::nullopt);
  EXPECT_EQ(ps::kind_from_word("permission"), 1u);
  EXPECT_EQ(ps::kind_from_word("auth"), 3u);
  EXPECT_EQ(ps::kind_from_word("other"), std::nullopt);
}

}  // namespace
