/* Key events and the key encoder of the terminal library's C interface. */
#ifndef VORLEN_KEY_H
#define VORLEN_KEY_H

#include <stddef.h>
#include <stdint.h>

#include "vorlen.h"
#include "vorlen/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Physical keys (the key field of a key event). */
enum {
  VORLEN_KEY_UNIDENTIFIED = 0,
  VORLEN_KEY_BACKQUOTE = 1,
  VORLEN_KEY_BACKSLASH = 2,
  VORLEN_KEY_BRACKET_LEFT = 3,
  VORLEN_KEY_BRACKET_RIGHT = 4,
  VORLEN_KEY_COMMA = 5,
  VORLEN_KEY_DIGIT_0 = 6,
  VORLEN_KEY_DIGIT_1 = 7,
  VORLEN_KEY_DIGIT_2 = 8,
  VORLEN_KEY_DIGIT_3 = 9,
  VORLEN_KEY_DIGIT_4 = 10,
  VORLEN_KEY_DIGIT_5 = 11,
  VORLEN_KEY_DIGIT_6 = 12,
  VORLEN_KEY_DIGIT_7 = 13,
  VORLEN_KEY_DIGIT_8 = 14,
  VORLEN_KEY_DIGIT_9 = 15,
  VORLEN_KEY_EQUAL = 16,
  VORLEN_KEY_INTL_BACKSLASH = 17,
  VORLEN_KEY_INTL_RO = 18,
  VORLEN_KEY_INTL_YEN = 19,
  VORLEN_KEY_KEY_A = 20,
  VORLEN_KEY_KEY_B = 21,
  VORLEN_KEY_KEY_C = 22,
  VORLEN_KEY_KEY_D = 23,
  VORLEN_KEY_KEY_E = 24,
  VORLEN_KEY_KEY_F = 25,
  VORLEN_KEY_KEY_G = 26,
  VORLEN_KEY_KEY_H = 27,
  VORLEN_KEY_KEY_I = 28,
  VORLEN_KEY_KEY_J = 29,
  VORLEN_KEY_KEY_K = 30,
  VORLEN_KEY_KEY_L = 31,
  VORLEN_KEY_KEY_M = 32,
  VORLEN_KEY_KEY_N = 33,
  VORLEN_KEY_KEY_O = 34,
  VORLEN_KEY_KEY_P = 35,
  VORLEN_KEY_KEY_Q = 36,
  VORLEN_KEY_KEY_R = 37,
  VORLEN_KEY_KEY_S = 38,
  VORLEN_KEY_KEY_T = 39,
  VORLEN_KEY_KEY_U = 40,
  VORLEN_KEY_KEY_V = 41,
  VORLEN_KEY_KEY_W = 42,
  VORLEN_KEY_KEY_X = 43,
  VORLEN_KEY_KEY_Y = 44,
  VORLEN_KEY_KEY_Z = 45,
  VORLEN_KEY_MINUS = 46,
  VORLEN_KEY_PERIOD = 47,
  VORLEN_KEY_QUOTE = 48,
  VORLEN_KEY_SEMICOLON = 49,
  VORLEN_KEY_SLASH = 50,
  VORLEN_KEY_ALT_LEFT = 51,
  VORLEN_KEY_ALT_RIGHT = 52,
  VORLEN_KEY_BACKSPACE = 53,
  VORLEN_KEY_CAPS_LOCK = 54,
  VORLEN_KEY_CONTEXT_MENU = 55,
  VORLEN_KEY_CONTROL_LEFT = 56,
  VORLEN_KEY_CONTROL_RIGHT = 57,
  VORLEN_KEY_ENTER = 58,
  VORLEN_KEY_META_LEFT = 59,
  VORLEN_KEY_META_RIGHT = 60,
  VORLEN_KEY_SHIFT_LEFT = 61,
  VORLEN_KEY_SHIFT_RIGHT = 62,
  VORLEN_KEY_SPACE = 63,
  VORLEN_KEY_TAB = 64,
  VORLEN_KEY_CONVERT = 65,
  VORLEN_KEY_KANA_MODE = 66,
  VORLEN_KEY_NON_CONVERT = 67,
  VORLEN_KEY_DELETE = 68,
  VORLEN_KEY_END = 69,
  VORLEN_KEY_HELP = 70,
  VORLEN_KEY_HOME = 71,
  VORLEN_KEY_INSERT = 72,
  VORLEN_KEY_PAGE_DOWN = 73,
  VORLEN_KEY_PAGE_UP = 74,
  VORLEN_KEY_ARROW_DOWN = 75,
  VORLEN_KEY_ARROW_LEFT = 76,
  VORLEN_KEY_ARROW_RIGHT = 77,
  VORLEN_KEY_ARROW_UP = 78,
  VORLEN_KEY_NUM_LOCK = 79,
  VORLEN_KEY_NUMPAD_0 = 80,
  VORLEN_KEY_NUMPAD_1 = 81,
  VORLEN_KEY_NUMPAD_2 = 82,
  VORLEN_KEY_NUMPAD_3 = 83,
  VORLEN_KEY_NUMPAD_4 = 84,
  VORLEN_KEY_NUMPAD_5 = 85,
  VORLEN_KEY_NUMPAD_6 = 86,
  VORLEN_KEY_NUMPAD_7 = 87,
  VORLEN_KEY_NUMPAD_8 = 88,
  VORLEN_KEY_NUMPAD_9 = 89,
  VORLEN_KEY_NUMPAD_ADD = 90,
  VORLEN_KEY_NUMPAD_BACKSPACE = 91,
  VORLEN_KEY_NUMPAD_CLEAR = 92,
  VORLEN_KEY_NUMPAD_CLEAR_ENTRY = 93,
  VORLEN_KEY_NUMPAD_COMMA = 94,
  VORLEN_KEY_NUMPAD_DECIMAL = 95,
  VORLEN_KEY_NUMPAD_DIVIDE = 96,
  VORLEN_KEY_NUMPAD_ENTER = 97,
  VORLEN_KEY_NUMPAD_EQUAL = 98,
  VORLEN_KEY_NUMPAD_HASH = 99,
  VORLEN_KEY_NUMPAD_MEMORY_ADD = 100,
  VORLEN_KEY_NUMPAD_MEMORY_CLEAR = 101,
  VORLEN_KEY_NUMPAD_MEMORY_RECALL = 102,
  VORLEN_KEY_NUMPAD_MEMORY_STORE = 103,
  VORLEN_KEY_NUMPAD_MULTIPLY = 104,
  VORLEN_KEY_NUMPAD_PAREN_LEFT = 105,
  VORLEN_KEY_NUMPAD_PAREN_RIGHT = 106,
  VORLEN_KEY_NUMPAD_SUBTRACT = 107,
  VORLEN_KEY_NUMPAD_SEPARATOR = 108,
  VORLEN_KEY_NUMPAD_UP = 109,
  VORLEN_KEY_NUMPAD_DOWN = 110,
  VORLEN_KEY_NUMPAD_RIGHT = 111,
  VORLEN_KEY_NUMPAD_LEFT = 112,
  VORLEN_KEY_NUMPAD_BEGIN = 113,
  VORLEN_KEY_NUMPAD_HOME = 114,
  VORLEN_KEY_NUMPAD_END = 115,
  VORLEN_KEY_NUMPAD_INSERT = 116,
  VORLEN_KEY_NUMPAD_DELETE = 117,
  VORLEN_KEY_NUMPAD_PAGE_UP = 118,
  VORLEN_KEY_NUMPAD_PAGE_DOWN = 119,
  VORLEN_KEY_ESCAPE = 120,
  VORLEN_KEY_F1 = 121,
  VORLEN_KEY_F2 = 122,
  VORLEN_KEY_F3 = 123,
  VORLEN_KEY_F4 = 124,
  VORLEN_KEY_F5 = 125,
  VORLEN_KEY_F6 = 126,
  VORLEN_KEY_F7 = 127,
  VORLEN_KEY_F8 = 128,
  VORLEN_KEY_F9 = 129,
  VORLEN_KEY_F10 = 130,
  VORLEN_KEY_F11 = 131,
  VORLEN_KEY_F12 = 132,
  VORLEN_KEY_F13 = 133,
  VORLEN_KEY_F14 = 134,
  VORLEN_KEY_F15 = 135,
  VORLEN_KEY_F16 = 136,
  VORLEN_KEY_F17 = 137,
  VORLEN_KEY_F18 = 138,
  VORLEN_KEY_F19 = 139,
  VORLEN_KEY_F20 = 140,
  VORLEN_KEY_F21 = 141,
  VORLEN_KEY_F22 = 142,
  VORLEN_KEY_F23 = 143,
  VORLEN_KEY_F24 = 144,
  VORLEN_KEY_F25 = 145,
  VORLEN_KEY_FN = 146,
  VORLEN_KEY_FN_LOCK = 147,
  VORLEN_KEY_PRINT_SCREEN = 148,
  VORLEN_KEY_SCROLL_LOCK = 149,
  VORLEN_KEY_PAUSE = 150,
  VORLEN_KEY_BROWSER_BACK = 151,
  VORLEN_KEY_BROWSER_FAVORITES = 152,
  VORLEN_KEY_BROWSER_FORWARD = 153,
  VORLEN_KEY_BROWSER_HOME = 154,
  VORLEN_KEY_BROWSER_REFRESH = 155,
  VORLEN_KEY_BROWSER_SEARCH = 156,
  VORLEN_KEY_BROWSER_STOP = 157,
  VORLEN_KEY_EJECT = 158,
  VORLEN_KEY_LAUNCH_APP1 = 159,
  VORLEN_KEY_LAUNCH_APP2 = 160,
  VORLEN_KEY_LAUNCH_MAIL = 161,
  VORLEN_KEY_MEDIA_PLAY_PAUSE = 162,
  VORLEN_KEY_MEDIA_SELECT = 163,
  VORLEN_KEY_MEDIA_STOP = 164,
  VORLEN_KEY_MEDIA_TRACK_NEXT = 165,
  VORLEN_KEY_MEDIA_TRACK_PREVIOUS = 166,
  VORLEN_KEY_POWER = 167,
  VORLEN_KEY_SLEEP = 168,
  VORLEN_KEY_AUDIO_VOLUME_DOWN = 169,
  VORLEN_KEY_AUDIO_VOLUME_MUTE = 170,
  VORLEN_KEY_AUDIO_VOLUME_UP = 171,
  VORLEN_KEY_WAKE_UP = 172,
  VORLEN_KEY_COPY = 173,
  VORLEN_KEY_CUT = 174,
  VORLEN_KEY_PASTE = 175,
  VORLEN_KEY_COUNT = 176
};

