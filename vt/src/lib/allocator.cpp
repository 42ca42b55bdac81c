#include "lib/allocator.hpp"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace vorlen::lib::allocator {
namespace {

// malloc's own alignment; larger alignments go through aligned_alloc.
constexpr std::uint8_t kMallocAlignLog2 = 4;

void* c_alloc(void*, std::size_t len, std::uint8_t alignment, std::uintptr_t) {
  if (alignment <= kMallocAlignLog2) return std::malloc(len == 0 ? 1 : len);
  if (alignment >= 63) return nullptr;
  std::size_t align = std::size_t{1} << alignment;
  std::size_t rounded = (len + align - 1) & ~(align - 1);
  if (rounded < len) return nullptr;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

bool c_resize(void*, void* mem, std::size_t len, std::uint8_t, std::size_t new_len,
              std::uintptr_t) {
  if (new_len <= len) return true;
  return new_len <= malloc_usable_size(mem);
}

void* c_remap(void* ctx, void* mem, std::size_t len, std::uint8_t alignment, std::size_t new_len,
              std::uintptr_t ra) {
  if (c_resize(ctx, mem, len, alignment, new_len, ra)) return mem;
  if (alignment > kMallocAlignLog2) return nullptr;
  return std::realloc(mem, new_len == 0 ? 1 : new_len);
}

void c_free(void*, void* mem, std::size_t, std::uint8_t, std::uintptr_t) { std::free(mem); }

constexpr VTable kCVTable{c_alloc, c_resize, c_remap, c_free};

const VorlenAllocator* host_of(void* ctx) { return static_cast<const VorlenAllocator*>(ctx); }
constexpr std::uint8_t low6(std::uint8_t a) { return a & 0x3F; }

void* host_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
  auto* h = host_of(ctx);
  return h->vtable->alloc(h->ctx, len, low6(a), ra);
}
bool host_resize(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::size_t nl,
                 std::uintptr_t ra) {
  auto* h = host_of(ctx);
  return h->vtable->resize(h->ctx, mem, len, low6(a), nl, ra);
}
void* host_remap(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::size_t nl,
                 std::uintptr_t ra) {
  auto* h = host_of(ctx);
  return h->vtable->remap(h->ctx, mem, len, low6(a), nl, ra);
}
void host_free(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
  auto* h = host_of(ctx);
  h->vtable->free(h->ctx, mem, len, low6(a), ra);
}
constexpr VTable kHostVTable{host_alloc, host_resize, host_remap, host_free};

const Allocator* wrapped_of(void* ctx) { return static_cast<const Allocator*>(ctx); }
void* ex_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
  auto* w = wrapped_of(ctx);
  return w->vtable->alloc(w->ctx, len, a, ra);
}
bool ex_resize(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::size_t nl,
               std::uintptr_t ra) {
  auto* w = wrapped_of(ctx);
  return w->vtable->resize(w->ctx, mem, len, a, nl, ra);
}
void* ex_remap(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::size_t nl,
               std::uintptr_t ra) {
  auto* w = wrapped_of(ctx);
  return w->vtable->remap(w->ctx, mem, len, a, nl, ra);
}
void ex_free(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
  auto* w = wrapped_of(ctx);
  w->vtable->free(w->ctx, mem, len, a, ra);
}
constexpr VTable kExportedVTable{ex_alloc, ex_resize, ex_remap, ex_free};

}  // namespace

Allocator c_allocator() { return Allocator{nullptr, &kCVTable}; }

Allocator from_host(const VorlenAllocator* host) {
  return Allocator{const_cast<VorlenAllocator*>(host), &kHostVTable};
}

VorlenAllocator exported(const Allocator* wrapped) {
  return VorlenAllocator{const_cast<Allocator*>(wrapped), &kExportedVTable};
}

}  // namespace vorlen::lib::allocator
