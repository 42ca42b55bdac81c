/* Host allocators for the terminal library's C interface. */
#ifndef VORLEN_ALLOCATOR_H
#define VORLEN_ALLOCATOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Operations of a host allocator. Alignment is a power-of-two exponent
 * (0-63); ret_addr is the caller's return address, for diagnostics. */
typedef struct VorlenAllocatorVtable {
  void* (*alloc)(void* ctx, size_t len, uint8_t alignment, uintptr_t ret_addr);
  bool (*resize)(void* ctx, void* ptr, size_t old_len, uint8_t alignment, size_t new_len,
                 uintptr_t ret_addr);
  void* (*remap)(void* ctx, void* ptr, size_t old_len, uint8_t alignment, size_t new_len,
                 uintptr_t ret_addr);
  void (*free)(void* ctx, void* ptr, size_t len, uint8_t alignment, uintptr_t ret_addr);
} VorlenAllocatorVtable;

/* Passed by pointer to every constructor; null means the C heap. */
typedef struct VorlenAllocator {
  void* ctx;
  const VorlenAllocatorVtable* vtable;
} VorlenAllocator;

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_ALLOCATOR_H */
