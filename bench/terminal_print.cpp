// Printing throughput of the terminal object: plain ASCII, CJK and emoji text
// handed to print_slice in runs of code points, the way the stream does; and
// the cost of single short runs, SGR lists and cursor moves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "lib/allocator.hpp"
#include "terminal/terminal.hpp"

namespace {

using vorlen::terminal::Terminal;

std::vector<std::uint32_t> make_text(const std::vector<std::uint32_t>& alphabet, std::size_t n) {
  std::vector<std::uint32_t> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(alphabet[(i * 7 + i / 13) % alphabet.size()]);
  return out;
}

void run(benchmark::State& state, const std::vector<std::uint32_t>& text, std::size_t utf8_bytes) {
  Terminal t;
  vorlen::terminal::terminal::Options o;
  o.cols = 120;
  o.rows = 40;
  o.max_scrollback_bytes = 1'000'000;
  if (!t.init(nullptr, vorlen::lib::allocator::c_allocator(), o)) {
    state.SkipWithError("init failed");
    return;
  }
  constexpr std::size_t kRun = 100;  // code points per stream run, then a line break
  for (auto _ : state) {
    for (std::size_t i = 0; i < text.size(); i += kRun) {
      const std::size_t n = std::min(kRun, text.size() - i);
      t.print_slice(std::span(text).subspan(i, n));
      (void)t.index();
      t.screen().cursor_horizontal_absolute(0);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf8_bytes));
}

void BM_PrintAscii(benchmark::State& state) {
  std::vector<std::uint32_t> alpha;
  for (std::uint32_t c = 0x20; c < 0x7F; ++c) alpha.push_back(c);
  const auto text = make_text(alpha, 1 << 16);
  run(state, text, text.size());
}

void BM_PrintCjk(benchmark::State& state) {
  std::vector<std::uint32_t> alpha;
  for (std::uint32_t c = 0x4E00; c < 0x4F00; ++c) alpha.push_back(c);
  const auto text = make_text(alpha, 1 << 15);
  run(state, text, text.size() * 3);
}

void BM_PrintEmoji(benchmark::State& state) {
  std::vector<std::uint32_t> alpha;
  for (std::uint32_t c = 0x1F600; c < 0x1F640; ++c) alpha.push_back(c);
  const auto text = make_text(alpha, 1 << 15);
  run(state, text, text.size() * 4);
}

// --- single operations on an 80x24 terminal, the costs the stream pays per
// word of coloured text or per redraw step

std::unique_ptr<Terminal> small_terminal() {
  auto t = std::make_unique<Terminal>();
  vorlen::terminal::terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  o.max_scrollback_rows = 10'000;
  if (!t->init(nullptr, vorlen::lib::allocator::c_allocator(), o)) return nullptr;
  return t;
}

// A short run of `n` characters, back to column 0 before the row fills.
void short_run(benchmark::State& state, std::size_t n) {
  auto t = small_terminal();
  const std::vector<std::uint32_t> word(n, 'a');
  const std::size_t per_row = 72 / n;
  std::size_t k = 0;
  for (auto _ : state) {
    (void)t->print_slice(word);
    if (++k == per_row) {
      k = 0;
      t->screen().cursor_horizontal_absolute(0);
    }
  }
}
void BM_PrintRun1(benchmark::State& state) { short_run(state, 1); }
void BM_PrintRun6(benchmark::State& state) { short_run(state, 6); }

// SGR lists: one that leaves the pen as it is, a colour cycling through
// eight values, and a colour with bold followed by a reset. The colours are
// in use by cells, as on a screen of coloured text.
void BM_SgrUnchanged(benchmark::State& state) {
  auto t = small_terminal();
  const std::uint16_t p[1] = {31};
  for (auto _ : state) (void)t->set_attributes(p, 0);
}
std::unique_ptr<Terminal> coloured_terminal() {
  auto t = small_terminal();
  const std::uint32_t cell[1] = {'x'};
  for (std::uint16_t c = 30; c < 38; ++c)
    for (std::uint16_t bold : {std::uint16_t{1}, std::uint16_t{22}}) {
      const std::uint16_t p[2] = {c, bold};
      (void)t->set_attributes(p, 0);
      (void)t->print_slice(cell);
    }
  const std::uint16_t reset[1] = {0};
  (void)t->set_attributes(reset, 0);
  return t;
}
void BM_SgrColourCycle(benchmark::State& state) {
  auto t = coloured_terminal();
  std::uint16_t p[1] = {31};
  unsigned k = 0;
  for (auto _ : state) {
    p[0] = static_cast<std::uint16_t>(30 + (k++ & 7));
    (void)t->set_attributes(p, 0);
  }
}
void BM_SgrColourThenReset(benchmark::State& state) {
  auto t = coloured_terminal();
  std::uint16_t p[2] = {31, 1};
  const std::uint16_t reset[1] = {0};
  unsigned k = 0;
  for (auto _ : state) {
    p[0] = static_cast<std::uint16_t>(30 + (k++ & 7));
    (void)t->set_attributes(p, 0);
    (void)t->set_attributes(reset, 0);
  }
}

// Cursor positioning to scattered cells, alone, followed by erasing to the
// end of the line, and followed by that and sixteen characters (one redraw
// step).
void redraw_steps(benchmark::State& state, bool erase, bool text) {
  auto t = small_terminal();
  const std::vector<std::uint32_t> letters(16, 'A');
  unsigned k = 0;
  for (auto _ : state) {
    ++k;
    t->set_cursor_pos(static_cast<std::uint16_t>(1 + (k * 7) % 24), static_cast<std::uint16_t>(1 + (k * 13) % 60));
    if (erase) t->erase_line(Terminal::EraseLine::right, false);
    if (text) (void)t->print_slice(letters);
  }
}
void BM_CursorPosition(benchmark::State& state) { redraw_steps(state, false, false); }
void BM_CursorPositionEraseLine(benchmark::State& state) { redraw_steps(state, true, false); }
void BM_RedrawStep(benchmark::State& state) { redraw_steps(state, true, true); }

BENCHMARK(BM_PrintRun1);
BENCHMARK(BM_PrintRun6);
BENCHMARK(BM_SgrUnchanged);
BENCHMARK(BM_SgrColourCycle);
BENCHMARK(BM_SgrColourThenReset);
BENCHMARK(BM_CursorPosition);
BENCHMARK(BM_CursorPositionEraseLine);
BENCHMARK(BM_RedrawStep);
BENCHMARK(BM_PrintAscii);
BENCHMARK(BM_PrintCjk);
BENCHMARK(BM_PrintEmoji);

}  // namespace

BENCHMARK_MAIN();
