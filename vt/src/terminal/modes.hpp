// The terminal's ANSI and DEC private modes: the table of the 43 known modes,
// their packed bit set and the current / saved / default state with its
// DECRQM report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace vorlen::terminal::modes {

// A mode's 16-bit tag: the mode number in the low 15 bits, bit 15 set for an
// ANSI mode and clear for a DEC private mode.
inline constexpr std::uint16_t kAnsiBit = 0x8000;

enum class Mode : std::uint16_t {
  // ANSI modes
  disable_keyboard = kAnsiBit | 2,     // KAM
  insert = kAnsiBit | 4,               // IRM
  send_receive = kAnsiBit | 12,        // SRM (local echo off)
  linefeed = kAnsiBit | 20,            // LNM
  // DEC private modes
  cursor_keys = 1,                     // DECCKM
  column_132 = 3,                      // DECCOLM
  slow_scroll = 4,                     // DECSCLM
  reverse_colors = 5,                  // DECSCNM
  origin = 6,                          // DECOM
  wraparound = 7,                      // DECAWM
  autorepeat = 8,                      // DECARM
  mouse_event_x10 = 9,
  cursor_blinking = 12,
  cursor_visible = 25,                 // DECTCEM
  enable_mode_3 = 40,                  // allow 80/132 column switching
  reverse_wrap = 45,
  alt_screen_legacy = 47,
  keypad_keys = 66,                    // DECNKM
  backarrow_sends_backspace = 67,      // DECBKM
  enable_left_and_right_margin = 69,   // DECLRMM
  mouse_event_normal = 1000,
  mouse_event_button = 1002,
  mouse_event_any = 1003,
  focus_event = 1004,
  mouse_format_utf8 = 1005,
  mouse_format_sgr = 1006,
  mouse_alternate_scroll = 1007,
  mouse_format_urxvt = 1015,
  mouse_format_sgr_pixels = 1016,
  special_modifiers = 1035,            // special modifiers for Alt and NumLock
  meta_sends_escape = 1036,
  alt_sends_escape = 1039,
  reverse_wrap_extended = 1045,
  alt_screen = 1047,                   // erased on leave
  save_cursor = 1048,
  alt_screen_save_cursor_clear_enter = 1049,
  bracketed_paste = 2004,
  synchronized_output = 2026,
  grapheme_cluster = 2027,
  report_color_scheme = 2031,
  report_visibility = 2033,
  in_band_size_reports = 2048,
  kitty_clipboard = 5522,
};

inline constexpr std::size_t kModeCount = 43;

constexpr std::uint16_t tag(Mode m) { return static_cast<std::uint16_t>(m); }
constexpr std::uint16_t number(Mode m) { return tag(m) & 0x7FFF; }
constexpr bool is_ansi(Mode m) { return (tag(m) & kAnsiBit) != 0; }

struct ModeEntry {
  Mode mode;
  std::string_view name;
  bool default_value;  // built-in default
};

