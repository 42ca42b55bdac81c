#include "input/key_encode.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace vorlen::input::key_encode {
namespace {

using key::Action;
using key::Key;
using key::KeyEvent;
namespace mods = key::mods;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kHt = 0x09;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kDel = 0x7F;

int index(Key k) { return static_cast<int>(k); }
bool in_range(Key k, Key first, Key last) { return k >= first && k <= last; }

// Calls f for every code point of strict UTF-8; false when s is not valid.
template <class F>
bool each_codepoint(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    std::size_t n = 0;
    if (b0 < 0x80) {
      cp = b0;
      n = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1Fu;
      n = 2;
      min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0Fu;
      n = 3;
      min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      cp = b0 & 0x07u;
      n = 4;
      min = 0x10000;
    } else {
      return false;
    }
    if (n > s.size() - i) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<std::uint8_t>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    f(cp);
    i += n;
  }
  return true;
}

std::optional<std::uint32_t> single_codepoint(std::string_view s) {
  std::uint32_t first = 0;
  std::size_t count = 0;
  if (!each_codepoint(s, [&](std::uint32_t cp) {
        if (count++ == 0) first = cp;
      })) {
    return std::nullopt;
  }
  if (count != 1) return std::nullopt;
  return first;
}

bool is_control(std::uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

bool single_control(std::string_view s) {
  auto cp = single_codepoint(s);
  return cp && is_control(*cp);
}

bool all_printable(std::string_view s) {
  bool printable = true;
  if (!each_codepoint(s, [&](std::uint32_t cp) { printable = printable && !is_control(cp); })) {
    return false;
  }
  return printable;
}

// Whether the held alt counts as Alt under option-as-alt.
bool alt_counts(std::uint16_t m, OptionAsAlt option) {
  if ((m & mods::alt) == 0) return false;
  switch (option) {
    case OptionAsAlt::never: return false;
    case OptionAsAlt::always: return true;
    case OptionAsAlt::left: return (m & mods::alt_side_right) == 0;
    case OptionAsAlt::right: return (m & mods::alt_side_right) != 0;
  }
  return false;
}

// xterm's modifier parameter of the binding mods.
unsigned xterm_param(std::uint16_t m) {
  return 1u + ((m & mods::shift) ? 1u : 0u) + ((m & mods::alt) ? 2u : 0u) +
         ((m & mods::ctrl) ? 4u : 0u) + ((m & mods::super) ? 8u : 0u);
}

// ---------------------------------------------------------------- kitty

struct KittyEntry {
  std::uint32_t code;
  char final;
  bool modifier;
};

std::optional<KittyEntry> kitty_entry(Key k) {
  static constexpr std::array<std::uint32_t, 8> kF5toF12 = {15, 17, 18, 19, 20, 21, 23, 24};
  if (in_range(k, Key::f5, Key::f12)) return KittyEntry{kF5toF12[index(k) - index(Key::f5)], '~', false};
  if (in_range(k, Key::f13, Key::f25)) {
    return KittyEntry{57376u + static_cast<std::uint32_t>(index(k) - index(Key::f13)), 'u', false};
  }
  if (in_range(k, Key::numpad_0, Key::numpad_9)) {
    return KittyEntry{57399u + static_cast<std::uint32_t>(index(k) - index(Key::numpad_0)), 'u',
                      false};
  }
  switch (k) {
    case Key::escape: return KittyEntry{27, 'u', false};
    case Key::enter: return KittyEntry{13, 'u', false};
    case Key::tab: return KittyEntry{9, 'u', false};
    case Key::backspace: return KittyEntry{127, 'u', false};
    case Key::insert: return KittyEntry{2, '~', false};
    case Key::delete_: return KittyEntry{3, '~', false};
    case Key::arrow_left: return KittyEntry{1, 'D', false};
    case Key::arrow_right: return KittyEntry{1, 'C', false};
    case Key::arrow_up: return KittyEntry{1, 'A', false};
    case Key::arrow_down: return KittyEntry{1, 'B', false};
    case Key::page_up: return KittyEntry{5, '~', false};
    case Key::page_down: return KittyEntry{6, '~', false};
    case Key::home: return KittyEntry{1, 'H', false};
    case Key::end: return KittyEntry{1, 'F', false};
    case Key::caps_lock: return KittyEntry{57358, 'u', true};
    case Key::scroll_lock: return KittyEntry{57359, 'u', false};
    case Key::num_lock: return KittyEntry{57360, 'u', true};
    case Key::print_screen: return KittyEntry{57361, 'u', false};
    case Key::pause: return KittyEntry{57362, 'u', false};
    case Key::f1: return KittyEntry{1, 'P', false};
    case Key::f2: return KittyEntry{1, 'Q', false};
    case Key::f3: return KittyEntry{13, '~', false};
    case Key::f4: return KittyEntry{1, 'S', false};
    case Key::numpad_decimal: return KittyEntry{57409, 'u', false};
    case Key::numpad_divide: return KittyEntry{57410, 'u', false};
    case Key::numpad_multiply: return KittyEntry{57411, 'u', false};
    case Key::numpad_subtract: return KittyEntry{57412, 'u', false};
    case Key::numpad_add: return KittyEntry{57413, 'u', false};
    case Key::numpad_enter: return KittyEntry{57414, 'u', false};
    case Key::numpad_equal: return KittyEntry{57415, 'u', false};
    case Key::numpad_separator: return KittyEntry{57416, 'u', false};
    case Key::numpad_left: return KittyEntry{57417, 'u', false};
    case Key::numpad_right: return KittyEntry{57418, 'u', false};
    case Key::numpad_up: return KittyEntry{57419, 'u', false};
    case Key::numpad_down: return KittyEntry{57420, 'u', false};
    case Key::numpad_page_up: return KittyEntry{57421, 'u', false};
    case Key::numpad_page_down: return KittyEntry{57422, 'u', false};
    case Key::numpad_home: return KittyEntry{57423, 'u', false};
    case Key::numpad_end: return KittyEntry{57424, 'u', false};
    case Key::numpad_insert: return KittyEntry{57425, 'u', false};
    case Key::numpad_delete: return KittyEntry{57426, 'u', false};
    case Key::numpad_begin: return KittyEntry{57427, 'u', false};
    case Key::shift_left: return KittyEntry{57441, 'u', true};
    case Key::control_left: return KittyEntry{57442, 'u', true};
    case Key::alt_left: return KittyEntry{57443, 'u', true};
    case Key::meta_left: return KittyEntry{57444, 'u', true};
    case Key::shift_right: return KittyEntry{57447, 'u', true};
    case Key::control_right: return KittyEntry{57448, 'u', true};
    case Key::alt_right: return KittyEntry{57449, 'u', true};
    case Key::meta_right: return KittyEntry{57450, 'u', true};
    default: return std::nullopt;
  }
}

// The protocol's modifier value (shift 1, alt 2, ctrl 4, super 8, caps 64,
// num lock 128).
unsigned kitty_mods(std::uint16_t m) {
  return ((m & mods::shift) ? 1u : 0u) + ((m & mods::alt) ? 2u : 0u) +
         ((m & mods::ctrl) ? 4u : 0u) + ((m & mods::super) ? 8u : 0u) +
         ((m & mods::caps_lock) ? 64u : 0u) + ((m & mods::num_lock) ? 128u : 0u);
}

unsigned kitty_event_type(Action a) {
  switch (a) {
    case Action::press: return 1;
    case Action::repeat: return 2;
    case Action::release: return 3;
  }
  return 1;
}

}  // namespace

