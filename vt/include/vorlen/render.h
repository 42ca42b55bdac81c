/* Render state: a per-frame copy of a terminal's viewport for a painter,
 * refreshed incrementally, with row and cell iterators. */
#ifndef VORLEN_RENDER_H
#define VORLEN_RENDER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"
#include "vorlen/grid.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorlenRenderStateImpl* VorlenRenderState;
typedef struct VorlenRowIteratorImpl* VorlenRowIterator;
typedef struct VorlenRowCellsImpl* VorlenRowCells;

/* Values of VORLEN_RENDER_STATE_DATA_DIRTY. */
typedef enum VorlenRenderStateDirty {
  VORLEN_RENDER_STATE_DIRTY_CLEAN = 0,
  VORLEN_RENDER_STATE_DIRTY_PARTIAL = 1,
  VORLEN_RENDER_STATE_DIRTY_FULL = 2,
} VorlenRenderStateDirty;

/* Codes of vorlen_render_state_get. */
typedef enum VorlenRenderStateData {
  VORLEN_RENDER_STATE_DATA_COLS = 1,                 /* uint16_t */
  VORLEN_RENDER_STATE_DATA_ROWS = 2,                 /* uint16_t */
  VORLEN_RENDER_STATE_DATA_DIRTY = 3,                /* uint32_t */
  VORLEN_RENDER_STATE_DATA_ROW_ITERATOR = 4,         /* VorlenRowIterator, filled */
  VORLEN_RENDER_STATE_DATA_BACKGROUND = 5,           /* VorlenRgb */
  VORLEN_RENDER_STATE_DATA_FOREGROUND = 6,           /* VorlenRgb */
  VORLEN_RENDER_STATE_DATA_CURSOR_COLOR = 7,         /* VorlenRgb; -2 when absent */
  VORLEN_RENDER_STATE_DATA_CURSOR_COLOR_PRESENT = 8, /* bool */
  VORLEN_RENDER_STATE_DATA_PALETTE = 9,              /* VorlenRgb[256] */
  VORLEN_RENDER_STATE_DATA_CURSOR_STYLE = 10,        /* uint32_t */
  VORLEN_RENDER_STATE_DATA_CURSOR_VISIBLE = 11,      /* bool */
  VORLEN_RENDER_STATE_DATA_CURSOR_BLINKING = 12,     /* bool */
  VORLEN_RENDER_STATE_DATA_CURSOR_FLAG = 13,         /* bool */
  VORLEN_RENDER_STATE_DATA_CURSOR_IN_VIEWPORT = 14,  /* bool */
  VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_X = 15,   /* uint16_t; -2 outside */
  VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y = 16,   /* uint16_t; -2 outside */
  VORLEN_RENDER_STATE_DATA_CURSOR_WIDE_TAIL = 17,    /* bool; -2 outside */
  VORLEN_RENDER_STATE_DATA_CURSOR = 18,              /* VorlenRenderStateCursor */
  VORLEN_RENDER_STATE_DATA_COLORS = 19,              /* VorlenRenderStateColors */
  VORLEN_RENDER_STATE_DATA_EXTRA_ROWS_USED = 20,     /* uint32_t */
  VORLEN_RENDER_STATE_DATA_EXTRA_ROWS = 21,          /* uint32_t */
} VorlenRenderStateData;

/* Written only as far as `size` allows; x, y and wide_tail only when the
 * cursor is in the viewport. */
typedef struct VorlenRenderStateCursor {
  uint64_t size;
  bool in_viewport;
  uint16_t x;
  uint16_t y;
  bool wide_tail;
  bool visible;
  bool blinking;
  bool flag;
  uint32_t style;
} VorlenRenderStateCursor;

/* Written only as far as `size` allows; palette entries as many as fit. */
typedef struct VorlenRenderStateColors {
  uint64_t size;
  VorlenRgb background;
  VorlenRgb foreground;
  VorlenRgb cursor;
  bool cursor_present;
  VorlenRgb palette[256];
} VorlenRenderStateColors;

