// A host allocator record for C-interface tests: counts allocations and
// frees, and refuses every allocation while `fail` is set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vorlen/allocator.h"

namespace vorlen::test {

struct CountingAllocator {
  int allocs = 0;
  int frees = 0;
  bool fail = false;

  static void* alloc(void* ctx, std::size_t len, std::uint8_t, std::uintptr_t) {
    auto* self = static_cast<CountingAllocator*>(ctx);
    if (self->fail) return nullptr;
    ++self->allocs;
    return std::malloc(len);
  }
  static void free(void* ctx, void* ptr, std::size_t, std::uint8_t, std::uintptr_t) {
    ++static_cast<CountingAllocator*>(ctx)->frees;
    std::free(ptr);
  }
  static constexpr VorlenAllocatorVtable vtable{alloc, nullptr, nullptr, free};
  VorlenAllocator record() { return {this, &vtable}; }
};

}  // namespace vorlen::test
