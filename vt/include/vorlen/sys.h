/* Process-wide hooks supplied by the host. */
#ifndef VORLEN_SYS_H
#define VORLEN_SYS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VORLEN_SYS_OPT_USERDATA 0
#define VORLEN_SYS_OPT_DECODE_PNG 1
#define VORLEN_SYS_OPT_LOG 2
#define VORLEN_SYS_OPT_RANDOM_SECURE 3

/* Log levels passed to the sink. */
#define VORLEN_SYS_LOG_ERROR 0
#define VORLEN_SYS_LOG_WARNING 1
#define VORLEN_SYS_LOG_INFO 2

/* A decoded 8-bit RGBA image; pixels allocated with the allocator given to
 * the decoder. */
typedef struct VorlenImage {
  uint32_t width;
  uint32_t height;
  uint8_t* pixels;
  uint64_t pixels_len;
} VorlenImage;

typedef bool (*VorlenSysDecodePng)(void* user, const VorlenAllocator* allocator,
                                   const uint8_t* data, size_t len, VorlenImage* out);
/* Scope and message are not terminated. */
typedef void (*VorlenSysLog)(void* user, uint32_t level, const char* scope, size_t scope_len,
                             const char* message, size_t message_len);
typedef bool (*VorlenSysRandomSecure)(void* user, uint8_t* buf, size_t len);

/* Stores `value` in slot `code` (null clears). -2 for an unknown code. */
int32_t vorlen_sys_set(int32_t code, const void* value);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_SYS_H */
