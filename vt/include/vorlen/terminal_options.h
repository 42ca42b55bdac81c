/* Options and queries of a terminal, by numeric code. Colours, styles and
 * selections use the records of the grid interface (VorlenRgb, VorlenStyle,
 * VorlenSelection); texts are VorlenString (vorlen/effects.h). */
#ifndef VORLEN_TERMINAL_OPTIONS_H
#define VORLEN_TERMINAL_OPTIONS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/effects.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes of vorlen_terminal_get, with the type `out` points to. */
typedef enum VorlenTerminalData {
  VORLEN_TERMINAL_DATA_COLS = 1,                   /* uint16_t */
  VORLEN_TERMINAL_DATA_ROWS = 2,                   /* uint16_t */
  VORLEN_TERMINAL_DATA_CURSOR_X = 3,               /* uint16_t */
  VORLEN_TERMINAL_DATA_CURSOR_Y = 4,               /* uint16_t */
  VORLEN_TERMINAL_DATA_CURSOR_PENDING_WRAP = 5,    /* bool */
  VORLEN_TERMINAL_DATA_ACTIVE_SCREEN = 6,          /* uint32_t: 0 primary, 1 alternate */
  VORLEN_TERMINAL_DATA_CURSOR_VISIBLE = 7,         /* bool */
  VORLEN_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS = 8,   /* uint8_t */
  VORLEN_TERMINAL_DATA_SCROLLBAR = 9,              /* VorlenScrollbar */
  VORLEN_TERMINAL_DATA_CURSOR_PEN = 10,            /* VorlenStyle */
  VORLEN_TERMINAL_DATA_MOUSE_TRACKING = 11,        /* bool */
  VORLEN_TERMINAL_DATA_TITLE = 12,                 /* VorlenString */
  VORLEN_TERMINAL_DATA_PWD = 13,                   /* VorlenString */
  VORLEN_TERMINAL_DATA_TOTAL_ROWS = 14,            /* uint64_t */
  VORLEN_TERMINAL_DATA_SCROLLBACK_ROWS = 15,       /* uint64_t */
  VORLEN_TERMINAL_DATA_WIDTH_PX = 16,              /* uint32_t */
  VORLEN_TERMINAL_DATA_HEIGHT_PX = 17,             /* uint32_t */
  VORLEN_TERMINAL_DATA_FOREGROUND = 18,            /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_BACKGROUND = 19,            /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_CURSOR_COLOR = 20,          /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_PALETTE = 21,               /* VorlenRgb[256] */
  VORLEN_TERMINAL_DATA_FOREGROUND_DEFAULT = 22,    /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_BACKGROUND_DEFAULT = 23,    /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_CURSOR_COLOR_DEFAULT = 24,  /* VorlenRgb; -4 when none */
  VORLEN_TERMINAL_DATA_PALETTE_DEFAULT = 25,       /* VorlenRgb[256] */
  VORLEN_TERMINAL_DATA_KITTY_IMAGE_LIMIT = 26,     /* uint64_t */
  VORLEN_TERMINAL_DATA_KITTY_ALLOW_FILE = 27,      /* bool */
  VORLEN_TERMINAL_DATA_KITTY_TEMP_DIR = 28,        /* VorlenString */
  VORLEN_TERMINAL_DATA_KITTY_ALLOW_SHM = 29,       /* bool */
  VORLEN_TERMINAL_DATA_KITTY_GRAPHICS = 30,        /* void* */
  VORLEN_TERMINAL_DATA_SELECTION = 31,             /* VorlenSelection; -4 when none */
  VORLEN_TERMINAL_DATA_VIEWPORT_AT_BOTTOM = 32,    /* bool */
  VORLEN_TERMINAL_DATA_ACTION_FAILED = 33,         /* bool */
  VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_BYTES = 34,  /* uint64_t; -4 when unlimited */
  VORLEN_TERMINAL_DATA_MAX_SCROLLBACK_ROWS = 35,   /* uint64_t; -4 when unlimited */
  VORLEN_TERMINAL_DATA_CONTINUATION_MAX_BYTES = 36, /* uint64_t; 0 when off */
  VORLEN_TERMINAL_DATA_MODE = 37,                  /* VorlenModeValue: tag in, value out */
  VORLEN_TERMINAL_DATA_PARSER_GROUND = 38,         /* bool */
  VORLEN_TERMINAL_DATA_CURSOR_AT_PROMPT = 39,      /* bool */
  VORLEN_TERMINAL_DATA_CLIPBOARD_MAX_BYTES = 40,   /* uint64_t */
  VORLEN_TERMINAL_DATA_MOUSE_SHAPE = 41,           /* uint32_t */
  VORLEN_TERMINAL_DATA_MEMORY_STATS = 42,          /* VorlenMemoryStats */
} VorlenTerminalData;

/* Codes of vorlen_terminal_set. "callback": the value is the host function
 * itself (vorlen/effects.h), null unregisters. Otherwise the value points to
 * the type named; null means none or the default. */
