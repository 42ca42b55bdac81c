// Titles, working directory, hyperlinks, semantic prompts, context signals
// and pointer shapes.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osc_support.hpp"
#include "terminal/mouse.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/osc/osc.hpp"
#include "terminal/osc/parsers/semantic_prompt.hpp"

namespace {

using namespace osc_test;
using namespace vorlen::terminal::osc;
namespace sp = vorlen::terminal::osc::parsers::semantic_prompt;

using OscText = ParserFixture;

TEST_F(OscText, WorkingDirectoryAndIcon) {
  Command* cmd = feed(parser, "7;file://host/tmp/a b");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ReportPwd>().value, "file://host/tmp/a b");
  cmd = feed(parser, "1;icon");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ChangeWindowIcon>().icon, "icon");
  cmd = feed(parser, "22;pointer");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<MouseShape>().name, "pointer");
}

TEST_F(OscText, Hyperlinks) {
  Command* cmd = feed(parser, "8;id=abc;https://example.com/x");
  ASSERT_NE(cmd, nullptr);
  ASSERT_TRUE(cmd->is<HyperlinkOpen>());
  EXPECT_EQ(cmd->as<HyperlinkOpen>().id, "abc");
  EXPECT_EQ(cmd->as<HyperlinkOpen>().uri, "https://example.com/x");

  cmd = feed(parser, "8;;x");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<HyperlinkOpen>().id, std::nullopt);
  EXPECT_EQ(cmd->as<HyperlinkOpen>().uri, "x");

  // A later id replaces an earlier one; an empty id is ignored; the URI may hold ";".
  cmd = feed(parser, "8;id=a:id=b:id=;u;v");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<HyperlinkOpen>().id, "b");
  EXPECT_EQ(cmd->as<HyperlinkOpen>().uri, "u;v");

  cmd = feed(parser, "8;;");
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(cmd->is<HyperlinkClose>());

  EXPECT_EQ(feed(parser, "8;id=a;"), nullptr);
  EXPECT_EQ(feed(parser, "8;nosemicolon"), nullptr);
  EXPECT_TRUE(log.lines.empty());

  cmd = feed(parser, "8;foo=1:id=z;x");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<HyperlinkOpen>().id, "z");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].scope, "osc_hyperlink");
  EXPECT_EQ(log.lines[0].message, "unknown hyperlink option: 'foo'");

  // An option without "=" ends the list silently.
  log.lines.clear();
  cmd = feed(parser, "8;junk:bar=1;x");
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscText, SemanticPromptMarks) {
  struct Case {
    std::string_view body;
    std::optional<sp::Action> action;
    std::string_view options;
  };
  const std::array<Case, 10> cases = {{
      {"133;A", sp::Action::A, ""},
      {"133;A;k=r;redraw=0", sp::Action::A, "k=r;redraw=0"},
      {"133;B", sp::Action::B, ""},
      {"133;C;cmdline=ls", sp::Action::C, "cmdline=ls"},
      {"133;D;0", sp::Action::D, "0"},
      {"133;L", sp::Action::L, ""},
      {"133;L;x", std::nullopt, ""},
      {"133;AB", std::nullopt, ""},
      {"133;Z", std::nullopt, ""},
      {"133;", std::nullopt, ""},
  }};
  for (const auto& c : cases) {
    Command* cmd = feed(parser, c.body);
    if (!c.action) {
      EXPECT_EQ(cmd, nullptr) << c.body;
      continue;
    }
    ASSERT_NE(cmd, nullptr) << c.body;
    EXPECT_EQ(cmd->as<SemanticPrompt>().action, *c.action) << c.body;
    EXPECT_EQ(cmd->as<SemanticPrompt>().options, c.options) << c.body;
  }
}

TEST(SemanticPromptOptions, PromptKind) {
  auto kind = [](std::string_view options) {
    return sp::Command{sp::Action::A, options}.read_option();
  };
  EXPECT_EQ(kind("k=r"), sp::PromptKind::right);
  EXPECT_EQ(kind("redraw=0;k=c"), sp::PromptKind::continuation);
  EXPECT_EQ(kind("k=s;k=r"), sp::PromptKind::secondary);
  EXPECT_EQ(kind("k=rr"), std::nullopt);
  EXPECT_EQ(kind("k=rr;k=r"), std::nullopt);  // the first "k" decides
  EXPECT_EQ(kind("k=x"), std::nullopt);
  EXPECT_EQ(kind(""), std::nullopt);
}

