// Long runs of combining marks and emoji sequences with a row-limited
// scrollback: pages that run out of grapheme room grow, never stop.
#include <gtest/gtest.h>

#include <memory_resource>
#include <random>
#include <string>

#include "lib/allocator.hpp"
#include "log_capture.hpp"
#include "support/page_check.hpp"
#include "support/screen_dump.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

TEST(TerminalGraphemes, ManyClustersFillPagesWithoutStopping) {
  static const char* const kPieces[] = {
      "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
      "e\xcc\x81",               "a\xcc\x88\xcc\xa3", "\xc3\xa9t\xc3\xa9", "plain ",
  };
  test::LogCapture capture;
  Terminal term;
  terminal::Options opts;
  opts.cols = 80;
  opts.rows = 24;
  opts.max_scrollback_rows = 10000;
  ASSERT_TRUE(term.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
  stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &term};
  std::mt19937 rng(7);
  std::string chunk;
  for (int line = 0; line < 100000; ++line) {
    for (int i = 0; i < 12; ++i) chunk += kPieces[rng() % std::size(kPieces)];
    chunk += "\r\n";
    if (chunk.size() > 65536) {
      stream.write(chunk);
      chunk.clear();
    }
  }
  stream.write(chunk);
  for (const auto& l : capture.lines)
    if (l.level == 0) ADD_FAILURE() << l.scope << ": " << l.message;
  term.deinit();
}

// Clusters under editing: the screen as text and every page's bookkeeping
// (map entries, chunks, reference counts) in balance afterwards.
TEST(TerminalGraphemes, ClustersKeepTheirCellsUnderEditing) {
  struct Case {
    const char* name;
    std::uint16_t cols;
    std::string bytes;
    std::string screen;
  };
  const Case cases[] = {
      // Insert mode moves a cell's extra code points with it.
      {"insert mode", 6, "e\xcc\x81x\r\x1b[4ha", "ae\xcc\x81x\n@1,0"},
      {"insert mode, cluster pushed past the edge", 3, "abe\xcc\x81\r\x1b[4hz", "zab\n@1,0"},
      // A modifier widens the cluster it joins, onto the next row when the
      // margin leaves no room.
      {"two-column region", 10, "\x1b[?69h\x1b[8;9s\x1b[?2027h\x1b[1;9Hx\xf0\x9f\x8f\xbd",
       "\n       x\xf0\x9f\x8f\xbd\n@8,1 wrap"},
      // Without wraparound the character printed in the last column stays
      // under the cursor, with a wrap pending: a combining mark joins it.
      {"last column without wraparound", 3, "\x1b[?7labe\xcc\x81", "abe\xcc\x81\n@2,0 wrap"},
      // In one column the cursor stays on the character it printed.
      {"one column, grapheme mode", 1, "\x1b[?2027he\xcc\x81", "e\xcc\x81\n@0,0 wrap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal term;
    terminal::Options opts;
    opts.cols = c.cols;
    opts.rows = 3;
    ASSERT_TRUE(term.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
    stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &term};
    stream.write(c.bytes);
    EXPECT_EQ(test::dump_screen(term.screen()), c.screen);
    EXPECT_EQ(test::screen_problems(term.screen()), "");
  }
}

}  // namespace
}  // namespace vorlen::terminal