/* Key actions. */
#define VORLEN_KEY_ACTION_RELEASE 0
#define VORLEN_KEY_ACTION_PRESS 1
#define VORLEN_KEY_ACTION_REPEAT 2

/* Modifier bits of key and mouse events. The side bits are set for the
 * right-hand key; only the alt side is read. */
#define VORLEN_MODS_SHIFT 0x0001u
#define VORLEN_MODS_CTRL 0x0002u
#define VORLEN_MODS_ALT 0x0004u
#define VORLEN_MODS_SUPER 0x0008u
#define VORLEN_MODS_CAPS_LOCK 0x0010u
#define VORLEN_MODS_NUM_LOCK 0x0020u
#define VORLEN_MODS_SHIFT_SIDE 0x0040u
#define VORLEN_MODS_CTRL_SIDE 0x0080u
#define VORLEN_MODS_ALT_SIDE 0x0100u
#define VORLEN_MODS_SUPER_SIDE 0x0200u

/* Key encoder options (vorlen_key_encoder_setopt). Options 0-5 and 7 take a
 * pointer to one byte (option 5: kitty keyboard flags, low 5 bits kept);
 * option 6 takes a pointer to a 32-bit integer 0-3. */
#define VORLEN_KEY_ENCODER_OPT_CURSOR_KEY_APPLICATION 0
#define VORLEN_KEY_ENCODER_OPT_KEYPAD_KEY_APPLICATION 1
#define VORLEN_KEY_ENCODER_OPT_IGNORE_KEYPAD_WITH_NUMLOCK 2
#define VORLEN_KEY_ENCODER_OPT_ALT_ESC_PREFIX 3
#define VORLEN_KEY_ENCODER_OPT_MODIFY_OTHER_KEYS_STATE_2 4
#define VORLEN_KEY_ENCODER_OPT_KITTY_FLAGS 5
#define VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT 6
#define VORLEN_KEY_ENCODER_OPT_BACKARROW_KEY_MODE 7

