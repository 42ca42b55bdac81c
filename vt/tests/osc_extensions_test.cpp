// OSC 9, 777, 99, 66, 1337, 52, 5522 and 72.
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "osc_support.hpp"
#include "terminal/osc/base64_scalar.hpp"
#include "terminal/osc/osc.hpp"

namespace {

using namespace osc_test;
using namespace vorlen::terminal::osc;

using OscExtension = ParserFixture;

TEST_F(OscExtension, Osc9Notifications) {
  struct Case {
    std::string_view payload;
    std::string_view body;
  };
  // Everything OSC 9 does not recognise becomes a notification body.
  const std::array<Case, 12> cases = {{
      {"hello", "hello"}, {"", ""}, {"1", "1"}, {"1x", "1x"}, {"2", "2"}, {"4;5", "4;5"},
      {"4;", "4;"}, {"10x", "10x"}, {"10;", "10;"}, {"10;7", "10;7"}, {"11", "11"},
      {"0;x", "0;x"},
  }};
  for (const auto& c : cases) {
    Command* cmd = feed(parser, "9;" + std::string(c.payload));
    ASSERT_NE(cmd, nullptr) << c.payload;
    ASSERT_TRUE(cmd->is<DesktopNotification>()) << c.payload;
    EXPECT_EQ(cmd->as<DesktopNotification>().title, "");
    EXPECT_EQ(cmd->as<DesktopNotification>().body, c.body);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscExtension, Osc9Progress) {
  struct Case {
    std::string_view payload;
    ProgressReport::State state;
    std::optional<std::uint8_t> progress;
  };
  using S = ProgressReport::State;
  const std::array<Case, 9> cases = {{
      {"4;1;50", S::set, 50},
      {"4;1", S::set, 0},
      {"4;2", S::error, std::nullopt},
      {"4;2;30", S::error, 30},
      {"4;1;250", S::set, 100},
      {"4;1;x", S::set, std::nullopt},
      {"4;1;99999999999999999999999", S::set, std::nullopt},
      {"4;0;50", S::remove, std::nullopt},
      {"4;3;50", S::indeterminate, std::nullopt},
  }};
  for (const auto& c : cases) {
    Command* cmd = feed(parser, "9;" + std::string(c.payload));
    ASSERT_NE(cmd, nullptr) << c.payload;
    ASSERT_TRUE(cmd->is<ProgressReport>()) << c.payload;
    EXPECT_EQ(cmd->as<ProgressReport>().state, c.state) << c.payload;
    EXPECT_EQ(cmd->as<ProgressReport>().progress, c.progress) << c.payload;
  }
}

TEST_F(OscExtension, Osc9OtherForms) {
  EXPECT_EQ(feed(parser, "9;1;20000")->as<Osc9Sleep>().duration_ms, 10000);
  EXPECT_EQ(feed(parser, "9;1;250")->as<Osc9Sleep>().duration_ms, 250);
  EXPECT_EQ(feed(parser, "9;1;x")->as<Osc9Sleep>().duration_ms, 100);
  EXPECT_EQ(feed(parser, "9;1;")->as<Osc9Sleep>().duration_ms, 100);
  EXPECT_EQ(feed(parser, "9;1;70000")->as<Osc9Sleep>().duration_ms, 100);
  EXPECT_EQ(feed(parser, "9;2;msg")->as<Osc9Message>().text, "msg");
  EXPECT_EQ(feed(parser, "9;3;")->as<Osc9TabTitle>().text, std::nullopt);
  EXPECT_EQ(feed(parser, "9;3;tab")->as<Osc9TabTitle>().text, "tab");
  EXPECT_TRUE(feed(parser, "9;5junk")->is<Osc9Wait>());
  EXPECT_EQ(feed(parser, "9;6;m")->as<Osc9Macro>().text, "m");
  EXPECT_EQ(feed(parser, "9;7;r")->as<Osc9Run>().text, "r");
  EXPECT_EQ(feed(parser, "9;8;e")->as<Osc9EnvOutput>().text, "e");
  EXPECT_EQ(feed(parser, "9;9;/tmp")->as<ReportPwd>().value, "/tmp");
  EXPECT_EQ(feed(parser, "9;11;note")->as<Osc9Comment>().text, "note");
  EXPECT_EQ(feed(parser, "9;12")->as<SemanticPrompt>().action,
            parsers::semantic_prompt::Action::A);

  auto keys = [&](std::string_view p) { return feed(parser, "9;" + std::string(p))->as<Osc9XtermKeys>(); };
  EXPECT_EQ(keys("10").first, true);
  EXPECT_EQ(keys("10;0").second, false);
  EXPECT_EQ(keys("10;1x").second, true);
  EXPECT_EQ(keys("10;2").first, std::nullopt);
  EXPECT_EQ(keys("10;2").second, false);
  EXPECT_EQ(keys("10;3").second, true);
}

TEST_F(OscExtension, RxvtNotify) {
  Command* cmd = feed(parser, "777;notify;T;B;C");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<DesktopNotification>().title, "T");
  EXPECT_EQ(cmd->as<DesktopNotification>().body, "B;C");
  EXPECT_TRUE(log.lines.empty());

  EXPECT_EQ(feed(parser, "777;notify;T"), nullptr);
  EXPECT_EQ(feed(parser, "777;beep;x"), nullptr);
  EXPECT_EQ(feed(parser, "777;notify"), nullptr);  // no ";": silent
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].scope, "osc_rxvt_extension");
  EXPECT_EQ(log.lines[0].message, "rxvt notify extension is missing the title");
  EXPECT_EQ(log.lines[1].message, "unknown rxvt extension: beep");
}

