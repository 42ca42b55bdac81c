/* Host effects: the functions a host registers with vorlen_terminal_set to
 * answer and observe what the program asks of the terminal. Every function
 * receives the terminal handle and the user data (option 0) first. Pointers
 * handed to a host function are valid only during the call. */
#ifndef VORLEN_EFFECTS_H
#define VORLEN_EFFECTS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A borrowed text; an absent text is empty with a non-null pointer. */
typedef struct VorlenString {
  const uint8_t* ptr;
  size_t len;
} VorlenString;

/* Filled by the size function. */
typedef struct VorlenSize {
  uint16_t rows;
  uint16_t cols;
  uint32_t width_px;
  uint32_t height_px;
} VorlenSize;

/* Filled by the device-attributes function. At most 64 features are used. */
typedef struct VorlenDeviceAttributes {
  uint16_t conformance_level;
  uint16_t features[64];
  uint64_t feature_count;
  uint16_t terminal_type;
  uint16_t version;
  uint16_t cartridge;
  uint32_t unit_id;
} VorlenDeviceAttributes;

typedef struct VorlenProgressReport {
  uint64_t size; /* 16 */
  uint32_t state;
  uint8_t progress; /* 0-100, 255 when none */
} VorlenProgressReport;

/* Kinds: 1 prompt (value: its kind option), 2 mark without payload, 3 the
 * command line (first), 4 end of command (value: exit code, second: "err"). */
typedef struct VorlenSemanticPrompt {
  uint64_t size; /* 56 */
  uint64_t kind;
  bool has_value;
  uint32_t value;
  VorlenString first;
  VorlenString second;
} VorlenSemanticPrompt;

typedef struct VorlenNotification {
  uint64_t size; /* 40 */
  VorlenString title;
  VorlenString body;
} VorlenNotification;

/* kind 0: resize the text area; value: rows in the low 16 bits, columns in
 * the high 16 bits, 0 where the program gave none. */
typedef struct VorlenResizeWindow {
  uint32_t kind;
  uint32_t reserved0;
  uint32_t value;
  uint32_t reserved1;
} VorlenResizeWindow;

/* An OSC 7501 report. state: 0 idle, 1 working, 2 done, 3 blocked, 4 error,
 * 5 clear. */
typedef struct VorlenProgramStatus {
  uint64_t size; /* 88 */
  uint32_t state;
  uint32_t kind;    /* blocked: 1 permission, 2 question, 3 auth; else 0 */
  uint8_t progress; /* working or blocked: 0-100; else 255 */
  VorlenString id;
  VorlenString app;
  VorlenString title;
  VorlenString msg;
} VorlenProgramStatus;

/* kind 0: an APC string no protocol claimed; 1: an OSC string with an
 * unrecognised number (terminator set when it ended with BEL). */
typedef struct VorlenUnknownSequence {
  uint32_t kind;
  uint32_t reserved;
  bool truncated;
  VorlenString bytes;
  uint32_t terminator;
} VorlenUnknownSequence;

typedef void (*VorlenWritePtyFn)(VorlenTerminal, void* userdata, const uint8_t* bytes, size_t len);
typedef void (*VorlenNotifyFn)(VorlenTerminal, void* userdata);
/* Enquiry: empty means no answer. XTVERSION: empty means the built-in name. */
typedef VorlenString (*VorlenTextFn)(VorlenTerminal, void* userdata);
/* False: the report is not answered. */
typedef bool (*VorlenSizeFn)(VorlenTerminal, void* userdata, VorlenSize* out);
/* 1 dark, anything else light; false: no answer. */
typedef bool (*VorlenColorSchemeFn)(VorlenTerminal, void* userdata, uint32_t* out);
/* False: the defaults. */
typedef bool (*VorlenDeviceAttributesFn)(VorlenTerminal, void* userdata, VorlenDeviceAttributes* out);
typedef void (*VorlenNotificationFn)(VorlenTerminal, void* userdata, const VorlenNotification*);
typedef void (*VorlenProgressReportFn)(VorlenTerminal, void* userdata, const VorlenProgressReport*);
typedef void (*VorlenUnknownSequenceFn)(VorlenTerminal, void* userdata, const VorlenUnknownSequence*);
typedef void (*VorlenRenderHoldFn)(VorlenTerminal, void* userdata, bool hold);
typedef void (*VorlenSemanticPromptFn)(VorlenTerminal, void* userdata, const VorlenSemanticPrompt*);
typedef void (*VorlenProgramStatusFn)(VorlenTerminal, void* userdata, const VorlenProgramStatus*);
typedef void (*VorlenResizeWindowFn)(VorlenTerminal, void* userdata, const VorlenResizeWindow*);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_EFFECTS_H */
