/* Mouse events and the mouse encoder of the terminal library's C interface. */
#ifndef VORLEN_MOUSE_H
#define VORLEN_MOUSE_H

#include <stddef.h>
#include <stdint.h>

#include "vorlen.h"
#include "vorlen/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mouse actions. */
#define VORLEN_MOUSE_ACTION_PRESS 0
#define VORLEN_MOUSE_ACTION_RELEASE 1
#define VORLEN_MOUSE_ACTION_MOTION 2

/* Buttons: 1 left, 2 right, 3 middle, 4 and 5 wheel up and down, 6-11
 * further buttons; 0 is accepted as a button without a report code. */
#define VORLEN_MOUSE_BUTTON_LEFT 1
#define VORLEN_MOUSE_BUTTON_RIGHT 2
#define VORLEN_MOUSE_BUTTON_MIDDLE 3
#define VORLEN_MOUSE_BUTTON_MAX 11

/* Mouse encoder options (vorlen_mouse_encoder_setopt). */
#define VORLEN_MOUSE_ENCODER_OPT_EVENT 0              /* int32_t tracking mode */
#define VORLEN_MOUSE_ENCODER_OPT_FORMAT 1             /* int32_t report format */
#define VORLEN_MOUSE_ENCODER_OPT_SIZE 2               /* VorlenMouseEncoderSize */
#define VORLEN_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED 3 /* 1 byte, boolean */
#define VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL 4    /* 1 byte, boolean */

/* Tracking modes. */
#define VORLEN_MOUSE_TRACKING_NONE 0
#define VORLEN_MOUSE_TRACKING_X10 1
#define VORLEN_MOUSE_TRACKING_NORMAL 2
#define VORLEN_MOUSE_TRACKING_BUTTON 3
#define VORLEN_MOUSE_TRACKING_ANY 4

/* Report formats. */
#define VORLEN_MOUSE_FORMAT_X10 0
#define VORLEN_MOUSE_FORMAT_UTF8 1
#define VORLEN_MOUSE_FORMAT_SGR 2
#define VORLEN_MOUSE_FORMAT_URXVT 3
#define VORLEN_MOUSE_FORMAT_SGR_PIXELS 4

/* Surface geometry in pixels; size is the record's size in bytes (>= 40). */
typedef struct VorlenMouseEncoderSize {
  uint64_t size;
  uint32_t screen_width;
  uint32_t screen_height;
  uint32_t cell_width;
  uint32_t cell_height;
  uint32_t padding_top;
  uint32_t padding_bottom;
  uint32_t padding_right;
  uint32_t padding_left;
} VorlenMouseEncoderSize;

typedef struct VorlenMouseEvent VorlenMouseEvent;
typedef struct VorlenMouseEncoder VorlenMouseEncoder;

/* Events. The setters return VORLEN_INVALID_VALUE for a null event or an
 * out-of-range value and then change nothing. */
VorlenResult vorlen_mouse_event_new(const VorlenAllocator* allocator, VorlenMouseEvent** out);
void vorlen_mouse_event_free(VorlenMouseEvent* event);
VorlenResult vorlen_mouse_event_set_action(VorlenMouseEvent* event, int32_t action);
VorlenResult vorlen_mouse_event_set_button(VorlenMouseEvent* event, int32_t button);
VorlenResult vorlen_mouse_event_clear_button(VorlenMouseEvent* event);
VorlenResult vorlen_mouse_event_set_mods(VorlenMouseEvent* event, uint16_t mods);
/* Surface pixels, padding included, origin top left; finite values only. */
VorlenResult vorlen_mouse_event_set_position(VorlenMouseEvent* event, float x, float y);

/* Encoders. */
VorlenResult vorlen_mouse_encoder_new(const VorlenAllocator* allocator,
                                      VorlenMouseEncoder** out);
void vorlen_mouse_encoder_free(VorlenMouseEncoder* encoder);
/* VORLEN_INVALID_VALUE for a null encoder or value, an unknown option or a
 * refused value (an undersized or zero-cell size record is also logged); the
 * encoder is then unchanged. */
VorlenResult vorlen_mouse_encoder_setopt(VorlenMouseEncoder* encoder, int32_t option,
                                         const void* value);
/* Copies the terminal's mouse tracking mode and report format and forgets the
 * last cell. Nothing when either is null. */
void vorlen_mouse_encoder_setopt_from_terminal(VorlenMouseEncoder* encoder,
                                               struct VorlenTerminalImpl* terminal);
/* Encodes into buf. On success *out_written is the byte count (0: not
 * reported). VORLEN_OUT_OF_SPACE when buf (null counts as 0 bytes) is too
 * small: *out_written is then the length needed and the encoder unchanged. */
VorlenResult vorlen_mouse_encoder_encode(VorlenMouseEncoder* encoder,
                                         const VorlenMouseEvent* event, uint8_t* buf,
                                         size_t buf_len, size_t* out_written);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_MOUSE_H */