TEST_F(OscExtension, KittyDesktopNotification) {
  Command* cmd = feed(parser, "99;i=1:e=1;" + std::string(4096, 'A'), ESC);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyDesktopNotification>().metadata, "i=1:e=1");
  EXPECT_EQ(cmd->as<KittyDesktopNotification>().payload.size(), 4096u);
  EXPECT_EQ(cmd->as<KittyDesktopNotification>().terminator, Terminator::st);
  EXPECT_NE(feed(parser, "99;;" + std::string(2048, 'A')), nullptr);
  EXPECT_TRUE(log.lines.empty());

  EXPECT_EQ(feed(parser, "99;i=1;" + std::string(4096, 'A')), nullptr);
  EXPECT_EQ(feed(parser, "99;e=1;" + std::string(4097, 'A')), nullptr);
  EXPECT_EQ(feed(parser, "99;nopayload"), nullptr);
  EXPECT_EQ(feed(parser, "99;;a\x1b"), nullptr);
  const std::vector<std::string> expected = {
      "payload is too large: size=4096 max=2048",
      "payload is too large: size=4097 max=4096",
      "missing semicolon before payload",
      "payload is not escape code safe UTF-8",
  };
  EXPECT_EQ(log.messages(), expected);
  EXPECT_EQ(log.lines[0].scope, "kitty_desktop_notification");
}

TEST_F(OscExtension, KittyTextSizing) {
  Command* cmd = feed(parser, "66;s=2:w=1;hi");
  ASSERT_NE(cmd, nullptr);
  const auto& ts = cmd->as<KittyTextSizing>();
  EXPECT_EQ(ts.scale, 2);
  EXPECT_EQ(ts.width, 1);
  EXPECT_EQ(ts.text, "hi");
  EXPECT_TRUE(log.lines.empty());

  cmd = feed(parser, "66;s=0:ab=1:n:x=1:v=3:d=15=7:h=16;hi");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyTextSizing>().scale, 1);
  EXPECT_EQ(cmd->as<KittyTextSizing>().denominator, 15);
  const std::vector<std::string> expected = {
      "invalid value for key 's': error.InvalidValue",
      "key must be a single character",
      "missing value",
      "unknown key: 'x'",
      "invalid value for key 'v': error.InvalidValue",
      "invalid value for key 'h': error.InvalidValue",
  };
  EXPECT_EQ(log.messages(), expected);
  EXPECT_EQ(log.lines[0].scope, "kitty_text_sizing");

  log.lines.clear();
  EXPECT_EQ(feed(parser, "66;s=2"), nullptr);
  EXPECT_EQ(feed(parser, "66;;" + std::string(4097, 'x')), nullptr);
  EXPECT_EQ(feed(parser, "66;;\x01"), nullptr);
  const std::vector<std::string> rejected = {
      "missing semicolon before payload",
      "payload is too long",
      "payload is not escape code safe UTF-8",
  };
  EXPECT_EQ(log.messages(), rejected);
}

