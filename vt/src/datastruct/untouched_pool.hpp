// Pool of fixed-size items that never touches them: items are created only
// when the free list is empty and handed out as they were returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>

#include "lib/allocator.hpp"

namespace vorlen::datastruct::untouched_pool {

using lib::allocator::Allocator;
using Error = lib::allocator::Error;

struct UntouchedPool {
  Allocator item_allocator{};
  Allocator list_allocator{};
  std::size_t item_size = 0;
  std::uint8_t item_align = 0;  // exponent
  void** free_items = nullptr;
  std::size_t free_len = 0;
  std::size_t free_cap = 0;
  std::size_t created = 0;

  static UntouchedPool init(Allocator items, Allocator list, std::size_t item_size,
                            std::uint8_t item_align) {
    UntouchedPool p;
    p.item_allocator = items;
    p.list_allocator = list;
    p.item_size = item_size;
    p.item_align = item_align;
    return p;
  }

  // Creates `n` items up front into a free list of exactly that capacity.
  std::expected<void, Error> preheat(std::size_t n) {
    if (auto r = set_capacity(n); !r) return r;
    for (std::size_t i = 0; i < n; ++i) {
      void* item = item_allocator.raw_alloc(item_size, item_align);
      if (item == nullptr) return std::unexpected(Error::OutOfMemory);
      ++created;
      free_items[free_len++] = item;
    }
    return {};
  }

  std::expected<void*, Error> create() {
    if (free_len > 0) return free_items[--free_len];
    if (free_cap <= created) {
      const std::size_t n = created + 1;
      std::size_t want = n + n / 2;
      want = want < n ? std::numeric_limits<std::size_t>::max() : want;
      want = want + 16 < want ? std::numeric_limits<std::size_t>::max() : want + 16;
      if (auto r = set_capacity(want); !r) return std::unexpected(r.error());
    }
    void* item = item_allocator.raw_alloc(item_size, item_align);
    if (item == nullptr) return std::unexpected(Error::OutOfMemory);
    ++created;
    return item;
  }

  // Returns an item; never allocates (room was reserved when it was created).
  void put(void* item) { free_items[free_len++] = item; }

  // An item left the pool for good (freed by its owner).
  void forget_one() { --created; }

  void deinit() {
    for (std::size_t i = 0; i < free_len; ++i) item_allocator.raw_free(free_items[i], item_size, item_align);
    if (free_items != nullptr) {
      list_allocator.raw_free(free_items, free_cap * sizeof(void*), lib::allocator::align_log2<void*>());
    }
    free_items = nullptr;
    free_len = free_cap = created = 0;
  }

 private:
  std::expected<void, Error> set_capacity(std::size_t cap) {
    if (cap <= free_cap) return {};
    if (cap > std::numeric_limits<std::size_t>::max() / sizeof(void*))
      return std::unexpected(Error::OutOfMemory);
    constexpr std::uint8_t a = lib::allocator::align_log2<void*>();
    if (free_items != nullptr) {
      if (void* p = list_allocator.raw_remap(free_items, free_cap * sizeof(void*), a,
                                             cap * sizeof(void*))) {
        free_items = static_cast<void**>(p);
        free_cap = cap;
        return {};
      }
    }
    auto* fresh = static_cast<void**>(list_allocator.raw_alloc(cap * sizeof(void*), a));
    if (fresh == nullptr) return std::unexpected(Error::OutOfMemory);
    if (free_items != nullptr) {
      if (free_len > 0) std::memcpy(fresh, free_items, free_len * sizeof(void*));
      list_allocator.raw_free(free_items, free_cap * sizeof(void*), a);
    }
    free_items = fresh;
    free_cap = cap;
    return {};
  }
};

}  // namespace vorlen::datastruct::untouched_pool