// In bit order: the ANSI modes by number, then the DEC modes by number.
inline constexpr std::array<ModeEntry, kModeCount> kModeTable = {{
    {Mode::disable_keyboard, "disable_keyboard", false},
    {Mode::insert, "insert", false},
    {Mode::send_receive, "send_receive", true},
    {Mode::linefeed, "linefeed", false},
    {Mode::cursor_keys, "cursor_keys", false},
    {Mode::column_132, "column_132", false},
    {Mode::slow_scroll, "slow_scroll", false},
    {Mode::reverse_colors, "reverse_colors", false},
    {Mode::origin, "origin", false},
    {Mode::wraparound, "wraparound", true},
    {Mode::autorepeat, "autorepeat", false},
    {Mode::mouse_event_x10, "mouse_event_x10", false},
    {Mode::cursor_blinking, "cursor_blinking", false},
    {Mode::cursor_visible, "cursor_visible", true},
    {Mode::enable_mode_3, "enable_mode_3", false},
    {Mode::reverse_wrap, "reverse_wrap", false},
    {Mode::alt_screen_legacy, "alt_screen_legacy", false},
    {Mode::keypad_keys, "keypad_keys", false},
    {Mode::backarrow_sends_backspace, "backarrow_sends_backspace", false},
    {Mode::enable_left_and_right_margin, "enable_left_and_right_margin", false},
    {Mode::mouse_event_normal, "mouse_event_normal", false},
    {Mode::mouse_event_button, "mouse_event_button", false},
    {Mode::mouse_event_any, "mouse_event_any", false},
    {Mode::focus_event, "focus_event", false},
    {Mode::mouse_format_utf8, "mouse_format_utf8", false},
    {Mode::mouse_format_sgr, "mouse_format_sgr", false},
    {Mode::mouse_alternate_scroll, "mouse_alternate_scroll", true},
    {Mode::mouse_format_urxvt, "mouse_format_urxvt", false},
    {Mode::mouse_format_sgr_pixels, "mouse_format_sgr_pixels", false},
    {Mode::special_modifiers, "special_modifiers", true},
    {Mode::meta_sends_escape, "meta_sends_escape", true},
    {Mode::alt_sends_escape, "alt_sends_escape", false},
    {Mode::reverse_wrap_extended, "reverse_wrap_extended", false},
    {Mode::alt_screen, "alt_screen", false},
    {Mode::save_cursor, "save_cursor", false},
    {Mode::alt_screen_save_cursor_clear_enter, "alt_screen_save_cursor_clear_enter", false},
    {Mode::bracketed_paste, "bracketed_paste", false},
    {Mode::synchronized_output, "synchronized_output", false},
    {Mode::grapheme_cluster, "grapheme_cluster", false},
    {Mode::report_color_scheme, "report_color_scheme", false},
    {Mode::report_visibility, "report_visibility", false},
    {Mode::in_band_size_reports, "in_band_size_reports", false},
    {Mode::kitty_clipboard, "kitty_clipboard", false},
}};

namespace detail {

// Modes are found by a multiplicative hash of their tag into 256 slots; the
// multiplier separates all 43 tags (checked below). A lookup is a multiply,
// a shift and one table read, which the compiler folds away for a constant
// mode.
constexpr unsigned mode_slot(std::uint16_t t, std::uint32_t mul) {
  return static_cast<std::uint32_t>(t * mul) >> 24;
}

inline constexpr std::uint32_t kModeMultiplier = 0x9E379B23u;

static_assert([] {
  std::array<bool, 256> used{};
  for (const auto& e : kModeTable) {
    const unsigned slot = mode_slot(tag(e.mode), kModeMultiplier);
    if (used[slot]) return false;
    used[slot] = true;
  }
  return true;
}(), "two modes share a slot: choose another multiplier");

// Slot -> bit position, kModeCount for an empty slot.
inline constexpr std::array<std::uint8_t, 256> kModeSlots = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(static_cast<std::uint8_t>(kModeCount));
  for (unsigned i = 0; i < kModeCount; ++i) t[mode_slot(tag(kModeTable[i].mode), kModeMultiplier)] = static_cast<std::uint8_t>(i);
  return t;
}();

}  // namespace detail

// Bit position of a mode in the packed set; kModeCount for a value that is
// not a declared mode.
constexpr unsigned bit_of(Mode m) {
  const unsigned i = detail::kModeSlots[detail::mode_slot(tag(m), detail::kModeMultiplier)];
  return i < kModeCount && kModeTable[i].mode == m ? i : kModeCount;
}

static_assert([] {
  for (unsigned i = 0; i < kModeCount; ++i)
    if (bit_of(kModeTable[i].mode) != i) return false;
  return bit_of(static_cast<Mode>(9999)) == kModeCount;
}());

// Bit positions read by printing, editing and the terminal object.
namespace bit {
inline constexpr unsigned insert = bit_of(Mode::insert);                            // 1
inline constexpr unsigned origin = bit_of(Mode::origin);                            // 8
inline constexpr unsigned wraparound = bit_of(Mode::wraparound);                    // 9
inline constexpr unsigned cursor_blinking = bit_of(Mode::cursor_blinking);          // 12
inline constexpr unsigned cursor_visible = bit_of(Mode::cursor_visible);            // 13
inline constexpr unsigned reverse_wrap = bit_of(Mode::reverse_wrap);                // 15
inline constexpr unsigned reverse_wrap_extended = bit_of(Mode::reverse_wrap_extended);  // 32
inline constexpr unsigned synchronized_output = bit_of(Mode::synchronized_output);  // 37
inline constexpr unsigned grapheme_cluster = bit_of(Mode::grapheme_cluster);        // 38
}  // namespace bit

