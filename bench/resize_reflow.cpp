// Column reflow of a large scrollback: 5 MiB of text in long soft-wrapped
// lines at 80 columns, resized 80 -> 123 -> 80. Reports the time per resize
// and the peak memory held through the list's allocators during a resize
// next to the size of the list itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "lib/allocator.hpp"
#include "os/mach.hpp"
#include "terminal/page_list.hpp"

namespace {

using vorlen::terminal::PageList;
namespace page = vorlen::terminal::page;
namespace allocator = vorlen::lib::allocator;

constexpr std::uint64_t kTextBytes = 5ull * 1024 * 1024;
constexpr std::uint16_t kCols = 80;
constexpr std::uint16_t kRows = 24;
constexpr std::uint64_t kLineLen = 1000;  // characters per logical line

// Live and peak bytes through an allocator.
struct Gauge {
  std::uint64_t live = 0;
  std::uint64_t peak = 0;
};

struct Counting {
  allocator::Allocator inner;
  Gauge* gauge;

  static void* alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    auto* self = static_cast<Counting*>(ctx);
    void* p = self->inner.vtable->alloc(self->inner.ctx, len, a, ra);
    if (p != nullptr) self->add(len);
    return p;
  }
  static bool resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t nl,
                     std::uintptr_t ra) {
    auto* self = static_cast<Counting*>(ctx);
    if (!self->inner.vtable->resize(self->inner.ctx, m, len, a, nl, ra)) return false;
    self->gauge->live -= len;
    self->add(nl);
    return true;
  }
  static void* remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t nl,
                     std::uintptr_t ra) {
    auto* self = static_cast<Counting*>(ctx);
    void* p = self->inner.vtable->remap(self->inner.ctx, m, len, a, nl, ra);
    if (p != nullptr) {
      self->gauge->live -= len;
      self->add(nl);
    }
    return p;
  }
  static void free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    auto* self = static_cast<Counting*>(ctx);
    self->inner.vtable->free(self->inner.ctx, m, len, a, ra);
    self->gauge->live -= len;
  }
  void add(std::size_t len) {
    gauge->live += len;
    gauge->peak = std::max(gauge->peak, gauge->live);
  }
  static constexpr allocator::VTable kVTable{alloc, resize, remap, free};
  allocator::Allocator get() { return {this, &kVTable}; }
};

// Fills every row: lines of kLineLen characters soft-wrapped at kCols.
void fill(PageList& list) {
  std::uint64_t i = 0;
  for (PageList::Node* n = list.pages.first; n != nullptr; n = n->next) {
    page::Page& p = n->restore();
    for (std::uint16_t y = 0; y < p.size.rows; ++y, ++i) {
      const std::uint64_t rows_per_line = (kLineLen + kCols - 1) / kCols;
      const std::uint64_t part = i % rows_per_line;
      const std::uint64_t len = std::min<std::uint64_t>(kCols, kLineLen - part * kCols);
      page::Row* row = p.get_row(y);
      row->set_continues(part != 0);
      row->set_wraps(part + 1 != rows_per_line);
      page::Cell* cells = p.get_cells(row);
      for (std::uint64_t x = 0; x < len; ++x)
        cells[x] = page::Cell::init(static_cast<std::uint32_t>('!' + (i + x) % 94));
    }
  }
}

void BM_ResizeReflow(benchmark::State& state) {
  Gauge gauge;
  Counting general{allocator::c_allocator(), &gauge};
  Counting pages{vorlen::os::mach::tagged_page_allocator(), &gauge};
  auto list = PageList::init(general.get(), kCols, kRows, std::nullopt, std::nullopt, pages.get());
  if (!list) {
    state.SkipWithError("init failed");
    return;
  }
  const std::uint64_t total = kTextBytes / kCols;
  for (std::uint64_t i = kRows; i < total; ++i) {
    if (!list->grow()) {
      state.SkipWithError("grow failed");
      return;
    }
  }
  fill(*list);
  const double list_mib = static_cast<double>(list->page_size) / (1024.0 * 1024.0);
  const double before_mib = static_cast<double>(gauge.live) / (1024.0 * 1024.0);
  auto cursor = list->pin({vorlen::terminal::point::Tag::active, 0, kRows - 1});
  PageList::Pin* cursor_pin = *list->track_pin(*cursor);

  std::uint64_t peak_over = 0;
  bool wide = false;
  for (auto _ : state) {
    wide = !wide;
    PageList::ResizeOptions opts;
    opts.cols = wide ? std::uint16_t{123} : kCols;
    opts.reflow = true;
    opts.resize_keeps_rows = true;
    auto at = list->point_from_pin(vorlen::terminal::point::Tag::active, *cursor_pin);
    opts.cursor = PageList::ResizeOptions::Cursor{cursor_pin, 0,
                                                  static_cast<std::uint16_t>(at ? at->y : 0)};
    const std::uint64_t start_live = gauge.live;
    gauge.peak = gauge.live;
    if (!list->resize(opts)) {
      state.SkipWithError("resize failed");
      return;
    }
    peak_over = std::max(peak_over, gauge.peak - start_live);
  }
  const double peak_mib = before_mib + static_cast<double>(peak_over) / (1024.0 * 1024.0);
  state.counters["list_MiB"] = list_mib;
  state.counters["held_before_MiB"] = before_mib;
  state.counters["peak_MiB"] = peak_mib;
  state.counters["rows"] = static_cast<double>(list->total_rows);
  std::printf("resize_reflow: %llu rows of %u columns, list %.2f MiB, held %.2f MiB before, "
              "peak %.2f MiB during a resize\n",
              static_cast<unsigned long long>(total), kCols, list_mib, before_mib, peak_mib);
}
BENCHMARK(BM_ResizeReflow)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
