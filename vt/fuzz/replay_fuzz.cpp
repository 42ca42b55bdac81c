// Feeds arbitrary bytes into a small terminal, formats it as vt with every
// extra and replays that into a fresh terminal of the same size: the replay
// must show the same text, cell layout, cursor and state, and a second
// replay of the replay must give the same bytes. The first two bytes choose
// the size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "c/terminal.hpp"
#include "fuzz_support.hpp"
#include "support/terminal_describe.hpp"
#include "vorlen.h"

namespace {

using vorlen::test::describe;
using vorlen::test::Emit;
using vorlen::test::FormatContent;
using vorlen::test::TerminalExtra;

using vorlen::fuzz::fail;

// A replay without its 256 palette entries, escaped.
std::string after_palette(std::string_view replay) {
  const std::size_t last = replay.find("\x1b]4;255;");
  if (last != std::string_view::npos) replay.remove_prefix(replay.find("\x1b\\", last) + 2);
  return vorlen::test::escape_bytes(replay);
}

struct Handle {
  VorlenTerminal t = nullptr;
  Handle(std::uint16_t cols, std::uint16_t rows) {
    if (vorlen_terminal_new(nullptr, &t, cols, rows) != VORLEN_SUCCESS) fail("vorlen_terminal_new failed");
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { vorlen_terminal_free(t); }
  void write(std::string_view s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  // The vt form with every extra; formatted again with a pin map, which must
  // give the same bytes and one coordinate per byte, its node entries in
  // order and each naming a page of the screen.
  std::string replay() const {
    const std::optional<std::string> out =
        vorlen::test::format(t->terminal, Emit::vt, FormatContent::everything(), TerminalExtra::all());
    if (!out) fail("formatting failed");
    const auto alloc = vorlen::lib::allocator::c_allocator();
    vorlen::terminal::formatter::PinMap::Map map;
    const std::optional<std::string> mapped =
        vorlen::test::format(t->terminal, Emit::vt, FormatContent::everything(), TerminalExtra::all(), false, &map);
    std::string problem;
    if (!mapped) problem = "formatting with a pin map failed";
    else if (*mapped != *out) problem = "the bytes differ with a pin map";
    else problem = vorlen::test::pin_map_problems(map, out->size(), t->terminal.screen());
    map.deinit(alloc);
    if (!problem.empty()) fail(problem.c_str(), after_palette(*out));
    return *out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto cols = static_cast<std::uint16_t>(1 + data[0] % 24);
  const auto rows = static_cast<std::uint16_t>(1 + data[1] % 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  // The vt form carries a cluster as its code points, which the replay
  // joins as its grapheme mode (2027) does: cells printed while that mode
  // was different split or join otherwise there. Inputs that switch it are
  // left out; the bytes go in one at a time to see that (the stream gives
  // the same screen however its input is cut).
  Handle a(cols, rows);
  const auto grapheme = [&] { return a.t->terminal.modes.get(vorlen::terminal::modes::Mode::grapheme_cluster); };
  const bool grapheme_before = grapheme();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    a.write(bytes.substr(i, 1));
    if (grapheme() != grapheme_before) return 0;
  }
  // A screen without scrollback keeps rows that a scroll-complete erase
  // (ED 22) pushed above it, which no replay can put there.
  const vorlen::terminal::Screen& shown = a.t->terminal.screen();
  if (shown.no_scrollback && shown.pages.total_rows > rows) return 0;
  // That erase leaves the cursor on its row, or at the top-left when the row
  // went into history: with origin mode on this can be outside the scrolling
  // region, where no cursor move of a replay can put it.
  const vorlen::terminal::Terminal& term = a.t->terminal;
  const auto& region = term.scrolling_region;
  if (term.modes.get(vorlen::terminal::modes::Mode::origin) &&
      (shown.cursor.y < region.top || shown.cursor.y > region.bottom || shown.cursor.x < region.left ||
       shown.cursor.x > region.right))
    return 0;
  const std::string want = describe(a.t->terminal);
  const std::string first = a.replay();

  Handle b(cols, rows);
  b.write(first);
  if (const std::string got = describe(b.t->terminal); got != want)
    fail("the replay differs", "want:\n" + want + "\ngot:\n" + got + "\nreplay: " + after_palette(first));
  if (const std::string second = b.replay(); second != first)
    fail("a replay of the replay differs", "first: " + after_palette(first) + "\nsecond: " + after_palette(second));
  return 0;
}