// The mode with the given number and kind, if it is one of the 43.
std::optional<Mode> mode_from_int(std::uint16_t value, bool ansi);

// One bit per mode in table order; bits 43 and above are always zero.
struct ModePacked {
  std::uint64_t bits = 0;

  static constexpr std::uint64_t kUsedMask = (std::uint64_t{1} << kModeCount) - 1;

  constexpr bool get(Mode m) const { return ((bits >> bit_of(m)) & 1) != 0; }
  constexpr void set(Mode m, bool value) {
    const std::uint64_t b = std::uint64_t{1} << bit_of(m);
    bits = value ? (bits | b) : (bits & ~b);
  }
  friend constexpr bool operator==(ModePacked, ModePacked) = default;
};

constexpr bool get_packed(ModePacked set, Mode m) { return set.get(m); }
constexpr void set_packed(ModePacked& set, Mode m, bool value) { set.set(m, value); }

// The built-in defaults: ANSI 12, DEC 7, 25, 1007, 1035 and 1036 set.
constexpr ModePacked builtin_defaults() {
  ModePacked p;
  for (const auto& e : kModeTable) p.set(e.mode, e.default_value);
  return p;
}

// DECRQM states.
enum class ReportState : std::uint8_t {
  not_recognized = 0,
  set = 1,
  reset = 2,
  permanently_set = 3,
  permanently_reset = 4,
};

// Unrecognised modes the standard library answers as permanently reset; the
// core's copy of the library answers them as not recognised.
enum class ReportFlavor : std::uint8_t { standard, core };

struct Report {
  std::uint16_t value = 0;
  bool ansi = false;
  ReportState state = ReportState::not_recognized;

  // The longest reply: ESC [ ? 32767 ; 4 $ y.
  static constexpr std::size_t kMaxEncodedSize = 13;
  enum class EncodeError : std::uint8_t { NoSpaceLeft };

  // ESC "[", "?" for a DEC mode, the number, ";", the state, "$y". Returns the
  // number of bytes written.
  std::expected<std::size_t, EncodeError> encode(std::span<char> out) const;

  friend bool operator==(const Report&, const Report&) = default;
};

// State of an unrecognised (value, ansi) request.
ReportState unknown_mode_state(std::uint16_t value, bool ansi, ReportFlavor flavor);

// Current, saved (XTSAVE / XTRESTORE) and default mode sets.
struct ModeState {
  ModePacked values = builtin_defaults();
  ModePacked saved = builtin_defaults();
  ModePacked default_ = builtin_defaults();

  // Creation: current = defaults with the cursor-blinking bit from the option
  // (absent counts as on), saved = the built-in set, default = defaults.
  static ModeState init(ModePacked default_modes, std::optional<bool> cursor_blink);

  bool get(Mode m) const { return values.get(m); }
  void set(Mode m, bool value) { values.set(m, value); }
  // XTSAVE: the saved bit takes the current one.
  void save(Mode m) { saved.set(m, values.get(m)); }
  // The value XTRESTORE applies (the handler runs the mode's side effects).
  bool saved_value(Mode m) const { return saved.get(m); }
  // Stores the saved bit as current, without side effects.
  void restore(Mode m) { values.set(m, saved.get(m)); }
  // Full reset: current = default, saved = the built-in set. The terminal
  // then sets the cursor-blinking bit from its default blink option.
  void reset();

  // DECRQM. A known mode reports set or reset; DEC 5522 reports not
  // recognised unless the host can read the clipboard.
  Report get_report(std::uint16_t value, bool ansi, bool clipboard_read = false,
                    ReportFlavor flavor = ReportFlavor::standard) const;
};

}  // namespace vorlen::terminal::modes
