/* Clipboard requests a terminal hands to its host (write: option 26, read:
 * option 38 of vorlen_terminal_set). Every pointer in a request, and the
 * reply context, is valid only during the host call; the host answers by
 * calling the request's reply function before it returns. */
#ifndef VORLEN_CLIPBOARD_H
#define VORLEN_CLIPBOARD_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/effects.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Selectors: the clipboard, the selection, the primary selection. */
#define VORLEN_CLIPBOARD_STANDARD 0u
#define VORLEN_CLIPBOARD_SELECTION 1u
#define VORLEN_CLIPBOARD_PRIMARY 2u

/* One representation of the clipboard contents. */
typedef struct VorlenClipboardEntry {
  VorlenString mime;
  VorlenString data;
} VorlenClipboardEntry;

/* Write result kinds: DONE carries `value` (non-zero: remember the
 * permission); the others refuse. Any other kind counts as UNSUPPORTED. */
#define VORLEN_CLIPBOARD_WRITE_DONE 0u
#define VORLEN_CLIPBOARD_WRITE_DENIED 1u
#define VORLEN_CLIPBOARD_WRITE_UNSUPPORTED 2u
#define VORLEN_CLIPBOARD_WRITE_BUSY 3u
#define VORLEN_CLIPBOARD_WRITE_INVALID 4u
#define VORLEN_CLIPBOARD_WRITE_IO_ERROR 5u

typedef struct VorlenClipboardWriteResult {
  uint64_t size; /* sizeof(VorlenClipboardWriteResult) */
  uint32_t kind;
  uint8_t value;
} VorlenClipboardWriteResult;

typedef void (*VorlenClipboardWriteReplyFn)(void* context, const VorlenClipboardWriteResult* result);

/* 72 bytes. No entries: clear that clipboard. */
typedef struct VorlenClipboardWriteRequest {
  uint64_t size;
  uint32_t selector;
  const VorlenClipboardEntry* entries;
  size_t entry_count;
  VorlenString name; /* the requester, for a permission prompt */
  bool granted;             /* a remembered permission exists */
  bool password_present;    /* the host may offer to remember its decision */
  void* reply_context;
  VorlenClipboardWriteReplyFn reply;
} VorlenClipboardWriteRequest;

/* Read answer kinds: DATA with entries and the clipboard's types, NO_DATA,
 * or a refusal. Any other kind counts as DENIED. */
#define VORLEN_CLIPBOARD_READ_DATA 0u
#define VORLEN_CLIPBOARD_READ_NO_DATA 1u
#define VORLEN_CLIPBOARD_READ_DENIED 2u
#define VORLEN_CLIPBOARD_READ_UNSUPPORTED 3u
#define VORLEN_CLIPBOARD_READ_BUSY 4u

typedef struct VorlenClipboardReadAnswer {
  uint64_t size; /* sizeof(VorlenClipboardReadAnswer); at least 48 */
  uint32_t kind;
  const VorlenClipboardEntry* entries;
  size_t entry_count;
  const VorlenString* types; /* the types the clipboard holds */
  size_t type_count;
  bool remember; /* read only when size covers it */
} VorlenClipboardReadAnswer;

typedef void (*VorlenClipboardReadReplyFn)(void* context, const VorlenClipboardReadAnswer* answer);

/* 80 bytes. */
typedef struct VorlenClipboardReadRequest {
  uint64_t size;
  uint32_t selector;
  const VorlenString* mime_types; /* wanted, in order of preference */
  size_t mime_type_count;
  bool list_types; /* the requester also wants the clipboard's types */
  VorlenString name;
  bool granted;
  bool password_present;
  void* reply_context;
  VorlenClipboardReadReplyFn reply;
} VorlenClipboardReadRequest;

typedef void (*VorlenClipboardWriteFn)(VorlenTerminal terminal, void* userdata,
                                       const VorlenClipboardWriteRequest* request);
typedef void (*VorlenClipboardReadFn)(VorlenTerminal terminal, void* userdata,
                                      const VorlenClipboardReadRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_CLIPBOARD_H */
