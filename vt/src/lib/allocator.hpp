// Allocator record used for every allocation of the library, with adapters
// to and from the host's C record and the system heap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "vorlen/allocator.h"

namespace vorlen::lib::allocator {

enum class Error : std::uint8_t { OutOfMemory };
constexpr std::string_view error_name(Error) { return "OutOfMemory"; }

// Same table shape as the host's record.
using VTable = VorlenAllocatorVtable;

// Alignment exponent of a type.
template <class T>
constexpr std::uint8_t align_log2() {
  std::uint8_t n = 0;
  while ((std::size_t{1} << n) < alignof(T)) ++n;
  return n;
}

struct Allocator {
  void* ctx = nullptr;
  const VTable* vtable = nullptr;

  void* raw_alloc(std::size_t len, std::uint8_t alignment) const {
    return vtable->alloc(ctx, len, alignment, ret_addr());
  }
  bool raw_resize(void* mem, std::size_t len, std::uint8_t alignment, std::size_t new_len) const {
    return vtable->resize(ctx, mem, len, alignment, new_len, ret_addr());
  }
  void* raw_remap(void* mem, std::size_t len, std::uint8_t alignment, std::size_t new_len) const {
    return vtable->remap(ctx, mem, len, alignment, new_len, ret_addr());
  }
  void raw_free(void* mem, std::size_t len, std::uint8_t alignment) const {
    vtable->free(ctx, mem, len, alignment, ret_addr());
  }

  // Typed helpers: `n` uninitialised elements of T.
  template <class T>
  std::expected<std::span<T>, Error> alloc(std::size_t n) const {
    if (n > SIZE_MAX / sizeof(T)) return std::unexpected(Error::OutOfMemory);
    if (n == 0) return std::span<T>();
    void* p = raw_alloc(n * sizeof(T), align_log2<T>());
    if (p == nullptr) return std::unexpected(Error::OutOfMemory);
    return std::span<T>(static_cast<T*>(p), n);
  }
  template <class T>
  void free(std::span<T> s) const {
    if (s.empty()) return;
    raw_free(s.data(), s.size_bytes(), align_log2<T>());
  }
  template <class T>
  std::expected<T*, Error> create() const {
    auto s = alloc<T>(1);
    if (!s) return std::unexpected(s.error());
    return s->data();
  }
  template <class T>
  void destroy(T* p) const {
    free(std::span<T>(p, 1));
  }

  bool operator==(const Allocator&) const = default;

 private:
  static std::uintptr_t ret_addr() {
    return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  }
};

// The system heap (malloc family); used when the host passes no record.
Allocator c_allocator();

// `lib.allocator.Allocator`: forwards every slot to the host's record with the
// host's context and the alignment reduced to its low 6 bits. The record must
// outlive the returned allocator.
Allocator from_host(const VorlenAllocator* host);

// The host's record when given, else the system heap.
inline Allocator host_or_default(const VorlenAllocator* host) {
  return host != nullptr ? from_host(host) : c_allocator();
}

// A memory resource over an allocator, for the buffers that take one. A
// refused allocation throws std::bad_alloc, which their owners catch.
class Resource final : public std::pmr::memory_resource {
 public:
  explicit Resource(Allocator a) : a_(a) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    void* p = a_.raw_alloc(std::max<std::size_t>(bytes, 1), log2(alignment));
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    a_.raw_free(p, std::max<std::size_t>(bytes, 1), log2(alignment));
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
  static std::uint8_t log2(std::size_t alignment) { return static_cast<std::uint8_t>(std::countr_zero(alignment)); }

  Allocator a_;
};

// The host's record kept by value: an object created with an allocator keeps
// it, so the caller's record need not outlive the call. `get()` points into
// this object; a copy is self-contained.
class KeptAllocator {
 public:
  KeptAllocator() = default;
  explicit KeptAllocator(const VorlenAllocator* host)
      : record_(host != nullptr ? *host : VorlenAllocator{nullptr, nullptr}), host_(host != nullptr) {}
  Allocator get() const { return host_ ? from_host(&record_) : c_allocator(); }

 private:
  VorlenAllocator record_{nullptr, nullptr};
  bool host_ = false;
};

// Constructs a T in memory from `a`; null when the allocation fails.
template <class T, class... Args>
T* make(Allocator a, Args&&... args) {
  void* mem = a.raw_alloc(sizeof(T), align_log2<T>());
  if (mem == nullptr) return nullptr;
  return new (mem) T(std::forward<Args>(args)...);
}

// Destroys a T made by make() with its own KeptAllocator member `kept`.
template <class T>
void unmake(T* obj) {
  if (obj == nullptr) return;
  const KeptAllocator kept = obj->kept;
  obj->~T();
  kept.get().raw_free(obj, sizeof(T), align_log2<T>());
}

// `lib.allocator.ExportedAllocator`: one of the library's allocators in the
// host's form, each slot forwarding unchanged. `wrapped` must outlive it.
VorlenAllocator exported(const Allocator* wrapped);

}  // namespace vorlen::lib::allocator
