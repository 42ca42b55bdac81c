// Steady scrolling through a page list: one new row per line at the bottom,
// filled with 80 columns of text, with the scrollback held at 5 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "lib/allocator.hpp"
#include "terminal/page_list.hpp"

namespace {

using vorlen::terminal::PageList;
namespace page = vorlen::terminal::page;

constexpr std::uint64_t kScrollback = 5ull * 1024 * 1024;
constexpr std::int64_t kLines = 1'000'000;

// Writes one line of text into the last row.
void write_line(PageList& list, std::int64_t n) {
  PageList::Node* last = list.pages.last;
  page::Page& p = last->restore();
  page::Cell* cells = p.get_cells(p.get_row(last->rows() - 1u));
  for (std::uint16_t x = 0; x < 80; ++x)
    cells[x] = page::Cell::init(static_cast<std::uint32_t>('!' + (n + x) % 94));
}

// A million lines through a 5 MiB scrollback (recycling the oldest page).
void BM_ScrollMillionLines(benchmark::State& state) {
  const bool limited = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto list = PageList::init(vorlen::lib::allocator::c_allocator(), 80, 24,
                               limited ? std::optional<std::uint64_t>(kScrollback) : std::nullopt);
    if (!list) {
      state.SkipWithError("init failed");
      return;
    }
    state.ResumeTiming();
    for (std::int64_t i = 0; i < kLines; ++i) {
      if (!list->grow()) {
        state.SkipWithError("grow failed");
        return;
      }
      write_line(*list, i);
    }
    benchmark::DoNotOptimize(list->total_rows);
    state.counters["pages"] = static_cast<double>(list->node_count());
    state.counters["MiB"] = static_cast<double>(list->page_size) / (1024.0 * 1024.0);
    state.PauseTiming();
    list->deinit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ScrollMillionLines)->ArgName("limit_5MiB")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Growing alone, at the byte limit.
void BM_GrowAtLimit(benchmark::State& state) {
  auto list = PageList::init(vorlen::lib::allocator::c_allocator(), 80, 24, kScrollback);
  if (!list) {
    state.SkipWithError("init failed");
    return;
  }
  for (std::int64_t i = 0; i < 100'000; ++i) (void)list->grow();
  for (auto _ : state) benchmark::DoNotOptimize(list->grow());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrowAtLimit);

}  // namespace

BENCHMARK_MAIN();
