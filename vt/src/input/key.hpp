// Physical keys, modifier bits and the key event handed to the key encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlen::input::key {

// Numbered as in the C interface (0-175).
enum class Key : std::uint8_t {
  unidentified,
  backquote,
  backslash,
  bracket_left,
  bracket_right,
  comma,
  digit_0,
  digit_1,
  digit_2,
  digit_3,
  digit_4,
  digit_5,
  digit_6,
  digit_7,
  digit_8,
  digit_9,
  equal,
  intl_backslash,
  intl_ro,
  intl_yen,
  key_a,
  key_b,
  key_c,
  key_d,
  key_e,
  key_f,
  key_g,
  key_h,
  key_i,
  key_j,
  key_k,
  key_l,
  key_m,
  key_n,
  key_o,
  key_p,
  key_q,
  key_r,
  key_s,
  key_t,
  key_u,
  key_v,
  key_w,
  key_x,
  key_y,
  key_z,
  minus,
  period,
  quote,
  semicolon,
  slash,
  alt_left,
  alt_right,
  backspace,
  caps_lock,
  context_menu,
  control_left,
  control_right,
  enter,
  meta_left,
  meta_right,
  shift_left,
  shift_right,
  space,
  tab,
  convert,
  kana_mode,
  non_convert,
  delete_,
  end,
  help,
  home,
  insert,
  page_down,
  page_up,
  arrow_down,
  arrow_left,
  arrow_right,
  arrow_up,
  num_lock,
  numpad_0,
  numpad_1,
  numpad_2,
  numpad_3,
  numpad_4,
  numpad_5,
  numpad_6,
  numpad_7,
  numpad_8,
  numpad_9,
  numpad_add,
  numpad_backspace,
  numpad_clear,
  numpad_clear_entry,
  numpad_comma,
  numpad_decimal,
  numpad_divide,
  numpad_enter,
  numpad_equal,
  numpad_hash,
  numpad_memory_add,
  numpad_memory_clear,
  numpad_memory_recall,
  numpad_memory_store,
  numpad_multiply,
  numpad_paren_left,
  numpad_paren_right,
  numpad_subtract,
  numpad_separator,
  numpad_up,
  numpad_down,
  numpad_right,
  numpad_left,
  numpad_begin,
  numpad_home,
  numpad_end,
  numpad_insert,
  numpad_delete,
  numpad_page_up,
  numpad_page_down,
  escape,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  f13,
  f14,
  f15,
  f16,
  f17,
  f18,
  f19,
  f20,
  f21,
  f22,
  f23,
  f24,
  f25,
  fn,
  fn_lock,
  print_screen,
  scroll_lock,
  pause,
  browser_back,
  browser_favorites,
  browser_forward,
  browser_home,
  browser_refresh,
  browser_search,
  browser_stop,
  eject,
  launch_app1,
  launch_app2,
  launch_mail,
  media_play_pause,
  media_select,
  media_stop,
  media_track_next,
  media_track_previous,
  power,
  sleep,
  audio_volume_down,
  audio_volume_mute,
  audio_volume_up,
  wake_up,
  copy,
  cut,
  paste,
};

inline constexpr int key_count = 176;
static_assert(static_cast<int>(Key::paste) == key_count - 1);
static_assert(static_cast<int>(Key::escape) == 120 && static_cast<int>(Key::f25) == 145);

// The key's character on a US layout, if it has one.
std::optional<std::uint32_t> codepoint(Key key);

// Modifier bits (the "binding mods" are shift, ctrl, alt and super).
namespace mods {
inline constexpr std::uint16_t shift = 1u << 0;
inline constexpr std::uint16_t ctrl = 1u << 1;
inline constexpr std::uint16_t alt = 1u << 2;
inline constexpr std::uint16_t super = 1u << 3;
inline constexpr std::uint16_t caps_lock = 1u << 4;
inline constexpr std::uint16_t num_lock = 1u << 5;
inline constexpr std::uint16_t alt_side_right = 1u << 8;
inline constexpr std::uint16_t binding = shift | ctrl | alt | super;
}  // namespace mods

enum class Action : std::uint8_t { release = 0, press = 1, repeat = 2 };

struct KeyEvent {
  Action action = Action::press;
  Key key = Key::unidentified;
  std::string_view text;  // borrowed from the host
  std::uint32_t unshifted_codepoint = 0;
  std::uint16_t mods = 0;
  std::uint16_t consumed_mods = 0;
  bool composing = false;
};

}  // namespace vorlen::input::key
