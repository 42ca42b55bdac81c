#include "os/mach.hpp"

#include <sys/mman.h>

#include <atomic>
#include <limits>

namespace vorlen::os::mach {
namespace {

std::atomic<std::uintptr_t> g_hint{0};

constexpr std::size_t round_page(std::size_t n) { return (n + kPageSize - 1) & ~(kPageSize - 1); }

void* tagged_alloc(void*, std::size_t len, std::uint8_t alignment, std::uintptr_t) {
  if (len >= std::numeric_limits<std::size_t>::max() - kPageSize) return nullptr;
  if (alignment >= 48) return nullptr;
  std::size_t aligned_len = round_page(len == 0 ? 1 : len);
  std::size_t align = std::size_t{1} << alignment;
  std::size_t map_len = aligned_len;
  if (align > kPageSize) {
    std::size_t extra = align - kPageSize;
    if (map_len - len < extra) map_len += extra;
  }
  std::uintptr_t hint = g_hint.load(std::memory_order_relaxed);
  void* p = mmap(reinterpret_cast<void*>(hint), map_len, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(p);
  auto end = start + map_len;
  if (align > kPageSize) {
    std::uintptr_t aligned = (start + align - 1) & ~(align - 1);
    if (aligned > start) munmap(p, aligned - start);
    std::uintptr_t used_end = aligned + aligned_len;
    if (used_end < end) munmap(reinterpret_cast<void*>(used_end), end - used_end);
    start = aligned;
    end = used_end;
  }
  // A lost race leaves the other thread's hint in place.
  g_hint.compare_exchange_strong(hint, end, std::memory_order_relaxed);
  return reinterpret_cast<void*>(start);
}

void tagged_free(void*, void* mem, std::size_t len, std::uint8_t, std::uintptr_t) {
  munmap(mem, round_page(len == 0 ? 1 : len));
}

bool tagged_resize(void*, void* mem, std::size_t len, std::uint8_t, std::size_t new_len,
                   std::uintptr_t) {
  std::size_t old_aligned = round_page(len == 0 ? 1 : len);
  std::size_t new_aligned = round_page(new_len == 0 ? 1 : new_len);
  if (new_aligned == old_aligned) return true;
  if (new_aligned > old_aligned) return false;
  munmap(static_cast<char*>(mem) + new_aligned, old_aligned - new_aligned);
  return true;
}

void* tagged_remap(void* ctx, void* mem, std::size_t len, std::uint8_t a, std::size_t new_len,
                   std::uintptr_t ra) {
  return tagged_resize(ctx, mem, len, a, new_len, ra) ? mem : nullptr;
}

constexpr lib::allocator::VTable kVTable{tagged_alloc, tagged_resize, tagged_remap, tagged_free};

}  // namespace

lib::allocator::Allocator tagged_page_allocator(std::uint32_t tag) {
  return lib::allocator::Allocator{reinterpret_cast<void*>(static_cast<std::uintptr_t>(tag)),
                                   &kVTable};
}

}  // namespace vorlen::os::mach
