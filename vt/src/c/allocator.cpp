#include "c/allocator.hpp"

#include <cstdint>
#include <cstdlib>

namespace vorlen::terminal::c {
namespace {

std::uint8_t align_exponent(std::size_t align) {
  return static_cast<std::uint8_t>(std::countr_zero(align));
}

std::uintptr_t caller() {
  return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

}  // namespace

Allocator::Allocator(const VorlenAllocator* host) {
  if (host != nullptr) host_ = *host;
}

void* Allocator::alloc(std::size_t len, std::size_t align) {
  if (host_.vtable != nullptr) {
    return host_.vtable->alloc(host_.ctx, len, align_exponent(align), caller());
  }
  if (align <= 16) return std::malloc(len < 16 ? 16 : len);
  void* p = nullptr;
  if (posix_memalign(&p, align, len) != 0) return nullptr;
  return p;
}

void Allocator::free(void* ptr, std::size_t len, std::size_t align) {
  if (ptr == nullptr) return;
  if (host_.vtable != nullptr) {
    host_.vtable->free(host_.ctx, ptr, len, align_exponent(align), caller());
    return;
  }
  std::free(ptr);
}

}  // namespace vorlen::terminal::c