TEST(SemanticPromptOptions, CommandLine) {
  struct Case {
    std::string_view options;
    std::string_view expected;
  };
  const std::array<Case, 16> cases = {{
      {"cmdline=$'ls\\tx'", "ls\tx"},
      {"cmdline='a b'", "a b"},
      {"cmdline=a\\q", ""},
      {"cmdline=a\\ b\\\\c", "a b\\c"},
      {"cmdline=$'\\e\\n\\r\\v\\$\\\"\\''", "\x1b\n\r\v$\"'"},
      {"cmdline=trailing\\", ""},
      {"cmdline=$'", ""},
      {"cmdline='", ""},
      {"cmdline='open", ""},
      {"cmdline=$''", ""},
      {"cmdline_url=ls%20-l", "ls -l"},
      {"cmdline_url=a%2", ""},
      {"cmdline_url=%41%4a%4A+b", "AJJ+b"},
      {"cmdline_url=%zz", ""},
      {"cmdline_url=url;cmdline=plain", "plain"},
      {"other=1", ""},
  }};
  for (const auto& c : cases) {
    std::vector<char> buffer(c.options.size());
    EXPECT_EQ(sp::command_line(c.options, buffer), c.expected) << c.options;
  }
}

TEST(SemanticPromptOptions, ExitCodeAndError) {
  EXPECT_EQ(sp::exit_code("0"), 0);
  EXPECT_EQ(sp::exit_code("-1;err=x"), -1);
  EXPECT_EQ(sp::exit_code("+7"), 7);
  EXPECT_EQ(sp::exit_code("2147483647"), 2147483647);
  EXPECT_EQ(sp::exit_code("-2147483648"), INT32_MIN);
  EXPECT_EQ(sp::exit_code("2147483648"), std::nullopt);
  EXPECT_EQ(sp::exit_code("99999999999999999999"), std::nullopt);
  EXPECT_EQ(sp::exit_code("+"), std::nullopt);
  EXPECT_EQ(sp::exit_code("abc"), std::nullopt);
  EXPECT_EQ(sp::exit_code(""), std::nullopt);
  EXPECT_EQ(sp::err_text("-1;err=x"), "x");
  EXPECT_EQ(sp::err_text("0"), "");
}

TEST(SemanticPromptReport, ByMark) {
  using M = sp::Report::Mark;
  auto report = [](sp::Action a, std::string_view options) {
    static std::vector<char> buffer;
    buffer.assign(options.size(), 0);
    return sp::report(sp::Command{a, options}, buffer);
  };
  EXPECT_EQ(report(sp::Action::L, ""), std::nullopt);
  for (auto a : {sp::Action::A, sp::Action::N, sp::Action::P}) {
    auto r = report(a, "k=c");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mark, M::prompt_start);
    EXPECT_EQ(r->prompt_kind, sp::PromptKind::continuation);
  }
  EXPECT_EQ(report(sp::Action::A, "")->prompt_kind, std::nullopt);
  EXPECT_EQ(report(sp::Action::B, "")->mark, M::input_start);
  EXPECT_EQ(report(sp::Action::I, "")->mark, M::input_start);
  auto c = report(sp::Action::C, "cmdline_url=make%20test");
  EXPECT_EQ(c->mark, M::output_start);
  EXPECT_EQ(c->command_line, "make test");
  auto d = report(sp::Action::D, "2;err=boom");
  EXPECT_EQ(d->mark, M::command_end);
  EXPECT_EQ(d->exit_code, 2);
  EXPECT_EQ(d->err, "boom");
  EXPECT_EQ(d->command_line, "");
}