TEST_F(OscExtension, Iterm2) {
  Command* cmd = feed(parser, "1337;copy=:aGk=");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ClipboardOperation>().selector, 'c');
  EXPECT_EQ(cmd->as<ClipboardOperation>().data, "aGk=");
  EXPECT_EQ(cmd->as<ClipboardOperation>().terminator, Terminator::st);
  EXPECT_EQ(feed(parser, "1337;CurrentDir=/home/x")->as<ReportPwd>().value, "/home/x");
  for (std::string_view body : {"1337;Copy=:?", "1337;Copy=:", "1337;Copy=x", "1337;SetMark",
                                "1337;CurrentDir=", "1337;Bogus=1"})
    EXPECT_EQ(feed(parser, body), nullptr) << body;
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(OscExtension, ClipboardOperation) {
  struct Case {
    std::string_view body;
    std::optional<char> selector;
    std::string_view data;
  };
  const std::array<Case, 6> cases = {{
      {"52;c;aGk=", 'c', "aGk="},
      {"52;;aGk=", 'c', "aGk="},
      {"52;p;", 'p', ""},
      {"52;s;?", 's', "?"},
      {"52;pc;x", std::nullopt, ""},
      {"52;", std::nullopt, ""},
  }};
  for (const auto& c : cases) {
    Command* cmd = feed(parser, c.body);
    if (!c.selector) {
      EXPECT_EQ(cmd, nullptr) << c.body;
      continue;
    }
    ASSERT_NE(cmd, nullptr) << c.body;
    EXPECT_EQ(cmd->as<ClipboardOperation>().selector, *c.selector);
    EXPECT_EQ(cmd->as<ClipboardOperation>().data, c.data);
  }

  // The data of a write is base64.
  Command* cmd = feed(parser, "52;c;aGk=");
  std::string_view data = cmd->as<ClipboardOperation>().data;
  std::array<std::uint8_t, 16> out{};
  ASSERT_LE(base64_scalar::max_decoded_length(data), out.size());
  auto n = base64_scalar::decode(data, out);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out.data()), *n), "hi");
}

TEST(Base64Scalar, Forms) {
  std::array<std::uint8_t, 64> out{};
  auto text = [&](std::string_view in) -> std::optional<std::string> {
    auto n = vorlen::terminal::osc::base64_scalar::decode(in, out);
    if (!n) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), *n);
  };
  EXPECT_EQ(text("aGk="), "hi");
  EXPECT_EQ(text("aGk"), "hi");
  EXPECT_EQ(text("aA=="), "h");
  EXPECT_EQ(text("aA"), "h");
  EXPECT_EQ(text("aGVsbG8gd29ybGQ="), "hello world");
  EXPECT_EQ(text("+/+/"), std::string("\xfb\xff\xbf"));
  EXPECT_EQ(text(""), "");
  EXPECT_EQ(text("a"), std::nullopt);
  EXPECT_EQ(text("aGk=="), std::nullopt);
  EXPECT_EQ(text("a=Gk"), std::nullopt);
  EXPECT_EQ(text("aG k"), std::nullopt);
  EXPECT_EQ(text("a-_b"), std::nullopt);
}

TEST_F(OscExtension, KittyClipboardAndDragAndDrop) {
  Command* cmd = feed(parser, "5522;type=read;Zm9v", BEL);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyClipboardProtocol>().metadata, "type=read");
  EXPECT_EQ(cmd->as<KittyClipboardProtocol>().payload, "Zm9v");
  EXPECT_EQ(cmd->as<KittyClipboardProtocol>().terminator, Terminator::bel);
  cmd = feed(parser, "72;t=a", ESC);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyDndProtocol>().metadata, "t=a");
  EXPECT_EQ(cmd->as<KittyDndProtocol>().payload, std::nullopt);
  EXPECT_EQ(cmd->as<KittyDndProtocol>().terminator, Terminator::st);
  EXPECT_EQ(feed(parser, "72"), nullptr);
}

}  // namespace
