// Scrollback search: 100,000 lines of 80 columns with "ERROR" on every
// 100th line, searched to the end by the feed and tick loop of a screen
// search (build, then tick while working and feed while it needs history).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lib/allocator.hpp"
#include "terminal/page_list.hpp"
#include "terminal/search/screen.hpp"

namespace {

using namespace vorlen;
using terminal::PageList;
using terminal::search::screen::ScreenSearch;
using terminal::search::screen::Status;

PageList& scrollback() {
  static PageList list = [] {
    auto l = PageList::init(lib::allocator::c_allocator(), 80, 24);
    if (!l) std::abort();
    for (std::size_t i = 0; i < 100'000; ++i) {
      if (!l->grow()) std::abort();
      terminal::page_list::Node* n = l->pages.last;
      const std::uint16_t y = static_cast<std::uint16_t>(n->rows() - 1);
      const std::string text = "line " + std::to_string(i) +
                               (i % 100 == 0 ? ": ERROR something failed" : ": all is well here");
      for (std::size_t x = 0; x < text.size(); ++x)
        *n->data.get_cell(x, y) = terminal::page::Cell::init(static_cast<unsigned char>(text[x]));
    }
    return std::move(*l);
  }();
  return list;
}

void BM_SearchScrollback(benchmark::State& state) {
  PageList& list = scrollback();
  std::size_t matches = 0;
  for (auto _ : state) {
    auto s = ScreenSearch::init(lib::allocator::c_allocator(), list, "error");
    if (!s) std::abort();
    for (;;) {
      const Status st = s->status();
      if (st == Status::done) break;
      if (st == Status::working) {
        if (!s->tick()) std::abort();
      } else if (!s->feed(false)) {
        std::abort();
      }
    }
    matches = s->match_count();
    benchmark::DoNotOptimize(matches);
  }
  if (matches != 1000) {
    std::fprintf(stderr, "expected 1000 matches, found %zu\n", matches);
    std::abort();
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["lines_per_s"] =
      benchmark::Counter(100'000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchScrollback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