TEST_F(OscText, ContextSignals) {
  Command* cmd = feed(parser, "3008;start=abc;x=1");
  ASSERT_NE(cmd, nullptr);
  EXPECT_FALSE(cmd->as<ContextSignal>().end);
  EXPECT_EQ(cmd->as<ContextSignal>().id, "abc");
  EXPECT_EQ(cmd->as<ContextSignal>().metadata, "x=1");
  cmd = feed(parser, "3008;end=abc");
  ASSERT_NE(cmd, nullptr);
  EXPECT_TRUE(cmd->as<ContextSignal>().end);
  EXPECT_EQ(cmd->as<ContextSignal>().metadata, "");
  EXPECT_NE(feed(parser, "3008;end=x"), nullptr);
  EXPECT_NE(feed(parser, "3008;start=" + std::string(64, 'i')), nullptr);
  EXPECT_TRUE(log.lines.empty());

  struct Case {
    std::string body;
    std::string message;
  };
  const std::array<Case, 8> rejected = {{
      {"3008;star", "OSC 3008: expected 'start=' or 'end=' prefix, got: star"},
      {"3008;begin=1", "OSC 3008: expected 'start=' or 'end=' prefix, got: begin=1"},
      {"3008;something-longer", "OSC 3008: expected 'start=' or 'end=' prefix, got: something-"},
      {"3008;start=", "OSC 3008: missing context ID"},
      {"3008;start=;x", "OSC 3008: context ID length 0 out of range (1-64)"},
      {"3008;start=" + std::string(65, 'i'), "OSC 3008: context ID length 65 out of range (1-64)"},
      {"3008;start=a\tb", "OSC 3008: invalid character 0x09 in context ID"},
      {"3008;end=caf\xc3\xa9", "OSC 3008: invalid character 0xc3 in context ID"},
  }};
  for (const auto& c : rejected) {
    log.lines.clear();
    EXPECT_EQ(feed(parser, c.body), nullptr) << c.body;
    ASSERT_EQ(log.lines.size(), 1u) << c.body;
    EXPECT_EQ(log.lines[0].scope, "osc_context_signal");
    EXPECT_EQ(log.lines[0].message, c.message);
  }
  log.lines.clear();
  EXPECT_EQ(feed(parser, "3008;"), nullptr);
  EXPECT_TRUE(log.lines.empty());
}

TEST(MouseShapeNames, ExactLookup) {
  using vorlen::terminal::mouse::Shape;
  using vorlen::terminal::mouse::shape_from_string;
  EXPECT_EQ(shape_from_string("pointer"), Shape::pointer);
  EXPECT_EQ(shape_from_string("hand"), Shape::pointer);
  EXPECT_EQ(shape_from_string("bottom_right_corner"), Shape::se_resize);
  EXPECT_EQ(shape_from_string("zoom-out"), Shape::zoom_out);
  EXPECT_EQ(static_cast<int>(*shape_from_string("zoom-out")), 33);
  EXPECT_EQ(shape_from_string("Pointer"), std::nullopt);
  EXPECT_EQ(shape_from_string(""), std::nullopt);
}

TEST(TextTruncation, CutsAtCodePointBoundaries) {
  using vorlen::terminal::osc::encoding::truncate_utf8;
  EXPECT_EQ(truncate_utf8("abcdef", 4), "abcd");
  EXPECT_EQ(truncate_utf8("abc", 4), "abc");
  // "é" is two bytes at offsets 3-4: a cut at 4 falls inside it.
  EXPECT_EQ(truncate_utf8("abc\xc3\xa9z", 4), "abc");
  EXPECT_EQ(truncate_utf8("abc\xc3\xa9z", 5), "abc\xc3\xa9");
  // A four-byte character cut after its first, second or third byte.
  std::string_view emoji = "a\xf0\x9f\x98\x80";
  for (std::size_t max : {2u, 3u, 4u}) EXPECT_EQ(truncate_utf8(emoji, max), "a") << max;
  EXPECT_EQ(truncate_utf8(emoji, 5), emoji);
  // A run of stray continuation bytes is not UTF-8 and is cut where asked.
  EXPECT_EQ(truncate_utf8("\x80\x80\x80\x80\x80\x80", 5).size(), 5u);
}

TEST(SafeUtf8, Rules) {
  using vorlen::terminal::osc::encoding::is_safe_utf8;
  EXPECT_TRUE(is_safe_utf8(""));
  EXPECT_TRUE(is_safe_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_safe_utf8("a\tb"));
  EXPECT_FALSE(is_safe_utf8("\x7f"));
  EXPECT_FALSE(is_safe_utf8("\xc2\x85"));        // U+0085
  EXPECT_TRUE(is_safe_utf8("\xc2\xa0"));         // U+00A0
  EXPECT_FALSE(is_safe_utf8("\xc0\xaf"));        // overlong
  EXPECT_FALSE(is_safe_utf8("\xed\xa0\x80"));    // surrogate
  EXPECT_FALSE(is_safe_utf8("\xe2\x82"));        // cut short
}

}  // namespace