void kitty(ByteWriter& w, const KeyEvent& ev, const Options& opt) {
  const std::uint8_t flags = opt.kitty_flags;
  const bool report_events = (flags & kitty_flags::report_events) != 0;
  const bool report_alternates = (flags & kitty_flags::report_alternates) != 0;
  const bool report_all = (flags & kitty_flags::report_all) != 0;
  const bool report_text = (flags & kitty_flags::report_text) != 0;
  const bool release = ev.action == Action::release;
  const std::string_view text = ev.text;

  if (release) {
    if (!report_events) return;
    if (!report_all && (ev.key == Key::enter || ev.key == Key::tab || ev.key == Key::backspace)) {
      return;
    }
  }

  std::optional<KittyEntry> entry = kitty_entry(ev.key);
  if (!entry && ev.unshifted_codepoint != 0) entry = KittyEntry{ev.unshifted_codepoint, 'u', false};
  const bool modifier_key = entry && entry->modifier;

  if (ev.composing) {
    if (!modifier_key) return;
  } else {
    if (!text.empty()) {
      const bool control = single_control(text);
      if (ev.key == Key::backspace && !control) return;
      if (ev.key == Key::enter && !control) {
        w.put(text);
        return;
      }
    }
    if (!report_all) {
      std::uint16_t left = ev.mods & mods::binding;
      if (!text.empty()) left = static_cast<std::uint16_t>(left & ~ev.consumed_mods);
      if (left == 0) {
        switch (ev.key) {
          case Key::backspace: w.put(kDel); return;
          case Key::tab: w.put(kHt); return;
          case Key::enter: w.put(kCr); return;
          default: break;
        }
        if (!release && !text.empty() && all_printable(text)) {
          w.put(text);
          return;
        }
      }
    }
    if (!entry) {
      if (!release && !text.empty()) w.put(text);
      return;
    }
  }
  if (modifier_key && !report_all) return;

  const unsigned mod_value = kitty_mods(ev.mods);
  const unsigned type = report_events ? kitty_event_type(ev.action) : 0;

  if (entry->final != 'u' && entry->final != '~') {
    w.put(kEsc);
    w.put('[');
    if (report_events) {
      w.put("1;");
      w.put_decimal(mod_value + 1);
      w.put(':');
      w.put_decimal(type);
    } else if (mod_value != 0) {
      w.put("1;");
      w.put_decimal(mod_value + 1);
    }
    w.put(static_cast<std::uint8_t>(entry->final));
    return;
  }

  std::optional<std::uint32_t> shifted;
  std::optional<std::uint32_t> base;
  if (report_alternates && !is_control(entry->code)) {
    std::uint32_t first = 0;
    std::size_t count = 0;
    const bool valid = each_codepoint(text, [&](std::uint32_t cp) {
      if (count++ == 0) first = cp;
    });
    if (valid) {
      if ((ev.mods & mods::shift) && count > 0 && first != entry->code) shifted = first;
      const auto key_cp = key::codepoint(ev.key);
      if (key_cp && *key_cp != entry->code && count < 2 && !(count == 1 && first == *key_cp)) {
        base = *key_cp;
      }
    }
  }

  std::string_view associated;
  if (report_text && !release && (ev.mods & (mods::ctrl | mods::super)) == 0 &&
      !alt_counts(ev.mods, opt.option_as_alt)) {
    associated = text;
  }

  w.put(kEsc);
  w.put('[');
  w.put_decimal(entry->code);
  if (shifted) {
    w.put(':');
    w.put_decimal(*shifted);
    if (base) {
      w.put(':');
      w.put_decimal(*base);
    }
  } else if (base) {
    w.put("::");
    w.put_decimal(*base);
  }
  bool wrote_mods = false;
  if (type == 2 || type == 3) {
    w.put(';');
    w.put_decimal(mod_value + 1);
    w.put(':');
    w.put_decimal(type);
    wrote_mods = true;
  } else if (mod_value != 0) {
    w.put(';');
    w.put_decimal(mod_value + 1);
    wrote_mods = true;
  }
  if (!associated.empty()) {
    bool any_printable = false;
    const bool valid = each_codepoint(associated, [&](std::uint32_t cp) {
      any_printable = any_printable || !is_control(cp);
    });
    if (valid && any_printable) {
      w.put(wrote_mods ? ";" : ";;");
      bool first = true;
      each_codepoint(associated, [&](std::uint32_t cp) {
        if (is_control(cp)) return;
        if (!first) w.put(':');
        first = false;
        w.put_decimal(cp);
      });
    }
  }
  w.put(static_cast<std::uint8_t>(entry->final));
}