/* Codes of vorlen_render_state_row_get. */
typedef enum VorlenRenderStateRowData {
  VORLEN_RENDER_STATE_ROW_DATA_DIRTY = 1,     /* bool */
  VORLEN_RENDER_STATE_ROW_DATA_RAW = 2,       /* uint64_t, see vorlen_row_get */
  VORLEN_RENDER_STATE_ROW_DATA_CELLS = 3,     /* VorlenRowCells, filled */
  VORLEN_RENDER_STATE_ROW_DATA_SELECTION = 4, /* VorlenRenderStateRowSelection; -4 none */
  VORLEN_RENDER_STATE_ROW_DATA_RAW_CELLS = 5, /* VorlenRenderStateRawCells */
  VORLEN_RENDER_STATE_ROW_DATA_Y = 6,         /* uint32_t, viewport row */
  VORLEN_RENDER_STATE_ROW_DATA_IDENTITY = 7,  /* VorlenRenderStateRowIdentity */
} VorlenRenderStateRowData;

typedef struct VorlenRenderStateRowSelection {
  uint64_t size; /* at least 16 */
  uint16_t start;
  uint16_t end; /* inclusive */
} VorlenRenderStateRowSelection;

typedef struct VorlenRenderStateRawCells {
  const uint64_t* cells;
  size_t count;
} VorlenRenderStateRawCells;

/* Changes when the row shows other content. */
typedef struct VorlenRenderStateRowIdentity {
  uint64_t page_serial;
  uint64_t row_plus_one;
} VorlenRenderStateRowIdentity;

/* Codes of vorlen_render_state_row_cells_get. */
typedef enum VorlenRenderStateCellData {
  VORLEN_RENDER_STATE_CELL_DATA_RAW = 1,             /* uint64_t, see vorlen_cell_get */
  VORLEN_RENDER_STATE_CELL_DATA_STYLE = 2,           /* VorlenStyle */
  VORLEN_RENDER_STATE_CELL_DATA_CODEPOINT_COUNT = 3, /* uint32_t */
  VORLEN_RENDER_STATE_CELL_DATA_CODEPOINTS = 4,      /* uint32_t[count] */
  VORLEN_RENDER_STATE_CELL_DATA_BACKGROUND = 5,      /* VorlenRgb; -2 none */
  VORLEN_RENDER_STATE_CELL_DATA_FOREGROUND = 6,      /* VorlenRgb; -2 none */
  VORLEN_RENDER_STATE_CELL_DATA_SELECTED = 7,        /* bool */
  VORLEN_RENDER_STATE_CELL_DATA_HAS_STYLE = 8,       /* bool */
  VORLEN_RENDER_STATE_CELL_DATA_UTF8 = 9,            /* VorlenBuffer */
} VorlenRenderStateCellData;

/* A caller's buffer: `len` receives the length written, or needed. */
typedef struct VorlenBuffer {
  uint8_t* ptr;
  size_t capacity;
  size_t len;
} VorlenBuffer;

int32_t vorlen_render_state_new(const VorlenAllocator* allocator, VorlenRenderState* out);
void vorlen_render_state_free(VorlenRenderState state);
/* Refreshes the copy; only rows that changed are copied again. After -1 the
 * copy is partly updated and the next update redraws everything. */
int32_t vorlen_render_state_update(VorlenRenderState state, VorlenTerminal terminal);
int32_t vorlen_render_state_clean(VorlenRenderState state);
int32_t vorlen_render_state_get(VorlenRenderState state, uint32_t code, void* out);

int32_t vorlen_render_state_row_iterator_new(const VorlenAllocator* allocator,
                                             VorlenRowIterator* out);
void vorlen_render_state_row_iterator_free(VorlenRowIterator it);
bool vorlen_render_state_row_iterator_next(VorlenRowIterator it);
int32_t vorlen_render_state_row_get(VorlenRowIterator it, uint32_t code, void* out);

int32_t vorlen_render_state_row_cells_new(const VorlenAllocator* allocator, VorlenRowCells* out);
void vorlen_render_state_row_cells_free(VorlenRowCells cells);
bool vorlen_render_state_row_cells_next(VorlenRowCells cells);
int32_t vorlen_render_state_row_cells_get(VorlenRowCells cells, uint32_t code, void* out);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_RENDER_H */