typedef enum VorlenTerminalOption {
  VORLEN_TERMINAL_OPT_USERDATA = 0,             /* the pointer itself */
  VORLEN_TERMINAL_OPT_WRITE_PTY = 1,            /* VorlenWritePtyFn */
  VORLEN_TERMINAL_OPT_BELL = 2,                 /* VorlenNotifyFn */
  VORLEN_TERMINAL_OPT_ENQUIRY = 3,              /* VorlenTextFn */
  VORLEN_TERMINAL_OPT_XTVERSION = 4,            /* VorlenTextFn */
  VORLEN_TERMINAL_OPT_TITLE_CHANGED = 5,        /* VorlenNotifyFn */
  VORLEN_TERMINAL_OPT_SIZE = 6,                 /* VorlenSizeFn */
  VORLEN_TERMINAL_OPT_COLOR_SCHEME = 7,         /* VorlenColorSchemeFn */
  VORLEN_TERMINAL_OPT_DEVICE_ATTRIBUTES = 8,    /* VorlenDeviceAttributesFn */
  VORLEN_TERMINAL_OPT_TITLE = 9,                /* VorlenString */
  VORLEN_TERMINAL_OPT_PWD = 10,                 /* VorlenString */
  VORLEN_TERMINAL_OPT_FOREGROUND = 11,          /* VorlenRgb */
  VORLEN_TERMINAL_OPT_BACKGROUND = 12,          /* VorlenRgb */
  VORLEN_TERMINAL_OPT_CURSOR_COLOR = 13,        /* VorlenRgb */
  VORLEN_TERMINAL_OPT_PALETTE = 14,             /* VorlenRgb[256] */
  VORLEN_TERMINAL_OPT_KITTY_IMAGE_LIMIT = 15,   /* uint64_t */
  VORLEN_TERMINAL_OPT_KITTY_ALLOW_FILE = 16,    /* bool */
  VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR = 17,      /* VorlenString, at most 1024 bytes */
  VORLEN_TERMINAL_OPT_KITTY_ALLOW_SHM = 18,     /* bool */
  VORLEN_TERMINAL_OPT_APC_MAX_BYTES = 19,       /* uint64_t */
  VORLEN_TERMINAL_OPT_KITTY_APC_MAX_BYTES = 20, /* uint64_t */
  VORLEN_TERMINAL_OPT_SELECTION = 21,           /* VorlenSelection */
  VORLEN_TERMINAL_OPT_CURSOR_STYLE = 22,        /* uint32_t 0-3 */
  VORLEN_TERMINAL_OPT_CURSOR_BLINK = 23,        /* bool */
  VORLEN_TERMINAL_OPT_GLYPH_PROTOCOL = 24,      /* bool */
  VORLEN_TERMINAL_OPT_PWD_CHANGED = 25,         /* VorlenNotifyFn */
  VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE = 26,     /* callback */
  VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_BYTES = 27, /* uint64_t; null: unlimited */
  VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_ROWS = 28, /* uint64_t; null: unlimited */
  VORLEN_TERMINAL_OPT_DESKTOP_NOTIFICATION = 29, /* VorlenNotificationFn */
  VORLEN_TERMINAL_OPT_PROGRESS_REPORT = 30,     /* VorlenProgressReportFn */
  VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES = 31, /* uint64_t; null or 0: off */
  VORLEN_TERMINAL_OPT_TITLE_REPORT = 32,        /* bool */
  VORLEN_TERMINAL_OPT_MODE_DEFAULT = 33,        /* VorlenModeValue */
  VORLEN_TERMINAL_OPT_MODE = 34,                /* VorlenModeValue */
  VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE = 35,    /* VorlenUnknownSequenceFn */
  VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE_MAX_BYTES = 36, /* uint64_t */
  VORLEN_TERMINAL_OPT_TERMINAL_NAME = 37,       /* VorlenString, at most 128 bytes */
  VORLEN_TERMINAL_OPT_CLIPBOARD_READ = 38,      /* callback */
  VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES = 39, /* uint64_t */
  VORLEN_TERMINAL_OPT_TERMINAL_FLAG = 40,       /* bool */
  VORLEN_TERMINAL_OPT_RENDER_HOLD = 41,         /* VorlenRenderHoldFn */
  VORLEN_TERMINAL_OPT_SEMANTIC_PROMPT = 42,     /* VorlenSemanticPromptFn */
  VORLEN_TERMINAL_OPT_RESET = 43,               /* VorlenNotifyFn */
  VORLEN_TERMINAL_OPT_CHECKSUM_REPORTS = 44,    /* bool */
  VORLEN_TERMINAL_OPT_CHECKSUM_DEFAULT = 45,    /* uint8_t 0-31 */
  VORLEN_TERMINAL_OPT_PROGRAM_STATUS = 46,      /* VorlenProgramStatusFn */
  VORLEN_TERMINAL_OPT_RESIZE_WINDOW = 47,       /* VorlenResizeWindowFn */
} VorlenTerminalOption;

/* A mode by its tag (the mode number, bit 15 set for ANSI modes) and value. */
typedef struct VorlenModeValue {
  uint16_t tag;
  bool value;
} VorlenModeValue;

typedef struct VorlenScrollbar {
  uint64_t total;  /* rows including scrollback */
  uint64_t offset; /* viewport's top row from the top of the scrollback */
  uint64_t len;    /* visible rows */
} VorlenScrollbar;

/* size: the caller's size, at least 112. */
typedef struct VorlenMemoryStats {
  uint64_t size;
  bool flag;
  uint64_t primary_pages;
  uint64_t primary_pool_bytes;
  uint64_t primary_page_bytes;
  uint64_t primary_compressed_pages;
  uint64_t primary_compressed_bytes;
  uint64_t primary_image_bytes;
  uint64_t alternate_pages;
  uint64_t alternate_pool_bytes;
  uint64_t alternate_page_bytes;
  uint64_t alternate_compressed_pages;
  uint64_t alternate_compressed_bytes;
  uint64_t alternate_image_bytes;
} VorlenMemoryStats;

/* Writes the value of `code` to `out`. -2: null terminal or out, unknown
 * code; -4: absent value (out unchanged). */
int32_t vorlen_terminal_get(VorlenTerminal terminal, int code, void* out);
/* Sets option `code`. -2: null terminal, unknown code or invalid value;
 * -1: out of memory (the old value stays). */
int32_t vorlen_terminal_set(VorlenTerminal terminal, int code, const void* value);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_TERMINAL_OPTIONS_H */
