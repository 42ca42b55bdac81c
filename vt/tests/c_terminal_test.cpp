#include <gtest/gtest.h>

#include <string>

#include "support/vt_driver.hpp"
#include "terminal/stream.hpp"
#include "vorlen.h"

namespace {

using vorlen::test::drive;

TEST(CTerminal, Utf8Decoding) {
  struct Case {
    std::string bytes;
    std::string row;
  };
  const Case cases[] = {
      {"h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    const auto run = drive(c.bytes, 20, 3);
    EXPECT_EQ(run.screen.substr(0, run.screen.find('\n')), c.row) << run.text();
  }
}

TEST(CTerminal, EverySplitGivesTheSameScreen) {
  const std::string bytes =
      "h\xc3\xa9llo \xe4\xb8\xad\xf0\x9f\x98\x80 e\xcc\x81 \xc0\xaf\xed\xa0\x80"
      "\x1b[31mred\x1b[0m\x1b]2;title\x07\x1b[2K!";
  const std::string want = drive(bytes, 12, 4).text();
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    ASSERT_EQ(drive(bytes, 12, 4, {at}).text(), want) << "split at " << at;
  }
  // Byte at a time.
  std::vector<std::size_t> all;
  for (std::size_t at = 1; at < bytes.size(); ++at) all.push_back(at);
  EXPECT_EQ(drive(bytes, 12, 4, all).text(), want);
}

TEST(CTerminal, ParserLimitsAndWarnings) {
  std::string params;
  for (int i = 1; i <= 25; ++i) params += (i > 1 ? ";" : "") + std::to_string(i);
  vorlen::terminal::stream::reset_once_for_test();
  // The 25th parameter drops the sequence: nothing is printed.
  auto run = drive("a\x1b[" + params + "@b", 10, 2);
  EXPECT_EQ(run.screen, "ab\n@2,0");

  run = drive("\x1b[1:2Hx", 10, 2);
  EXPECT_EQ(run.screen, "x\n@1,0");
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0].level, 1u);
  EXPECT_EQ(run.log[0].message,
            "CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { 1, 2 } H");
}

TEST(CTerminal, TitleAndPwd) {
  const auto run = drive("\x1b]2;hi\x07\x1b]7;file:///tmp\x07", 10, 2);
  EXPECT_EQ(run.title, "hi");
  EXPECT_EQ(run.pwd, "file:///tmp");
}

TEST(CTerminal, NullHandlesAndBadSizes) {
  VorlenTerminal t = reinterpret_cast<VorlenTerminal>(0x1);
  EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 0, 5), VORLEN_INVALID_VALUE);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 5, 0), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_new(nullptr, nullptr, 5, 5), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_resize(nullptr, 5, 5, 0, 0), VORLEN_INVALID_VALUE);
  vorlen_terminal_vt_write(nullptr, reinterpret_cast<const std::uint8_t*>("x"), 1);
  vorlen_terminal_scroll_viewport(nullptr, {VORLEN_SCROLL_VIEWPORT_TOP, 0});
  vorlen_terminal_free(nullptr);

  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 1, 1), VORLEN_SUCCESS);
  ASSERT_NE(t, nullptr);
  // Freed in the middle of an OSC: nothing leaks.
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>("\x1b]2;abc"), 7);
  EXPECT_EQ(vorlen_terminal_resize(t, 10, 3, 80, 48), VORLEN_SUCCESS);
  vorlen_terminal_free(t);
}

}  // namespace
