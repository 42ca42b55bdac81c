/* The terminal object. */
#ifndef VORLEN_TERMINAL_H
#define VORLEN_TERMINAL_H

#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorlenTerminalImpl* VorlenTerminal;

typedef enum VorlenScrollViewportTag {
  VORLEN_SCROLL_VIEWPORT_TOP = 0,          /* the top of the scrollback */
  VORLEN_SCROLL_VIEWPORT_BOTTOM = 1,       /* the active area */
  VORLEN_SCROLL_VIEWPORT_DELTA = 2,        /* by value rows, negative is up */
  VORLEN_SCROLL_VIEWPORT_ROW = 3,          /* to row value, counted from the top of the scrollback */
  VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT = 4, /* by value prompts, negative is up */
} VorlenScrollViewportTag;

/* Three 64-bit words, passed by value. Only the low 32 bits of tag count;
 * an unknown tag does nothing. */
typedef struct VorlenScrollViewport {
  uint64_t tag;      /* a VorlenScrollViewportTag */
  int64_t value;     /* DELTA, DELTA_PROMPT: signed count; ROW: the row */
  uint64_t reserved; /* 0 */
} VorlenScrollViewport;

/* Creates a terminal of cols x rows cells; null allocator: the C heap. */
int32_t vorlen_terminal_new(const VorlenAllocator* allocator, VorlenTerminal* out, uint16_t cols,
                            uint16_t rows);
void vorlen_terminal_free(VorlenTerminal terminal);
int32_t vorlen_terminal_resize(VorlenTerminal terminal, uint16_t cols, uint16_t rows,
                               uint32_t width_px, uint32_t height_px);
void vorlen_terminal_scroll_viewport(VorlenTerminal terminal, VorlenScrollViewport how);
/* Feeds program output. A null terminal does nothing. */
void vorlen_terminal_vt_write(VorlenTerminal terminal, const uint8_t* bytes, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_TERMINAL_H */
