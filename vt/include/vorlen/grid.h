/* Grid references: one cell of a terminal addressed by page and row, and the
 * decoders of raw row and cell values. Also the records shared by the
 * selection, style and render-state calls. */
#ifndef VORLEN_GRID_H
#define VORLEN_GRID_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Coordinate spaces of a point. */
typedef enum VorlenPointTag {
  VORLEN_POINT_ACTIVE = 0,   /* row 0: top row of the active area */
  VORLEN_POINT_VIEWPORT = 1, /* row 0: top row of the viewport */
  VORLEN_POINT_SCREEN = 2,   /* row 0: first row of the scrollback */
  VORLEN_POINT_HISTORY = 3,  /* row 0: first row of the scrollback */
} VorlenPointTag;

typedef struct VorlenPointCoordinate {
  uint16_t x;
  uint32_t y;
} VorlenPointCoordinate;

/* Passed by value as three 64-bit words. */
typedef struct VorlenPoint {
  uint32_t tag; /* VorlenPointTag */
  uint32_t reserved0;
  VorlenPointCoordinate coord;
  uint64_t reserved; /* 0 */
} VorlenPoint;

/* A cell of a page; valid until the terminal is next written, resized,
 * scrolled or reset. A null node is no reference. */
typedef struct VorlenGridRef {
  uint64_t size; /* 24 */
  void* node;
  uint16_t x;
  uint16_t y;
} VorlenGridRef;

typedef struct VorlenRgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
} VorlenRgb;

/* Colour tags of a style. */
#define VORLEN_STYLE_COLOR_NONE 0
#define VORLEN_STYLE_COLOR_PALETTE 1
#define VORLEN_STYLE_COLOR_RGB 2

/* A cell style; filled by the library with size 72. Colour values: the
 * palette index, or r | g << 8 | b << 16. */
typedef struct VorlenStyle {
  uint64_t size;
  uint64_t fg_tag;
  uint64_t fg_value;
  uint64_t bg_tag;
  uint64_t bg_value;
  uint64_t underline_tag;
  uint64_t underline_value;
  bool bold;
  bool italic;
  bool faint;
  bool blink;
  bool inverse;
  bool invisible;
  bool strikethrough;
  bool overline;
  uint32_t underline; /* 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed */
} VorlenStyle;

/* Two grid references and the rectangle flag; size 64. */
typedef struct VorlenSelection {
  uint64_t size;
  VorlenGridRef start;
  VorlenGridRef end;
  bool rectangle;
} VorlenSelection;

/* Codes of vorlen_row_get. */
typedef enum VorlenRowData {
  VORLEN_ROW_DATA_WRAP = 1,              /* bool */
  VORLEN_ROW_DATA_WRAP_CONTINUATION = 2, /* bool */
  VORLEN_ROW_DATA_GRAPHEME = 3,          /* bool */
  VORLEN_ROW_DATA_STYLED = 4,            /* bool */
  VORLEN_ROW_DATA_HYPERLINK = 5,         /* bool */
  VORLEN_ROW_DATA_SEMANTIC_PROMPT = 6,   /* uint32_t */
  VORLEN_ROW_DATA_KITTY_VIRTUAL_PLACEHOLDER = 7, /* bool */
  VORLEN_ROW_DATA_DIRTY = 8,             /* bool */
} VorlenRowData;

/* Codes of vorlen_cell_get. */
typedef enum VorlenCellData {
  VORLEN_CELL_DATA_CODEPOINT = 1,     /* uint32_t; 0 for background cells */
  VORLEN_CELL_DATA_CONTENT_TAG = 2,   /* uint32_t */
  VORLEN_CELL_DATA_WIDE = 3,          /* uint32_t */
  VORLEN_CELL_DATA_HAS_TEXT = 4,      /* bool */
  VORLEN_CELL_DATA_HAS_STYLING = 5,   /* bool */
  VORLEN_CELL_DATA_STYLE_ID = 6,      /* uint16_t */
  VORLEN_CELL_DATA_HAS_HYPERLINK = 7, /* bool */
  VORLEN_CELL_DATA_PROTECTED = 8,     /* bool */
  VORLEN_CELL_DATA_SEMANTIC_CONTENT = 9, /* uint32_t */
  VORLEN_CELL_DATA_COLOR_PALETTE = 10,   /* uint8_t */
  VORLEN_CELL_DATA_COLOR_RGB = 11,       /* VorlenRgb */
} VorlenCellData;

/* The cell of a point of the active screen. out may be null. */
int32_t vorlen_terminal_grid_ref(VorlenTerminal terminal, VorlenGridRef* out, VorlenPoint point);
/* The point of a grid reference in the space `tag`; -4 when the row lies
 * before row 0 of that space. out may be null. */
int32_t vorlen_terminal_point_from_grid_ref(VorlenTerminal terminal, const VorlenGridRef* ref,
                                            uint32_t tag, VorlenPointCoordinate* out);

int32_t vorlen_grid_ref_cell(const VorlenGridRef* ref, uint64_t* out);
int32_t vorlen_grid_ref_row(const VorlenGridRef* ref, uint64_t* out);
int32_t vorlen_grid_ref_style(const VorlenGridRef* ref, VorlenStyle* out);
/* Base code point and extra code points; -3 with the needed count written
 * when the buffer is null or too small. */
int32_t vorlen_grid_ref_graphemes(const VorlenGridRef* ref, uint32_t* buf, size_t capacity,
                                  size_t* out_count);
/* The cell's hyperlink address; -3 with the needed length written when the
 * buffer is null or too small. */
int32_t vorlen_grid_ref_hyperlink_uri(const VorlenGridRef* ref, uint8_t* buf, size_t capacity,
                                      size_t* out_len);

int32_t vorlen_row_get(uint64_t row, uint32_t code, void* out);
int32_t vorlen_cell_get(uint64_t cell, uint32_t code, void* out);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_GRID_H */
