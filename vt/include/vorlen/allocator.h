/* Host allocator record passed to the library's constructors. */
#ifndef VORLEN_ALLOCATOR_H
#define VORLEN_ALLOCATOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Alignments are given as power-of-two exponents; `ret_addr` is the caller's
 * return address (informational). */
typedef struct VorlenAllocatorVtable {
  void* (*alloc)(void* ctx, size_t len, uint8_t alignment, uintptr_t ret_addr);
  bool (*resize)(void* ctx, void* memory, size_t memory_len, uint8_t alignment, size_t new_len,
                 uintptr_t ret_addr);
  void* (*remap)(void* ctx, void* memory, size_t memory_len, uint8_t alignment, size_t new_len,
                 uintptr_t ret_addr);
  void (*free)(void* ctx, void* memory, size_t memory_len, uint8_t alignment, uintptr_t ret_addr);
} VorlenAllocatorVtable;

typedef struct VorlenAllocator {
  void* ctx;
  const VorlenAllocatorVtable* vtable;
} VorlenAllocator;

/* `len` bytes with byte alignment from `allocator` (null: the C heap); null
 * when len is 0 or the allocation fails. */
void* vorlen_alloc(const VorlenAllocator* allocator, size_t len);
/* Frees a block from vorlen_alloc or from an `_alloc` function of the
 * library; nothing for a null pointer or a length of 0. */
void vorlen_free(const VorlenAllocator* allocator, void* ptr, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_ALLOCATOR_H */