/* Kitty keyboard flags. */
#define VORLEN_KITTY_KEY_DISAMBIGUATE 1u
#define VORLEN_KITTY_KEY_REPORT_EVENTS 2u
#define VORLEN_KITTY_KEY_REPORT_ALTERNATES 4u
#define VORLEN_KITTY_KEY_REPORT_ALL 8u
#define VORLEN_KITTY_KEY_REPORT_TEXT 16u

/* Values of option 6: which Alt/Option keys count as Alt. On Linux, set 1
 * after copying the options from a terminal so that Alt+a sends ESC a. */
#define VORLEN_OPTION_AS_ALT_NEVER 0
#define VORLEN_OPTION_AS_ALT_ALWAYS 1
#define VORLEN_OPTION_AS_ALT_LEFT 2
#define VORLEN_OPTION_AS_ALT_RIGHT 3

typedef struct VorlenKeyEvent VorlenKeyEvent;
typedef struct VorlenKeyEncoder VorlenKeyEncoder;

/* Events. The setters return VORLEN_INVALID_VALUE for a null event or an
 * out-of-range value and then change nothing. */
VorlenResult vorlen_key_event_new(const VorlenAllocator* allocator, VorlenKeyEvent** out);
void vorlen_key_event_free(VorlenKeyEvent* event);
VorlenResult vorlen_key_event_set_action(VorlenKeyEvent* event, int32_t action);
VorlenResult vorlen_key_event_set_key(VorlenKeyEvent* event, int32_t key);
VorlenResult vorlen_key_event_set_mods(VorlenKeyEvent* event, uint16_t mods);
VorlenResult vorlen_key_event_set_consumed_mods(VorlenKeyEvent* event, uint16_t mods);
/* The text is borrowed until the next encode returns; null means empty. */
VorlenResult vorlen_key_event_set_utf8(VorlenKeyEvent* event, const char* text, size_t len);
/* Keeps the low 21 bits; 0 means none. */
VorlenResult vorlen_key_event_set_unshifted_codepoint(VorlenKeyEvent* event, uint32_t codepoint);

/* Encoders. */
VorlenResult vorlen_key_encoder_new(const VorlenAllocator* allocator, VorlenKeyEncoder** out);
void vorlen_key_encoder_free(VorlenKeyEncoder* encoder);
/* VORLEN_INVALID_VALUE for a null encoder or value, an unknown option or an
 * out-of-range value; the option is then unchanged. */
VorlenResult vorlen_key_encoder_setopt(VorlenKeyEncoder* encoder, int32_t option,
                                       const void* value);
/* Copies options 0-5 and 7 from the terminal's current modes, modifyOtherKeys
 * state and kitty keyboard flags, and sets option 6 to 0. Nothing when either
 * is null. */
void vorlen_key_encoder_setopt_from_terminal(VorlenKeyEncoder* encoder,
                                             struct VorlenTerminalImpl* terminal);
/* Encodes into buf. On success *out_written is the byte count (0: nothing to
 * send). VORLEN_OUT_OF_SPACE when buf (null counts as 0 bytes) is too small:
 * *out_written is then the length needed. */
VorlenResult vorlen_key_encoder_encode(const VorlenKeyEncoder* encoder,
                                       const VorlenKeyEvent* event, uint8_t* buf,
                                       size_t buf_len, size_t* out_written);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_KEY_H */
