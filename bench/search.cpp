// Scrollback search: 100,000 lines of 80 columns with "ERROR" on every
// 100th line, searched to the end by the feed and tick loop of a screen
// search (build, then tick while working and feed while it needs history),
// and the same through the C search object on a terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

// The handle's header first: it names the terminal's namespaces.
#include "c/terminal.hpp"
#include "lib/allocator.hpp"
#include "terminal/page_list.hpp"
#include "terminal/search/screen.hpp"
#include "vorlen.h"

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

// A C terminal holding the same 100,000 lines, written through the
// terminal's printing and index.
VorlenTerminal terminal_with_lines() {
  static VorlenTerminal t = [] {
    VorlenTerminal h = nullptr;
    if (vorlen_terminal_new(nullptr, &h, 80, 24) != 0) std::abort();
    terminal::Terminal& term = h->terminal;
    term.screens.primary().pages.set_max_size(std::nullopt);
    std::u32string cps;
    for (std::size_t i = 0; i < 100'000; ++i) {
      const std::string text = "line " + std::to_string(i) +
                               (i % 100 == 0 ? ": ERROR something failed" : ": all is well here");
      cps.assign(text.begin(), text.end());
      term.print_slice({reinterpret_cast<const std::uint32_t*>(cps.data()), cps.size()});
      term.screen().cursor_horizontal_absolute(0);
      term.screen().cursor.pending_wrap = false;
      if (!term.index()) std::abort();
    }
    return h;
  }();
  return t;
}

void BM_TerminalSearch(benchmark::State& state) {
  VorlenTerminal t = terminal_with_lines();
  std::uint64_t matches = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    VorlenSearch s = nullptr;
    if (vorlen_search_new(nullptr, &s, t) != 0) std::abort();
    const VorlenString needle{reinterpret_cast<const std::uint8_t*>("error"), 5};
    if (vorlen_search_set(s, VORLEN_SEARCH_OPT_NEEDLE, &needle) != 0) std::abort();
    if (vorlen_search_feed(s) != 0) std::abort();
    steps = 0;
    for (;;) {
      std::uint32_t status = 0;
      if (vorlen_search_get(s, VORLEN_SEARCH_DATA_STATUS, &status) != 0) std::abort();
      if (status == VORLEN_SEARCH_STATUS_DONE) break;
      const int32_t r = status == VORLEN_SEARCH_STATUS_WORKING ? vorlen_search_tick(s, nullptr)
                                                               : vorlen_search_feed(s);
      if (r != 0) std::abort();
      ++steps;
    }
    if (vorlen_search_get(s, VORLEN_SEARCH_DATA_MATCH_COUNT, &matches) != 0) std::abort();
    vorlen_search_free(s);
    benchmark::DoNotOptimize(matches);
  }
  if (matches != 1000) {
    std::fprintf(stderr, "expected 1000 matches, found %llu\n",
                 static_cast<unsigned long long>(matches));
    std::abort();
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["lines_per_s"] =
      benchmark::Counter(100'000.0 * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TerminalSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
