// The allocator behind a C handle: the host's allocator record, or the C
// heap when the host passed none.
#pragma once

#include <bit>
#include <cstddef>
#include <new>
#include <utility>

#include "vorlen/allocator.h"

namespace vorlen::terminal::c {

class Allocator {
 public:
  Allocator() = default;
  // Copies the record; null selects the C heap.
  explicit Allocator(const VorlenAllocator* host);

  // Null when the allocation fails.
  void* alloc(std::size_t len, std::size_t align);
  void free(void* ptr, std::size_t len, std::size_t align);

 private:
  VorlenAllocator host_{nullptr, nullptr};
};

// Allocates and constructs a T through a; null on failure.
template <class T, class... Args>
T* create(Allocator a, Args&&... args) {
  void* mem = a.alloc(sizeof(T), alignof(T));
  if (mem == nullptr) return nullptr;
  return new (mem) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(Allocator a, T* obj) {
  if (obj == nullptr) return;
  obj->~T();
  a.free(obj, sizeof(T), alignof(T));
}

}  // namespace vorlen::terminal::c
