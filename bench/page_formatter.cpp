// Page formatter throughput over a full standard page of mixed text, per
// output form, with and without the point map, and on the per-cell path
// (forced by a codepoint map whose only entry never matches).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "lib/writer.hpp"
#include "os/mach.hpp"
#include "terminal/formatter.hpp"
#include "terminal/page.hpp"

namespace {

using namespace vorlen;
using terminal::formatter::Emit;

struct BenchPage {
  BenchPage() {
    alloc = os::mach::tagged_page_allocator();
    len = terminal::page::Page::layout(terminal::page::kStdCapacity).total_size;
    mem = static_cast<std::uint8_t*>(alloc.raw_alloc(len, 12));
    page = terminal::page::Page::init({mem, len}, terminal::page::kStdCapacity);
    std::mt19937 rng(7);
    terminal::style::Style styles[3];
    styles[1].flags = terminal::style::Style::kBold;
    styles[2].fg_color = terminal::style::Color::palette(2);
    terminal::style::Id ids[3] = {0, 0, 0};
    for (int i = 1; i < 3; ++i)
      ids[i] = *page.styles.add(page.base(), page.style_ctx(), styles[i]);
    for (std::size_t y = 0; y < page.size.rows; ++y) {
      // Lines of varying length, words of 1 to 8 letters, a styled word now and then.
      const std::size_t n = std::uniform_int_distribution<std::size_t>(0, page.size.cols)(rng);
      std::size_t x = 0;
      while (x < n) {
        const std::size_t word = std::uniform_int_distribution<std::size_t>(1, 8)(rng);
        const auto sid = ids[std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 1 + (x % 2) : 0];
        for (std::size_t k = 0; k < word && x < n; ++k, ++x) {
          auto* c = page.get_cell(x, y);
          *c = terminal::page::Cell::init('a' + static_cast<std::uint32_t>(rng() % 26));
          c->set_style_id(sid);
        }
        if (x < n) *page.get_cell(x++, y) = terminal::page::Cell::init(' ');
      }
    }
  }
  ~BenchPage() { alloc.raw_free(mem, len, 12); }

  lib::allocator::Allocator alloc;
  std::size_t len = 0;
  std::uint8_t* mem = nullptr;
  terminal::page::Page page;
};

void format_page(benchmark::State& state, Emit emit, bool with_map, bool per_cell) {
  static BenchPage bp;
  const auto heap = lib::allocator::c_allocator();
  const terminal::formatter::CodepointMap::Entry never[] = {{0x10FFFF, 0x10FFFF, {}}};
  std::size_t bytes = 0;
  // The coordinate list is reused, as a caller formatting page after page does.
  lib::array_list::ArrayList<terminal::point::Coordinate> list;
  for (auto _ : state) {
    lib::writer::Growable w(heap);
    list.clear();
    terminal::formatter::PageFormatter f;
    f.page = &bp.page;
    f.options.emit = emit;
    if (per_cell) f.options.codepoint_map = terminal::formatter::CodepointMap{never};
    if (with_map) f.point_map = terminal::formatter::PointMap{heap, &list};
    auto r = f.format_with_state(w);
    benchmark::DoNotOptimize(r);
    bytes += w.written().size();
  }
  list.deinit(heap);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK_CAPTURE(format_page, plain, Emit::plain, false, false);
BENCHMARK_CAPTURE(format_page, plain_point_map, Emit::plain, true, false);
BENCHMARK_CAPTURE(format_page, plain_per_cell, Emit::plain, false, true);
BENCHMARK_CAPTURE(format_page, vt, Emit::vt, false, false);
BENCHMARK_CAPTURE(format_page, vt_per_cell, Emit::vt, false, true);
BENCHMARK_CAPTURE(format_page, html, Emit::html, false, false);
BENCHMARK_CAPTURE(format_page, html_per_cell, Emit::html, false, true);

}  // namespace

BENCHMARK_MAIN();
