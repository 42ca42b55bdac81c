/* Text export of a terminal's selection. */
#ifndef VORLEN_FORMATTER_H
#define VORLEN_FORMATTER_H

#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"
#include "vorlen/grid.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Output forms. */
#define VORLEN_FORMAT_EMIT_PLAIN 0
#define VORLEN_FORMAT_EMIT_VT 1
#define VORLEN_FORMAT_EMIT_HTML 2

/* Passed by value; `size` is the record's size in bytes (at least 24). */
typedef struct VorlenSelectionFormatOptions {
  uint64_t size;
  uint32_t emit;    /* VORLEN_FORMAT_EMIT_* */
  uint8_t unwrap;   /* bit 0: join soft-wrapped rows */
  uint8_t trim;     /* bit 0: plain form, spaces count as blanks */
  uint8_t reserved[2];
  /* Null: the active screen's current selection. */
  const VorlenSelection* selection;
} VorlenSelectionFormatOptions;

/* Formats the selection into a buffer from `allocator` (null: the C heap),
 * released by the caller with vorlen_free. An empty result is a null pointer
 * and length 0. Returns 0, -1 (out of memory or write failure), -2 (invalid
 * value) or -4 (no selection). In the HTML form, links are written as anchors
 * only for http, https, mailto and file addresses. */
int32_t vorlen_terminal_selection_format_alloc(VorlenTerminal terminal,
                                               const VorlenAllocator* allocator, uint8_t** out,
                                               size_t* out_len,
                                               VorlenSelectionFormatOptions options);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_FORMATTER_H */
