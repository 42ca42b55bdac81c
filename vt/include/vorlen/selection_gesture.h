/* Mouse selection gestures: presses counted into single, double and triple
 * clicks, drags and autoscroll ticks turned into selections that the host
 * applies with the terminal's selection option. */
#ifndef VORLEN_SELECTION_GESTURE_H
#define VORLEN_SELECTION_GESTURE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"
#include "vorlen/grid.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorlenSelectionGestureImpl* VorlenSelectionGesture;
typedef struct VorlenSelectionGestureEventImpl* VorlenSelectionGestureEvent;

typedef enum VorlenSelectionGestureEventType {
  VORLEN_SELECTION_GESTURE_EVENT_PRESS = 0,
  VORLEN_SELECTION_GESTURE_EVENT_RELEASE = 1,
  VORLEN_SELECTION_GESTURE_EVENT_DRAG = 2,
  VORLEN_SELECTION_GESTURE_EVENT_AUTOSCROLL = 3,
  VORLEN_SELECTION_GESTURE_EVENT_SELECT_WORD = 4,
} VorlenSelectionGestureEventType;

/* Event keys and their value types; a null value restores the default. */
typedef enum VorlenSelectionGestureKey {
  VORLEN_SELECTION_GESTURE_KEY_GRID_REF = 0,        /* VorlenGridRef */
  VORLEN_SELECTION_GESTURE_KEY_POSITION = 1,        /* VorlenSelectionGesturePosition */
  VORLEN_SELECTION_GESTURE_KEY_MAX_DISTANCE = 2,    /* double */
  VORLEN_SELECTION_GESTURE_KEY_TIME = 3,            /* uint64_t */
  VORLEN_SELECTION_GESTURE_KEY_MAX_INTERVAL = 4,    /* uint64_t */
  VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES = 5, /* VorlenSelectionGestureCodepoints */
  VORLEN_SELECTION_GESTURE_KEY_CLICK_KINDS = 6,     /* VorlenSelectionGestureClickKinds */
  VORLEN_SELECTION_GESTURE_KEY_RECTANGLE = 7,       /* bool */
  VORLEN_SELECTION_GESTURE_KEY_GEOMETRY = 8,        /* VorlenSelectionGestureGeometry */
  VORLEN_SELECTION_GESTURE_KEY_VIEWPORT_POINT = 9,  /* VorlenPointCoordinate */
} VorlenSelectionGestureKey;

/* What a click count selects. */
typedef enum VorlenSelectionGestureClickKind {
  VORLEN_SELECTION_GESTURE_CLICK_CELL = 0,
  VORLEN_SELECTION_GESTURE_CLICK_WORD = 1,
  VORLEN_SELECTION_GESTURE_CLICK_LINE = 2,
  VORLEN_SELECTION_GESTURE_CLICK_OUTPUT = 3,
} VorlenSelectionGestureClickKind;

typedef struct VorlenSelectionGesturePosition {
  double x;
  double y;
} VorlenSelectionGesturePosition;

/* A null pointer with count 0 is the empty set. */
typedef struct VorlenSelectionGestureCodepoints {
  const uint32_t* codepoints;
  size_t count;
} VorlenSelectionGestureCodepoints;

/* Kinds for one, two and three clicks. */
typedef struct VorlenSelectionGestureClickKinds {
  uint32_t kinds[3];
} VorlenSelectionGestureClickKinds;

/* Same unit as the positions; columns, cell width and height must not be 0. */
typedef struct VorlenSelectionGestureGeometry {
  uint32_t columns;
  uint32_t cell_width;
  uint32_t left_padding;
  uint32_t viewport_height;
} VorlenSelectionGestureGeometry;

int32_t vorlen_selection_gesture_new(const VorlenAllocator* allocator,
                                     VorlenSelectionGesture* out);
/* Untracks the anchor in `terminal` when its screen still exists. Free the
 * tracker before its terminal. */
void vorlen_selection_gesture_free(VorlenSelectionGesture gesture, VorlenTerminal terminal);

int32_t vorlen_selection_gesture_event_new(const VorlenAllocator* allocator,
                                           VorlenSelectionGestureEvent* out, uint32_t type);
void vorlen_selection_gesture_event_free(VorlenSelectionGestureEvent event);
int32_t vorlen_selection_gesture_event_set(VorlenSelectionGestureEvent event, uint32_t key,
                                           const void* value);

/* Applies an event: 0 with the selection written to out (may be null), -4
 * when it selects nothing. */
int32_t vorlen_selection_gesture_event(VorlenSelectionGesture gesture, VorlenTerminal terminal,
                                       VorlenSelectionGestureEvent event, VorlenSelection* out);

/* Same start and end cells and the same rectangle flag. */
int32_t vorlen_terminal_selection_equal(VorlenTerminal terminal, const VorlenSelection* a,
                                        const VorlenSelection* b, bool* out);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_SELECTION_GESTURE_H */