// --------------------------------------------------------------- legacy

namespace {

void put_csi_param_final(ByteWriter& w, unsigned n, unsigned m, char final) {
  w.put(kEsc);
  w.put('[');
  w.put_decimal(n);
  w.put(';');
  w.put_decimal(m);
  w.put(static_cast<std::uint8_t>(final));
}

// ESC [ 27 ; m ; c ~
void put_modify_other(ByteWriter& w, unsigned m, std::uint32_t c) {
  w.put(kEsc);
  w.put("[27;");
  w.put_decimal(m);
  w.put(';');
  w.put_decimal(c);
  w.put('~');
}

std::optional<char> cursor_letter(Key k) {
  switch (k) {
    case Key::arrow_up:
    case Key::numpad_up: return 'A';
    case Key::arrow_down:
    case Key::numpad_down: return 'B';
    case Key::arrow_right:
    case Key::numpad_right: return 'C';
    case Key::arrow_left:
    case Key::numpad_left: return 'D';
    case Key::home:
    case Key::numpad_home: return 'H';
    case Key::end:
    case Key::numpad_end: return 'F';
    case Key::numpad_begin: return 'E';
    default: return std::nullopt;
  }
}

std::optional<unsigned> tilde_number(Key k) {
  static constexpr std::array<unsigned, 8> kF5toF12 = {15, 17, 18, 19, 20, 21, 23, 24};
  static constexpr std::array<unsigned, 13> kF13toF25 = {25, 26, 28, 29, 31, 32, 33,
                                                         34, 42, 43, 44, 45, 46};
  if (in_range(k, Key::f5, Key::f12)) return kF5toF12[static_cast<std::size_t>(index(k) - index(Key::f5))];
  if (in_range(k, Key::f13, Key::f25)) {
    return kF13toF25[static_cast<std::size_t>(index(k) - index(Key::f13))];
  }
  switch (k) {
    case Key::insert:
    case Key::numpad_insert: return 2;
    case Key::delete_:
    case Key::numpad_delete: return 3;
    case Key::page_up:
    case Key::numpad_page_up: return 5;
    case Key::page_down:
    case Key::numpad_page_down: return 6;
    case Key::help: return 28;
    case Key::context_menu: return 29;
    default: return std::nullopt;
  }
}

struct KeypadKey {
  char normal;       // sent by the normal keypad
  char application;  // letter after ESC O in application keypad mode
};

std::optional<KeypadKey> keypad_key(Key k) {
  if (in_range(k, Key::numpad_0, Key::numpad_9)) {
    const int i = index(k) - index(Key::numpad_0);
    return KeypadKey{static_cast<char>('0' + i), static_cast<char>('p' + i)};
  }
  switch (k) {
    case Key::numpad_add: return KeypadKey{'+', 'k'};
    case Key::numpad_decimal: return KeypadKey{'.', 'n'};
    case Key::numpad_divide: return KeypadKey{'/', 'o'};
    case Key::numpad_enter: return KeypadKey{'\r', 'M'};
    case Key::numpad_multiply: return KeypadKey{'*', 'j'};
    case Key::numpad_subtract: return KeypadKey{'-', 'm'};
    default: return std::nullopt;
  }
}

// The function-key table. False when the key has no row.
bool function_key(ByteWriter& w, const KeyEvent& ev, const Options& opt) {
  const std::uint16_t binding = ev.mods & mods::binding;
  const unsigned m = xterm_param(binding);
  const bool mok = opt.modify_other_keys_state_2;

  if (auto letter = cursor_letter(ev.key)) {
    w.put(kEsc);
    if (binding == 0) {
      w.put(opt.cursor_key_application ? 'O' : '[');
    } else {
      w.put("[1;");
      w.put_decimal(m);
    }
    w.put(static_cast<std::uint8_t>(*letter));
    return true;
  }
  if (auto n = tilde_number(ev.key)) {
    w.put(kEsc);
    w.put('[');
    w.put_decimal(*n);
    if (binding != 0) {
      w.put(';');
      w.put_decimal(m);
    }
    w.put('~');
    return true;
  }
  if (in_range(ev.key, Key::f1, Key::f4)) {
    static constexpr std::array<char, 4> kLetters = {'P', 'Q', 'R', 'S'};
    const char letter = kLetters[static_cast<std::size_t>(index(ev.key) - index(Key::f1))];
    if (binding == 0) {
      w.put(kEsc);
      w.put('O');
      w.put(static_cast<std::uint8_t>(letter));
    } else if (ev.key == Key::f3) {
      put_csi_param_final(w, 13, m, '~');
    } else {
      put_csi_param_final(w, 1, m, letter);
    }
    return true;
  }
  if (auto pad = keypad_key(ev.key)) {
    const bool application = opt.keypad_key_application && !opt.ignore_keypad_with_numlock;
    if (!application) {
      w.put(static_cast<std::uint8_t>(pad->normal));
    } else {
      w.put(kEsc);
      w.put('O');
      if (binding != 0) w.put_decimal(m);
      w.put(static_cast<std::uint8_t>(pad->application));
    }
    return true;
  }

  switch (ev.key) {
    case Key::enter:
    case Key::tab:
    case Key::escape: {
      const std::uint8_t plain = ev.key == Key::enter ? kCr : ev.key == Key::tab ? kHt : kEsc;
      if (binding == 0) {
        w.put(plain);
      } else if (binding == mods::shift && ev.key == Key::tab && !mok) {
        w.put(kEsc);
        w.put("[Z");
      } else if (binding == mods::alt && !mok) {
        w.put(kEsc);
        w.put(plain);
      } else {
        put_modify_other(w, m, plain);
      }
      return true;
    }
    case Key::backspace: {
      const bool bkm = opt.backarrow_key_mode;
      if (binding == 0) {
        w.put(bkm ? kBs : kDel);
      } else if (binding == mods::ctrl) {
        w.put(bkm ? kDel : kBs);
      } else if (!mok) {
        if (binding & mods::alt) w.put(kEsc);
        w.put((binding & mods::ctrl) ? kBs : kDel);
      } else {
        put_modify_other(w, m, kDel);
      }
      return true;
    }
    default: return false;
  }
}

// Control table: the byte Ctrl+ch sends.
std::optional<std::uint8_t> control_byte(std::uint32_t ch) {
  if (ch >= 'a' && ch <= 'z') {
    if (ch == 'i' || ch == 'm') return std::nullopt;
    return static_cast<std::uint8_t>(ch - 'a' + 1);
  }
  switch (ch) {
    case ' ':
    case '@':
    case '2': return 0x00;
    case '3': return kEsc;
    case '4':
    case '\\': return 0x1C;
    case '5':
    case ']': return 0x1D;
    case '6':
    case '^':
    case '~': return 0x1E;
    case '7':
    case '/':
    case '_': return 0x1F;
    case '8':
    case '?': return kDel;
    case '0': return '0';
    case '1': return '1';
    case '9': return '9';
    default: return std::nullopt;
  }
}

// Alt as an ESC prefix; true when it sent something.
bool alt_prefix(ByteWriter& w, const KeyEvent& ev, const Options& opt) {
  if ((ev.mods & mods::alt) == 0 || (ev.consumed_mods & mods::alt) != 0) return false;
  if (!opt.alt_esc_prefix || !alt_counts(ev.mods, opt.option_as_alt)) return false;
  if (ev.text.size() == 1) {
    w.put(kEsc);
    w.put(static_cast<std::uint8_t>(ev.text[0]));
    return true;
  }
  if (ev.unshifted_codepoint != 0) {
    const std::uint32_t cp = ev.unshifted_codepoint;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    w.put(kEsc);
    w.put_utf8(cp);
    return true;
  }
  if (!ev.text.empty()) {
    w.put(kEsc);
    w.put(ev.text);
    return true;
  }
  return false;
}

}  // namespace

