// A growable list of trivially copyable values whose allocator is passed to
// every call that may allocate.
#pragma once

#include <cstddef>
#include <cstring>
#include <expected>
#include <span>
#include <type_traits>

#include "lib/allocator.hpp"

namespace vorlen::lib::array_list {

template <class T>
  requires std::is_trivially_copyable_v<T>
struct ArrayList {
  T* data = nullptr;
  std::size_t len = 0;
  std::size_t capacity = 0;

  std::span<T> items() const { return {data, len}; }
  bool empty() const { return len == 0; }
  T& back() const { return data[len - 1]; }
  void clear() { len = 0; }

  std::expected<void, allocator::Error> ensure_capacity(allocator::Allocator a, std::size_t n) {
    if (n <= capacity) return {};
    std::size_t cap = capacity + capacity / 2 + 16;
    if (cap < n) cap = n;
    auto mem = a.alloc<T>(cap);
    if (!mem) return std::unexpected(mem.error());
    if (len > 0) std::memcpy(mem->data(), data, len * sizeof(T));
    if (capacity > 0) a.free(std::span<T>(data, capacity));
    data = mem->data();
    capacity = cap;
    return {};
  }

  std::expected<void, allocator::Error> append(allocator::Allocator a, const T& v) {
    return append_n(a, v, 1);
  }
  std::expected<void, allocator::Error> append_n(allocator::Allocator a, const T& v,
                                                 std::size_t n) {
    auto slots = add_many(a, n);
    if (!slots) return std::unexpected(slots.error());
    for (T& s : *slots) s = v;
    return {};
  }
  // `n` new elements at the end, left for the caller to fill.
  std::expected<std::span<T>, allocator::Error> add_many(allocator::Allocator a, std::size_t n) {
    if (n > SIZE_MAX / sizeof(T) - len) return std::unexpected(allocator::Error::OutOfMemory);
    if (auto r = ensure_capacity(a, len + n); !r) return std::unexpected(r.error());
    std::span<T> out(data + len, n);
    len += n;
    return out;
  }

  void deinit(allocator::Allocator a) {
    if (capacity > 0) a.free(std::span<T>(data, capacity));
    data = nullptr;
    len = capacity = 0;
  }
};

}  // namespace vorlen::lib::array_list
