// The vt form with every extra, replayed into a fresh terminal of the same
// size, rebuilds what the first terminal shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c/terminal.hpp"
#include "support/terminal_describe.hpp"
#include "support/vt_driver.hpp"
#include "terminal/formatter.hpp"
#include "vorlen.h"

namespace vorlen::terminal::formatter {
namespace {

using test::describe;
using test::escape_bytes;

struct Handle {
  VorlenTerminal t = nullptr;
  Handle(std::uint16_t cols, std::uint16_t rows) {
    EXPECT_EQ(vorlen_terminal_new(nullptr, &t, cols, rows), VORLEN_SUCCESS);
  }
  ~Handle() { vorlen_terminal_free(t); }
  void write(std::string_view s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  const Terminal& term() const { return t->terminal; }
};

struct Case {
  const char* name;
  std::string bytes;
  // Lines of the first terminal's description that show the bytes took
  // effect there.
  std::vector<std::string> shows;
  std::uint16_t cols = 20;
  std::uint16_t rows = 6;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Sequences whose state the extras carry; each case sets a few.
const std::vector<Case>& corpus() {
  static const std::vector<Case> cases = {
      {"text", "hello world", {"text: hello world", "cursor: 11,0"}},
      {"lines", "one\r\ntwo\r\n\r\n  four", {"text: one\\x0atwo\\x0a\\x0a  four"}},
      {"soft_wrap", "abcdefghijklmnopqrstuvwxyz\r\nend", {"text: abcdefghijklmnopqrst\\x0auvwxyz\\x0aend"}},
      {"wide", "\xe4\xb8\x96\xe7\x95\x8c ok", {"cursor: 7,0"}},
      {"scrollback",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nten",
       {"text: 1\\x0a2\\x0a3\\x0a4\\x0a5\\x0a6\\x0a7\\x0a8\\x0a9\\x0aten", "cursor: 3,5"}},
      {"sgr",
       "\x1b[1;31mred\x1b[0m \x1b[4:3;38;2;1;2;3;48;5;200mfancy\x1b[0m plain",
       {"cells: \\x1b[0m\\x1b[1m\\x1b[38;5;1mred"}},
      {"cursor_position", "top\x1b[4;7H", {"cursor: 6,3"}},
      {"pen", "a\x1b[3;92m", {"pen: \\x1b[0m\\x1b[3m\\x1b[38;5;10m"}},
      {"pending_wrap_text", "\x1b[1;18Hxyz", {"cursor: 19,0 wrap"}},
      {"pending_wrap_background", "\x1b[1;20Hx\x1b[41m\x1b[T\x1b[0m",
       {"cursor: 19,0 wrap", "layout: " + std::string(20, 'b') + "|"}},
      {"pending_wrap_right_margin", "\x1b[?69h\x1b[3;4s\x1b[1;3Hxy", {"cursor: 3,0 wrap"}},
      {"pending_wrap_blank", "q\x1b[2;20H \x1b" "7\x1b[X\x1b" "8", {"cursor: 19,1 wrap"}},
      {"modes",
       "\x1b[4h\x1b[?2004h\x1b[?25l\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[20h",
       {"modes: insert=1 linefeed=1 cursor_keys=1 cursor_visible=0"}},
      {"wraparound_off", "\x1b[?7labc", {"modes: wraparound=0"}},
      {"tabstops", "\x1b[3g\x1b[5G\x1bH\x1b[12G\x1bH\x1b[1G", {"tabs: 4 11 "}},
      {"palette",
       "\x1b]4;1;rgb:12/34/56\x1b\\\x1b]4;200;rgb:ff/00/aa\x07x",
       {"palette: 1=18/52/86 200=255/0/170 "}},
      {"margins", "\x1b[2;5r\x1b[3;4H", {"region: 1,4,0,19", "cursor: 3,2"}},
      {"origin_mode", "\x1b[2;5r\x1b[?6h\x1b[2;3H", {"region: 1,4,0,19", "cursor: 2,2"}},
      {"left_right_margins", "\x1b[?69h\x1b[3;10s\x1b[2;4H", {"region: 0,5,2,9"}},
      {"hyperlink", "\x1b]8;;https://example.com/a\x1b\\link", {"link: implicit https://example.com/a"}},
      {"hyperlink_id", "\x1b]8;id=k;file:///tmp/x\x1b\\f", {"link: k file:///tmp/x"}},
      {"protection", "\x1b[1\"qp", {"protected: 1"}},
      {"kitty_keyboard", "\x1b[>1u\x1b[=5;1u", {"kitty: 5"}},
      {"charsets", "\x1b)0\x0e\x1b*A", {"charsets: 0320 gl=1 gr=2"}},
      {"pwd", "\x1b]7;file://host/home/me\x1b\\", {"pwd: file://host/home/me"}},
      {"modify_other_keys", "\x1b[>4;2m", {"modify_other_keys: 1"}},
      {"alt_screen", "primary\x1b[?1049halt", {"screen: 1", "text:        alt"}},
      // Blank rows below the last text keep the scrollback where it was.
      {"blank_rows_under_scrollback",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\x1b[H\x1b[J",
       {"text: 1\\x0a2\nrows: 8", "cursor: 0,0"}},
      // Rows that only carry a background colour come back too.
      {"background_rows", "x\x1b[3;1H\x1b[41m\x1b[5X\x1b[0m\x1b[5;1H\x1b[44m\x1b[2K",
       {"layout: c" + std::string(19, '.') + "|" + std::string(20, '.') + "|bbbbb" + std::string(15, '.') + "|" +
        std::string(20, '.') + "|" + std::string(20, 'b') + "|"}},
      {"one_row_blank_under_scrollback", "Z\r\nY\r\n", {"text: Z\\x0aY\nrows: 3"}, 1, 1},
  };
  return cases;
}

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, ReplayRebuildsTheTerminal) {
  const Case& c = GetParam();
  Handle a(c.cols, c.rows);
  a.write(c.bytes);
  const std::string before = describe(a.term());
  for (const std::string& line : c.shows)
    ASSERT_NE(before.find(line), std::string::npos)
        << "the case's bytes did not take effect: want \"" << line << "\" in\n" << before;

  const std::optional<std::string> formatted =
      test::format(a.term(), Emit::vt, FormatContent::everything(), TerminalExtra::all());
  ASSERT_TRUE(formatted.has_value());
  const std::string& replay = *formatted;
  Handle b(c.cols, c.rows);
  b.write(replay);
  // The replay after its 256 palette entries.
  const std::size_t last_entry = replay.find("\x1b]4;255;");
  EXPECT_EQ(describe(b.term()), before)
      << "replay: " << escape_bytes(replay.substr(last_entry == std::string::npos ? 0 : last_entry));
}

INSTANTIATE_TEST_SUITE_P(Corpus, RoundTrip, ::testing::ValuesIn(corpus()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vorlen::terminal::formatter
