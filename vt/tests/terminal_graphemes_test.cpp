// Long runs of combining marks and emoji sequences with a row-limited
// scrollback: pages that run out of grapheme room grow, never stop.
#include <gtest/gtest.h>

#include <memory_resource>
#include <random>
#include <string>

#include "lib/allocator.hpp"
#include "log_capture.hpp"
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

}  // namespace
}  // namespace vorlen::terminal
