// Printing throughput of the terminal object: plain ASCII, CJK and emoji text
// handed to print_slice in runs of code points, the way the stream does.
#include <benchmark/benchmark.h>

#include <cstdint>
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

BENCHMARK(BM_PrintAscii);
BENCHMARK(BM_PrintCjk);
BENCHMARK(BM_PrintEmoji);

}  // namespace

BENCHMARK_MAIN();