void legacy(ByteWriter& w, const KeyEvent& ev, const Options& opt) {
  if (ev.action == Action::release || ev.composing) return;
  const std::string_view text = ev.text;
  const std::uint16_t binding = ev.mods & mods::binding;

  // Function keys. Escape and Enter with ordinary text, and Backspace with
  // any text that is not a control character, do not use the table.
  bool use_table = true;
  if (!text.empty() && !single_control(text)) {
    if (ev.key == Key::backspace) return;
    if (ev.key == Key::escape || ev.key == Key::enter) use_table = false;
  }
  if (use_table && function_key(w, ev, opt)) return;

  // modifyOtherKeys level 2.
  if (opt.modify_other_keys_state_2) {
    if (auto c = single_codepoint(text)) {
      std::uint16_t m = binding;
      if (!alt_counts(ev.mods, opt.option_as_alt)) m = static_cast<std::uint16_t>(m & ~mods::alt);
      if (m != 0 && ((*c >= 0x40 && *c <= 0x7F) || *c == ' ' || (m & ~mods::shift) != 0)) {
        put_modify_other(w, xterm_param(m), *c);
        return;
      }
    }
  }

  // Control characters.
  if (ev.mods & mods::ctrl) {
    const bool shift = (ev.mods & mods::shift) != 0;
    const bool super = (ev.mods & mods::super) != 0;
    std::optional<std::uint32_t> ch;
    if (text.size() == 1) {
      ch = static_cast<std::uint8_t>(text[0]);
    } else if (auto cp = key::codepoint(ev.key); cp && *cp < 0x100 && !shift && !super) {
      ch = *cp;
    }
    if (ch && !super && (!shift || *ch < '@' || *ch > 'Z')) {
      std::uint32_t look = *ch;
      if (look >= 'A' && look <= 'Z' && ev.unshifted_codepoint >= 1 && ev.unshifted_codepoint <= 255) {
        look = ev.unshifted_codepoint;
      }
      if (auto byte = control_byte(look)) {
        if ((ev.mods & mods::alt) && !(ev.consumed_mods & mods::alt)) w.put(kEsc);
        w.put(*byte);
        return;
      }
    }
    // No control character: the CSI u form keeps Ctrl+I, Ctrl+M and Ctrl+[
    // apart from Tab, Enter and Escape.
    if (text.empty()) {
      alt_prefix(w, ev, opt);
      return;
    }
    if (auto c = single_codepoint(text)) {
      std::uint32_t cp = *c;
      if (shift && cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
      unsigned param = 1 + 4;
      if (shift && cp == ev.unshifted_codepoint) param += 1;
      if (ev.mods & mods::alt) param += 2;
      w.put(kEsc);
      w.put('[');
      w.put_decimal(cp);
      w.put(';');
      w.put_decimal(param);
      w.put('u');
      return;
    }
  }

  if (alt_prefix(w, ev, opt)) return;
  if ((ev.mods & mods::super) == 0) w.put(text);
}

void encode(ByteWriter& w, const KeyEvent& ev, const Options& opt) {
  if ((opt.kitty_flags & kitty_flags::mask) != 0) {
    kitty(w, ev, opt);
  } else {
    legacy(w, ev, opt);
  }
}

}  // namespace vorlen::input::key_encode
