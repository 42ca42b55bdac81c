// Shared pieces of the page list tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "os/mach.hpp"
#include "support/page_list_dump.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::test {

using terminal::PageList;
using terminal::page_list::Node;
using terminal::page_list::Pin;
namespace point = terminal::point;

// An allocator that counts the calls it forwards.
struct CountingAllocator {
  lib::allocator::Allocator inner;
  std::uint64_t allocs = 0;
  std::uint64_t frees = 0;
  std::uint64_t remaps = 0;

  static void* do_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t) {
    auto* self = static_cast<CountingAllocator*>(ctx);
    ++self->allocs;
    return self->inner.raw_alloc(len, a);
  }
  static bool do_resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    auto* self = static_cast<CountingAllocator*>(ctx);
    ++self->remaps;
    return self->inner.raw_resize(m, len, a, n);
  }
  static void* do_remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    auto* self = static_cast<CountingAllocator*>(ctx);
    ++self->remaps;
    return self->inner.raw_remap(m, len, a, n);
  }
  static void do_free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t) {
    auto* self = static_cast<CountingAllocator*>(ctx);
    ++self->frees;
    self->inner.raw_free(m, len, a);
  }
  static constexpr VorlenAllocatorVtable kTable{do_alloc, do_resize, do_remap, do_free};

  lib::allocator::Allocator allocator() { return {this, &kTable}; }
  std::uint64_t calls() const { return allocs + frees + remaps; }
};

inline PageList make_list(std::uint16_t cols, std::uint16_t rows,
                          std::optional<std::uint64_t> max_size = {},
                          std::optional<std::uint64_t> max_rows = {}) {
  auto l = PageList::init(lib::allocator::c_allocator(), cols, rows, max_size, max_rows);
  if (!l) ADD_FAILURE() << "PageList::init failed";
  return std::move(*l);
}

// Grows the list by `n` rows.
inline void grow_rows(PageList& list, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) ASSERT_TRUE(list.grow().has_value());
}

// Grows until the list holds `n` pages.
inline void grow_to_pages(PageList& list, std::size_t n) {
  while (list.node_count() < n) ASSERT_TRUE(list.grow().has_value());
}

// The text of row `y` of a space.
inline std::string text_at(const PageList& list, point::Point at) {
  auto p = list.pin(at);
  if (!p) return "<none>";
  terminal::page::Page& page = p->node->restore();
  return row_text(page, page.get_row(p->y));
}

// Sum of the used rows of every page.
inline std::uint64_t counted_rows(const PageList& list) {
  std::uint64_t n = 0;
  for (const Node* it = list.pages.first; it != nullptr; it = it->next) n += it->rows();
  return n;
}

}  // namespace vorlen::test
