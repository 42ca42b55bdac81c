// The write loop: turns a program's output into handler calls. Text is
// decoded in bulk and printed in runs; every other byte goes through the
// parser, whose actions are decoded here into the handler's semantic actions
// (cursor moves, erasing, modes, reports ...). The stream knows nothing of the
// terminal: the handler applies the actions.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lib/log.hpp"
#include "terminal/charsets.hpp"
#include "terminal/modes.hpp"
#include "terminal/mouse.hpp"
#include "terminal/osc/osc.hpp"
#include "terminal/parser.hpp"
#include "terminal/sgr.hpp"
#include "terminal/stream_continuation.hpp"
#include "terminal/utf8_decoder.hpp"
#include "vorlen/simd.h"

namespace vorlen::terminal {

using Parser = BasicParser<osc::Parser>;

}  // namespace vorlen::terminal

namespace vorlen::terminal::stream {

// --- Once-only messages ----------------------------------------------------
// One process-wide table of 16 keys shared by every terminal and every
// once-only message: a key logged once silences every later message with the
// same key, and once all slots are taken nothing new is logged.

inline constexpr std::size_t kOnceSlots = 16;

// True when this call claimed the key (the message is to be written).
bool claim_once(std::uint16_t key);
// Empties the table. For tests only: the table is never cleared otherwise.
void reset_once_for_test();

template <class... Args>
void log_unsupported_once(std::uint16_t key, lib::log::Level level, std::string_view scope,
                          fmt::format_string<Args...> f, Args&&... args) {
  if (claim_once(key)) lib::log::write(level, scope, f, std::forward<Args>(args)...);
}

// Valid UTF-8 (no surrogates, overlongs or truncated characters).
bool is_valid_utf8(std::string_view text);

// --- Action arguments ------------------------------------------------------

enum class EraseDisplay : std::uint8_t {
  below = 0,
  above = 1,
  complete = 2,
  scrollback = 3,
  scroll_complete = 22,
};
enum class EraseLine : std::uint8_t { right = 0, left = 1, complete = 2 };
enum class TabClear : std::uint8_t { current, all };
enum class DeviceAttributeReq : std::uint8_t { primary, secondary, tertiary };
enum class DeviceStatusReq : std::uint8_t {
  operating_status,     // CSI 5 n
  cursor_position,      // CSI 6 n
  cursor_position_ext,  // CSI ? 6 n
  color_scheme,         // CSI ? 996 n
  visibility,           // CSI ? 998 n
};
// Cursor protection: off clears the cursor's protected attribute (the
// screen's protection mode stays); iso and dec set it and the mode.
enum class ProtectedMode : std::uint8_t { off, iso, dec };
// DECSCUSR 0-6: 0 restores the configured default.
enum class CursorStyleReq : std::uint8_t {
  default_ = 0,
  blinking_block = 1,
  steady_block = 2,
  blinking_underline = 3,
  steady_underline = 4,
  blinking_bar = 5,
  steady_bar = 6,
};
// CSI 14/16/18/19/21 t.
enum class SizeReport : std::uint8_t { text_area_pixels, cell_pixels, text_area_cells, screen_cells, title };
enum class KittyKeyboardSetMode : std::uint8_t { set = 1, or_ = 2, not_ = 3 };
enum class StatusDisplay : std::uint8_t { main = 0, status_line = 1 };

// DECRQCRA: the page parameter is not used.
struct ChecksumRect {
  std::uint16_t id = 0;
  std::uint16_t top = 0;
  std::uint16_t left = 0;
  std::uint16_t bottom = 0;
  std::uint16_t right = 0;
  friend bool operator==(const ChecksumRect&, const ChecksumRect&) = default;
};

// Which answers the dispatcher gives where the core program's library
// differs from the app's: there CSI ? 6 n is not a request and CSI g
// without a parameter is rejected. The core's terminal instantiates its
// stream with `core`.
enum class Answers : std::uint8_t { app, core };

// --- Handler -----------------------------------------------------------------
// The stream calls these members of its handler (NullHandler below lists them
// all with their arguments). An action that can fail returns a value with
// has_value() and error() (std::expected<void, E>, E a named library error);
// the stream then sets its action-error flag and logs the failure under the
// action's name. Every other action returns void.
//
//   Text:      print(cp), print_slice(span<const uint32_t>), print_repeat(n)
//   C0 / ESC:  bell, backspace, horizontal_tab(n), horizontal_tab_back(n),
//              linefeed, carriage_return, enquiry, invoke_charset(bank, slot,
//              single), configure_charset(slot, charset), index, next_line,
//              reverse_index, tab_set, tab_clear(which), tab_reset,
//              save_cursor, restore_cursor, decaln, full_reset
//   Cursor:    cursor_up(n), cursor_down(n), cursor_left(n), cursor_right(n),
//              cursor_col_absolute(n), cursor_col_relative(n),
//              cursor_row_absolute(n), cursor_row_relative(n),
//              cursor_pos(row, col), cursor_style(req)
//   Editing:   insert_blanks(n), insert_lines(n), delete_lines(n),
//              delete_chars(n), erase_chars(n), erase_display(mode, protected),
//              erase_line(mode, protected), scroll_up(n), scroll_down(n)
//   Margins:   top_and_bottom_margin(top, bottom), left_and_right_margin(l, r),
//              left_and_right_margin_ambiguous
//   Modes:     set_mode(m), reset_mode(m), save_mode(m), restore_mode(m),
//              request_mode(m), request_mode_unknown(value, ansi)
//   Style:     set_attribute(attr), protected_mode(mode),
//              set_attributes(params, sep) where the handler has it (a whole
//              SGR list in one call, in place of set_attribute per attribute),
//              modify_key_format(level2_on), mouse_shift_capture(on)
//   Reports:   device_attributes(req), device_status(req), xtversion,
//              size_report(kind), resize_window(rows, cols),
//              checksum_extension(value), checksum_rect(rect),
//              kitty_keyboard_query, kitty_keyboard_push(flags),
//              kitty_keyboard_pop(n), kitty_keyboard_set(mode, flags),
//              active_status_display(which), soft_reset
//   DCS / APC: dcs_hook(rec), dcs_put(byte), dcs_unhook, apc_start,
//              apc_put(byte), consume_apc_string(bytes) (a run without CAN,
//              SUB, ESC or bytes >= 0x80, for the APC handler in bulk),
//              apc_end(ended_normally)
//   OSC:       window_title(title), report_pwd(text), mouse_shape(shape),
//              semantic_prompt(cmd), clipboard_operation(cmd),
//              color_operation(cmd), kitty_color(cmd),
//              desktop_notification(cmd), start_hyperlink(cmd),
//              end_hyperlink, progress_report(cmd), kitty_clipboard(cmd),
//              kitty_dnd(cmd), program_status(cmd), unknown_sequence(cmd)
struct NullHandler {
  void print(std::uint32_t) {}
  void print_slice(std::span<const std::uint32_t>) {}
  void print_repeat(std::uint16_t) {}
  void bell() {}
  void backspace() {}
  void horizontal_tab(std::uint16_t) {}
  void horizontal_tab_back(std::uint16_t) {}
  void linefeed() {}
  void carriage_return() {}
  void enquiry() {}
  void invoke_charset(charsets::ActiveSlot, charsets::Slot, bool) {}
  void configure_charset(charsets::Slot, charsets::Charset) {}
  void index() {}
  void next_line() {}
  void reverse_index() {}
  void tab_set() {}
  void tab_clear(TabClear) {}
  void tab_reset() {}
  void save_cursor() {}
  void restore_cursor() {}
  void decaln() {}
  void full_reset() {}
  void cursor_up(std::uint16_t) {}
  void cursor_down(std::uint16_t) {}
  void cursor_left(std::uint16_t) {}
  void cursor_right(std::uint16_t) {}
  void cursor_col_absolute(std::uint16_t) {}
  void cursor_col_relative(std::uint16_t) {}
  void cursor_row_absolute(std::uint16_t) {}
  void cursor_row_relative(std::uint16_t) {}
  void cursor_pos(std::uint16_t, std::uint16_t) {}
  void cursor_style(CursorStyleReq) {}
  void insert_blanks(std::uint16_t) {}
  void insert_lines(std::uint16_t) {}
  void delete_lines(std::uint16_t) {}
  void delete_chars(std::uint16_t) {}
  void erase_chars(std::uint16_t) {}
  void erase_display(EraseDisplay, bool) {}
  void erase_line(EraseLine, bool) {}
  void scroll_up(std::uint16_t) {}
  void scroll_down(std::uint16_t) {}
  void top_and_bottom_margin(std::uint16_t, std::uint16_t) {}
  void left_and_right_margin(std::uint16_t, std::uint16_t) {}
  void left_and_right_margin_ambiguous() {}
  void set_mode(modes::Mode) {}
  void reset_mode(modes::Mode) {}
  void save_mode(modes::Mode) {}
  void restore_mode(modes::Mode) {}
  void request_mode(modes::Mode) {}
  void request_mode_unknown(std::uint16_t, bool) {}
  void set_attribute(const sgr::Attribute&) {}
  void protected_mode(ProtectedMode) {}
  void modify_key_format(bool) {}
  void mouse_shift_capture(bool) {}
  void device_attributes(DeviceAttributeReq) {}
  void device_status(DeviceStatusReq) {}
  void xtversion() {}
  void size_report(SizeReport) {}
  void resize_window(std::uint16_t, std::uint16_t) {}
  void checksum_extension(std::uint16_t) {}
  void checksum_rect(const ChecksumRect&) {}
  void kitty_keyboard_query() {}
  void kitty_keyboard_push(std::uint8_t) {}
  void kitty_keyboard_pop(std::uint16_t) {}
  void kitty_keyboard_set(KittyKeyboardSetMode, std::uint8_t) {}
  void active_status_display(StatusDisplay) {}
  void soft_reset() {}
  void dcs_hook(const DcsRecord&) {}
  void dcs_put(std::uint8_t) {}
  void dcs_unhook() {}
  void apc_start() {}
  void apc_put(std::uint8_t) {}
  void consume_apc_string(std::span<const std::uint8_t>) {}
  void apc_end(bool) {}
  void window_title(std::string_view) {}
  void report_pwd(std::string_view) {}
  void mouse_shape(mouse::Shape) {}
  void semantic_prompt(const osc::SemanticPrompt&) {}
  void clipboard_operation(const osc::ClipboardOperation&) {}
  void color_operation(const osc::ColorOperation&) {}
  void kitty_color(const osc::KittyColor&) {}
  void desktop_notification(const osc::DesktopNotification&) {}
  void start_hyperlink(const osc::HyperlinkOpen&) {}
  void end_hyperlink() {}
  void progress_report(const osc::ProgressReport&) {}
  void kitty_clipboard(const osc::KittyClipboardProtocol&) {}
  void kitty_dnd(const osc::KittyDndProtocol&) {}
  void program_status(const osc::ProgramStatus&) {}
  void unknown_sequence(const osc::UnknownSequence&) {}
};

namespace detail {

template <class R>
concept FallibleResult = requires(const R& r) {
  { r.has_value() } -> std::convertible_to<bool>;
  r.error();
};

inline constexpr bool is_control(std::uint32_t cp) { return (cp & 0xFFFFFF60u) == 0; }

// Position of the first control in cps[k, n), or n; eight code points per
// step (two four-lane compares).
inline std::size_t next_control(const std::uint32_t* cps, std::size_t k, std::size_t n) {
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(static_cast<int>(0xFFFFFF60u));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cps + k + 4));
    const int ma = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(a, mask), zero)));
    const int mb = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, mask), zero)));
    const auto m = static_cast<unsigned>(ma | (mb << 4));
    if (m != 0) return k + static_cast<std::size_t>(std::countr_zero(m));
  }
#endif
  while (k < n && !is_control(cps[k])) ++k;
  return k;
}

}  // namespace detail

// --- Stream ----------------------------------------------------------------

template <class Handler, Answers answers = Answers::app>
class Stream {
 public:
  // Bytes per slice; the decoded code points of a slice fit the buffer.
  static constexpr std::size_t kSliceSize = 4096;
  // The handler gives the core program's answers where they differ too
  // (DECRQM of the permanently reset ANSI modes, DECSTR).
  static constexpr Answers kAnswers = answers;

  Handler handler;
  Parser parser;
  Utf8Decoder utf8;
  stream_continuation::Tracker continuation;
  // Set for good when an action failed.
  bool action_error = false;

  Stream() : Stream(std::pmr::get_default_resource()) {}
  // The OSC parser allocates from `allocator`; the other arguments make the
  // handler.
  template <class... HandlerArgs>
  explicit Stream(std::pmr::memory_resource* allocator, HandlerArgs&&... handler_args)
      : handler(std::forward<HandlerArgs>(handler_args)...),
        parser(std::in_place, allocator),
        continuation(allocator) {}

  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Processes every byte, in order. The bytes may end anywhere; the next call
  // continues where this one stopped.
  void write(std::span<const std::uint8_t> bytes) {
    for (std::size_t off = 0; off < bytes.size(); off += kSliceSize)
      slice(bytes.subspan(off, std::min(kSliceSize, bytes.size() - off)));
    if (continuation.enabled())
      continuation.track(bytes, parser.state == ParserState::ground, utf8.state == Utf8Decoder::kAccept);
  }
  void write(std::string_view bytes) {
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  // Continuation tracking with a cap of n bytes; 0 turns it off.
  void set_continuation_max_bytes(std::size_t n) {
    continuation.set_max_bytes(n, parser.state != ParserState::ground || utf8.state != Utf8Decoder::kAccept);
  }

  // One byte through the parser, its actions carried out in order.
  void next_non_utf8(std::uint8_t c) {
    const auto actions = parser.next(c);
    for (const auto& a : actions) route(a);
  }

 private:
  using Action = Parser::Action;
  using Tag = ParserActionTag;
  using Level = lib::log::Level;

  static constexpr std::uint8_t kEsc = 0x1B;
  static constexpr std::size_t kInlineAscii = 32;

  // --- Failing actions ---

  // Runs an action that may fail (the handler decides by its return type).
  template <class F>
  void act(std::string_view action, F&& call) {
    using R = std::invoke_result_t<F&>;
    if constexpr (detail::FallibleResult<R>) {
      const R r = call();
      if (!r.has_value()) {
        action_error = true;
        lib::log::warn("stream_terminal", "error handling VT action action={} err={}", action, r.error());
      }
    } else {
      call();
    }
  }

  // --- Text ---

  void slice(std::span<const std::uint8_t> s) {
    const std::size_t n = s.size();
    // One code point per byte at most. Aligned, so that where it lands
    // against the page memory it is copied into does not vary with the frame.
    alignas(64) std::array<std::uint32_t, kSliceSize> cps;
    std::size_t i = 0;
    while (i < n) {
      if (utf8.state != Utf8Decoder::kAccept) {
        scalar_byte(s[i++]);
        continue;
      }
      if (parser.state != ParserState::ground) {
        i = non_ground(s, i);
        continue;
      }
      // Short ASCII stretches (text between sequences) are widened here;
      // the vector decoder takes over after kInlineAscii bytes or at the
      // first byte above 0x7F, writing after what is already decoded.
      const std::size_t inline_end = std::min(n, i + kInlineAscii);
      bool controls = false;
      const std::size_t j = widen_ascii(s, i, inline_end, cps.data(), controls);
      std::size_t count = j - i;
      std::size_t used = count;
      if (j < n && s[j] != kEsc) {
        std::size_t more = 0;
        used += vorlen_simd_decode_utf8_until_control_seq(s.data() + j, n - j, cps.data() + count, &more);
        count += more;
        controls = true;  // not known for the decoded part
      }
      if (controls) {
        text(std::span<const std::uint32_t>(cps.data(), count));
      } else if (count > 0) {
        act("print_slice", [&] { return handler.print_slice(std::span<const std::uint32_t>(cps.data(), count)); });
      }
      i += used;
      if (i == n) break;
      if (s[i] == kEsc) {
        i = escape_start(s, i + 1);
        continue;
      }
      // The start of a character the slice cuts off.
      scalar_byte(s[i++]);
    }
  }

  // Widens the ASCII bytes of s[i, end) up to the first ESC or byte above
  // 0x7F into out; returns where it stopped. `controls` tells whether a C0
  // control was among them. out may be written past the stop (up to 15
  // entries beyond).
  static std::size_t widen_ascii(std::span<const std::uint8_t> s, std::size_t i, std::size_t end,
                                 std::uint32_t* out, bool& controls) {
    std::size_t j = i;
    unsigned ctl = 0;
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i zero = _mm_setzero_si128();
    while (j < end && j + 16 <= s.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + j));
      // High bit set for bytes above 0x7F; ESC added.
      const auto stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, esc))));
      // Signed compare: only ASCII below 0x20 (bytes above 0x7F stop first).
      const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));
      const __m128i lo = _mm_unpacklo_epi8(v, zero);
      const __m128i hi = _mm_unpackhi_epi8(v, zero);
      std::uint32_t* o = out + (j - i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(lo, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4), _mm_unpackhi_epi16(lo, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpacklo_epi16(hi, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm_unpackhi_epi16(hi, zero));
      // Bytes past `end` do not count: the scalar loop below would not take them.
      const std::size_t room = end - j;
      const unsigned in_range = room >= 16 ? 0xFFFFu : (1u << room) - 1u;
      const unsigned stops = stop & in_range;
      if (stops != 0) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(stops));
        ctl |= low & ((1u << k) - 1u);
        controls = ctl != 0;
        return j + k;
      }
      ctl |= low & in_range;
      j += std::min<std::size_t>(16, room);
    }
#endif
    while (j < end && s[j] < 0x80 && s[j] != kEsc) {
      out[j - i] = s[j];
      ctl |= s[j] < 0x20 ? 1u : 0u;
      ++j;
    }
    controls = ctl != 0;
    return j;
  }

  void scalar_byte(std::uint8_t b) {
    const std::uint8_t before = utf8.state;
    const std::uint8_t st = utf8.next(b);
    if (st == Utf8Decoder::kAccept) {
      const std::uint32_t cp = utf8.codepoint;
      utf8.reset();
      ground_codepoint(cp);
    } else if (st == Utf8Decoder::kReject) {
      utf8.reset();
      ground_codepoint(0xFFFD);
      if (before == Utf8Decoder::kAccept) return;
      // The byte begins whatever follows the broken character.
      const std::uint8_t again = utf8.next(b);
      if (again == Utf8Decoder::kAccept) {
        const std::uint32_t cp = utf8.codepoint;
        utf8.reset();
        ground_codepoint(cp);
      } else if (again == Utf8Decoder::kReject) {
        utf8.reset();
        ground_codepoint(0xFFFD);
      }
    }
  }

  void ground_codepoint(std::uint32_t cp) {
    if (!detail::is_control(cp)) {
      act("print", [&] { return handler.print(cp); });
    } else if (cp == kEsc) {
      enter_escape();
    } else if (cp < 0x20) {
      execute_c0(static_cast<std::uint8_t>(cp));
    } else {
      log_c1_codepoint(cp);
    }
  }

  static void log_c1_codepoint(std::uint32_t cp) {
    log_unsupported_once(0x80, Level::warn, "stream", "ignoring UTF-8-decoded C1 controls, first: 0x{:x}", cp);
  }

  // Runs of printable code points go to print_slice; controls between them
  // are executed (C0) or dropped (C1).
  void text(std::span<const std::uint32_t> cps) {
    const std::size_t n = cps.size();
    std::size_t start = 0;
    while (start < n) {
      const std::size_t k = detail::next_control(cps.data(), start, n);
      if (k == n) break;
      if (k > start) act("print_slice", [&] { return handler.print_slice(cps.subspan(start, k - start)); });
      if (cps[k] < 0x20)
        execute_c0(static_cast<std::uint8_t>(cps[k]));
      else
        log_c1_codepoint(cps[k]);
      start = k + 1;
    }
    if (start < n) act("print_slice", [&] { return handler.print_slice(cps.subspan(start)); });
  }

  void enter_escape() {
    parser.state = ParserState::escape;
    parser.clear();
  }

  // After an ESC in ground: a CSI sequence is followed straight through its
  // entry and parameter bytes, without going back to the state loop.
  std::size_t escape_start(std::span<const std::uint8_t> s, std::size_t i) {
    enter_escape();
    if (i + 1 >= s.size() || s[i] != '[') return i;
    ++i;
    const std::uint8_t c = s[i];
    if (is_digit(c) || c == ';') {
      // Parameters start: the same as csi_entry's first step, taken by
      // csi_param together with the rest.
      parser.state = ParserState::csi_param;
      return csi_param(s, i);
    }
    parser.state = ParserState::csi_entry;
    i = csi_entry(s, i);
    if (parser.state == ParserState::csi_param && i < s.size()) i = csi_param(s, i);
    return i;
  }

  // --- Outside ground ---

  // Consumes bytes from s[i] until the parser is back in ground or the slice
  // ends; returns the new index.
  std::size_t non_ground(std::span<const std::uint8_t> s, std::size_t i) {
    const std::size_t n = s.size();
    while (i < n && parser.state != ParserState::ground) {
      switch (parser.state) {
        case ParserState::escape:
          if (s[i] == '[') {
            parser.state = ParserState::csi_entry;
            ++i;
          } else {
            next_non_utf8(s[i++]);
          }
          break;
        case ParserState::csi_entry:
          i = csi_entry(s, i);
          break;
        case ParserState::csi_param:
          i = csi_param(s, i);
          break;
        case ParserState::osc_string:
          i = osc_string(s, i);
          break;
        case ParserState::sos_pm_apc_string:
          i = apc_string(s, i);
          break;
        default:
          next_non_utf8(s[i++]);
          break;
      }
    }
    return i;
  }

  static bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

  std::size_t csi_entry(std::span<const std::uint8_t> s, std::size_t i) {
    const std::uint8_t c = s[i];
    if (c == ';') {
      parser.end_param(false);
      parser.state = ParserState::csi_param;
    } else if (is_digit(c)) {
      parser.param_digit(c);
      parser.state = ParserState::csi_param;
    } else if (c >= 0x3C && c <= 0x3F) {
      parser.collect(c, "stream");
      parser.state = ParserState::csi_param;
    } else if (c >= 0x40 && c <= 0x7E) {
      parser.state = ParserState::ground;
      csi_final(c);
    } else {
      next_non_utf8(c);
    }
    return i + 1;
  }

  std::size_t csi_param(std::span<const std::uint8_t> s, std::size_t i) {
    const std::size_t n = s.size();
    // The parameter being read stays in registers until it ends.
    std::uint32_t acc = parser.param_acc;
    std::uint8_t seen = parser.param_acc_idx;
#if defined(__SSE2__)
    if (acc == 0 && seen == 0) {
      // Whole parameters from sixteen-byte windows (the last one copied out
      // and padded): where each ends comes from masks of the window, so
      // finding the next one waits on no load and no byte takes a branch.
      while (i < n && parser.params_idx < kMaxParams) {
        const std::size_t avail = n - i;
        alignas(16) std::uint8_t padded[16] = {};
        const std::uint8_t* win = s.data() + i;
        if (avail < 16) {
          std::memcpy(padded, win, avail);
          win = padded;
        }
        const unsigned real = avail >= 16 ? 0xFFFFu : (1u << avail) - 1u;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(win));
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        const auto digit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
        const auto colon = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
        const auto sep = colon | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
        const unsigned stop = ~digit & real;
        unsigned pos = 0;
        bool done = false;
        // A parameter is taken when it ends in the window and its first four
        // bytes lie in it; a longer number goes to the byte loop, which
        // saturates it.
        while (pos <= 12 && (stop >> pos) != 0) {
          const auto len = static_cast<unsigned>(std::countr_zero(stop >> pos));
          if (len > 4) {
            done = true;
            break;
          }
          std::uint32_t w;
          std::memcpy(&w, win + pos, 4);
          const std::uint32_t value = len == 0 ? 0 : swar_decimal(w, len);
          const unsigned end = pos + len;
          if (((sep >> end) & 1u) == 0) {
            acc = value;
            seen = len != 0 ? 1 : 0;
            pos = end;
            done = true;
            break;
          }
          parser.params[parser.params_idx] = static_cast<std::uint16_t>(value);
          if (((colon >> end) & 1u) != 0) parser.params_sep |= std::uint32_t{1} << parser.params_idx;
          ++parser.params_idx;
          pos = end + 1;
          if (parser.params_idx >= kMaxParams) break;
        }
        i += pos;
        if (done || pos == 0) break;
      }
    }
#endif
    while (i < n) {
      const std::uint8_t c = s[i];
      if (is_digit(c)) {
        // Saturating at 65535, as param_digit: acc stays at most 65535, so
        // one clamp after the step gives the same value.
        acc = std::min<std::uint32_t>(acc * 10 + static_cast<std::uint32_t>(c - '0'), 0xFFFF);
        seen = 1;
      } else if (c == ';' || c == ':') {
        parser.param_acc = static_cast<std::uint16_t>(acc);
        parser.param_acc_idx = seen;
        parser.end_param(c == ':');
        acc = parser.param_acc;
        seen = parser.param_acc_idx;
      } else {
        break;
      }
      ++i;
    }
    parser.param_acc = static_cast<std::uint16_t>(acc);
    parser.param_acc_idx = seen;
    if (i == n) return i;
    const std::uint8_t c = s[i++];
    if (c >= 0x40 && c <= 0x7E) {
      parser.state = ParserState::ground;
      csi_final(c);
      return i;
    }
    switch (c) {
      case 0x05:  // ENQ
      case 0x07:  // BEL
      case 0x08:  // BS
      case 0x09:  // HT
      case 0x0A:  // LF
      case 0x0B:  // VT
      case 0x0C:  // FF
      case 0x0D:  // CR
      case 0x0E:  // SO
      case 0x0F:  // SI
      case 0x03:  // ETX, EOT and ACK are logged
      case 0x04:
      case 0x06:
        execute_c0(c);
        return i;
      case 0x18:  // CAN, SUB: abandon the sequence, nothing logged
      case 0x1A:
        parser.state = ParserState::ground;
        return i;
      case 0x00:
      case 0x01:
      case 0x02:
      case 0x19:
      case 0x7F:
        return i;
      default:
        break;
    }
    if ((c >= 0x10 && c <= 0x17) || (c >= 0x1C && c <= 0x1F)) return i;
    next_non_utf8(c);
    return i;
  }

  // Value of the first len (1-4) digits of w.
  static std::uint32_t swar_decimal(std::uint32_t w, unsigned len) {
    // Digit values, the first len of them moved to the top bytes so that
    // zeros lead: then pairs and the whole combine by multiplies.
    std::uint32_t v = (w ^ 0x30303030u) << (8 * (4 - len));
    v = (v * 2561) >> 8;
    return ((v & 0x00FF00FFu) * 6553601) >> 16;
  }

  void csi_final(std::uint8_t c) {
    // The usual case builds the record in place: a record copied out of an
    // optional right after its fields were stored stalls on store forwarding.
    if ((parser.params_sep == 0 || c == 'm') && parser.params_idx < kMaxParams) {
      if (parser.param_acc_idx != 0) {
        parser.params[parser.params_idx++] = parser.param_acc;
        parser.param_acc = 0;
        parser.param_acc_idx = 0;
      }
      const CsiRecord rec{
          .intermediates_data = parser.intermediates.data(),
          .params_data = parser.params.data(),
          .params_sep = parser.params_sep,
          .intermediates_len = parser.intermediates_idx,
          .params_len = parser.params_idx,
          .final = c,
      };
      // The commonest sequences skip the big dispatcher.
      if (rec.intermediates_len == 0) {
        if (c == 'm') return csi_sgr(rec);
        if (c == 'H') return csi_cursor_pos(rec);
        if (c == 'K') return csi_erase_line(rec);
      }
      csi_dispatch(rec);
      return;
    }
    if (auto rec = parser.csi_record(c, "stream")) csi_dispatch(*rec);
  }

  // Length of the run of bytes from s[i] that stop() does not match, 16 at a
  // time.
  template <class Stop>
  static std::size_t run_length(std::span<const std::uint8_t> s, std::size_t i, Stop stop) {
    const std::size_t n = s.size();
    std::size_t k = i;
    while (k + 16 <= n) {
      bool any = false;
      for (std::size_t j = 0; j < 16; ++j) any |= stop(s[k + j]);
      if (any) break;
      k += 16;
    }
    while (k < n && !stop(s[k])) ++k;
    return k - i;
  }

  std::size_t osc_string(std::span<const std::uint8_t> s, std::size_t i) {
    const std::size_t run = run_length(s, i, [](std::uint8_t b) { return b <= 0x1F; });
    if (run > 0) {
      osc::Parser& osc = parser.osc_parser;
      if (!osc.rejected()) osc.next_slice({reinterpret_cast<const char*>(s.data() + i), run});
      i += run;
    }
    if (i == s.size()) return i;
    const std::uint8_t c = s[i++];
    if (c == 0x07 || c == kEsc) {
      osc::Command* cmd = parser.osc_parser.end(c);
      if (c == 0x07) {
        parser.state = ParserState::ground;
      } else {
        enter_escape();
      }
      if (cmd != nullptr) osc_dispatch(*cmd);
      return i;
    }
    next_non_utf8(c);
    return i;
  }

  std::size_t apc_string(std::span<const std::uint8_t> s, std::size_t i) {
    const std::size_t run =
        run_length(s, i, [](std::uint8_t b) { return b == 0x18 || b == 0x1A || b == kEsc || b >= 0x80; });
    if (run > 0) {
      handler.consume_apc_string(s.subspan(i, run));
      i += run;
    }
    if (i == s.size()) return i;
    const std::uint8_t c = s[i++];
    if (c == kEsc) {
      enter_escape();
      handler.apc_end(true);
    } else if (c == 0x9C) {
      parser.state = ParserState::ground;
      handler.apc_end(true);
    } else {
      next_non_utf8(c);
    }
    return i;
  }

  // --- Parser actions ---

  void route(const Action& a) {
    switch (a.tag) {
      case Tag::print:
        act("print", [&] { return handler.print(static_cast<std::uint32_t>(a.codepoint)); });
        break;
      case Tag::execute:
        execute(a.byte);
        break;
      case Tag::csi_dispatch:
        csi_dispatch(a.csi);
        break;
      case Tag::esc_dispatch:
        esc_dispatch(a.esc);
        break;
      case Tag::osc_dispatch:
        osc_dispatch(*a.osc);
        break;
      case Tag::dcs_hook:
        handler.dcs_hook(a.dcs);
        break;
      case Tag::dcs_put:
        handler.dcs_put(a.byte);
        break;
      case Tag::dcs_unhook:
        act("dcs_unhook", [&] { return handler.dcs_unhook(); });
        break;
      case Tag::apc_start:
        handler.apc_start();
        break;
      case Tag::apc_put:
        handler.apc_put(a.byte);
        break;
      case Tag::apc_end:
        handler.apc_end(a.apc_ok);
        break;
    }
  }

  void execute(std::uint8_t c) {
    if (c < 0x20) {
      execute_c0(c);
      return;
    }
    // A C1 control acts as ESC followed by c - 0x40.
    const auto final = static_cast<std::uint8_t>(c - 0x40);
    lib::log::info("stream", "executing C1 0x{:x} as ESC {}", c, static_cast<char>(final));
    esc_dispatch(EscRecord{.intermediates_data = parser.intermediates.data(), .intermediates_len = 0, .final = final});
  }

  void execute_c0(std::uint8_t c) {
    switch (c) {
      case 0x00:
      case 0x01:
      case 0x02:
        break;
      case 0x05:
        handler.enquiry();
        break;
      case 0x07:
        handler.bell();
        break;
      case 0x08:
        handler.backspace();
        break;
      case 0x09:
        handler.horizontal_tab(1);
        break;
      case 0x0A:
      case 0x0B:
      case 0x0C:
        act("linefeed", [&] { return handler.linefeed(); });
        break;
      case 0x0D:
        handler.carriage_return();
        break;
      case 0x0E:
        handler.invoke_charset(charsets::ActiveSlot::gl, charsets::Slot::g1, false);
        break;
      case 0x0F:
        handler.invoke_charset(charsets::ActiveSlot::gl, charsets::Slot::g0, false);
        break;
      default:
        log_unsupported_once(c, Level::warn, "stream", "invalid C0 character, ignoring: 0x{:x}", c);
        break;
    }
  }

  // --- ESC dispatch ---

  void esc_dispatch(const EscRecord& rec) {
    const bool plain = rec.intermediates_len == 0;
    auto warn = [&](std::string_view text) { lib::log::warn("stream", "{}{}", text, rec); };
    auto plain_or = [&](std::string_view text, auto&& action) {
      if (plain)
        action();
      else
        warn(text);
    };
    using charsets::ActiveSlot;
    using charsets::Slot;
    switch (rec.final) {
      case '0':
      case 'A':
      case 'B':
        configure_charset(rec);
        return;
      case '7':
        plain_or("invalid command: ", [&] { handler.save_cursor(); });
        return;
      case '8':
        if (plain) {
          handler.restore_cursor();
        } else if (rec.intermediates_len == 1 && rec.intermediates_data[0] == '#') {
          act("decaln", [&] { return handler.decaln(); });
        } else {
          log_unsupported_once('8', Level::warn, "stream", "unimplemented ESC action: {}", rec);
        }
        return;
      case '=':
        plain_or("unimplemented setMode: ", [&] { act("set_mode", [&] { return handler.set_mode(modes::Mode::keypad_keys); }); });
        return;
      case '>':
        plain_or("unimplemented setMode: ",
                 [&] { act("reset_mode", [&] { return handler.reset_mode(modes::Mode::keypad_keys); }); });
        return;
      case 'D':
        plain_or("invalid index command: ", [&] { act("index", [&] { return handler.index(); }); });
        return;
      case 'E':
        plain_or("invalid next line command: ", [&] { act("next_line", [&] { return handler.next_line(); }); });
        return;
      case 'H':
        plain_or("invalid tab set command: ", [&] { handler.tab_set(); });
        return;
      case 'M':
        plain_or("invalid reverse index command: ", [&] { handler.reverse_index(); });
        return;
      case 'N':
        plain_or("invalid single shift 2 command: ", [&] { handler.invoke_charset(ActiveSlot::gl, Slot::g2, true); });
        return;
      case 'O':
        plain_or("invalid single shift 3 command: ", [&] { handler.invoke_charset(ActiveSlot::gl, Slot::g3, true); });
        return;
      case 'V':
        plain_or("unimplemented ESC callback: ", [&] { handler.protected_mode(ProtectedMode::iso); });
        return;
      case 'W':
        plain_or("unimplemented ESC callback: ", [&] { handler.protected_mode(ProtectedMode::off); });
        return;
      case 'Z':
        plain_or("unimplemented ESC callback: ", [&] { handler.device_attributes(DeviceAttributeReq::primary); });
        return;
      case '\\':
        return;
      case 'c':
        plain_or("invalid full reset command: ", [&] { handler.full_reset(); });
        return;
      case 'n':
        plain_or("invalid locking shift 2 command: ",
                 [&] { handler.invoke_charset(ActiveSlot::gl, Slot::g2, false); });
        return;
      case 'o':
        plain_or("invalid locking shift 3 command: ",
                 [&] { handler.invoke_charset(ActiveSlot::gl, Slot::g3, false); });
        return;
      case '|':
        plain_or("invalid locking shift 3 right command: ",
                 [&] { handler.invoke_charset(ActiveSlot::gr, Slot::g3, false); });
        return;
      case '}':
        plain_or("invalid locking shift 2 right command: ",
                 [&] { handler.invoke_charset(ActiveSlot::gr, Slot::g2, false); });
        return;
      case '~':
        plain_or("invalid locking shift 1 right command: ",
                 [&] { handler.invoke_charset(ActiveSlot::gr, Slot::g1, false); });
        return;
      default:
        log_unsupported_once(rec.final, Level::warn, "stream", "unimplemented ESC action: {}", rec);
        return;
    }
  }

  void configure_charset(const EscRecord& rec) {
    std::optional<charsets::Slot> slot;
    if (rec.intermediates_len == 1) {
      switch (rec.intermediates_data[0]) {
        case '(': slot = charsets::Slot::g0; break;
        case ')': slot = charsets::Slot::g1; break;
        case '*': slot = charsets::Slot::g2; break;
        case '+': slot = charsets::Slot::g3; break;
        default: break;
      }
    }
    if (!slot) {
      lib::log::warn("stream", "invalid charset intermediate: {{ {} }}", fmt::join(rec.intermediates(), ", "));
      return;
    }
    const charsets::Charset set = rec.final == '0'   ? charsets::Charset::dec_special
                                  : rec.final == 'A' ? charsets::Charset::british
                                                     : charsets::Charset::ascii;
    handler.configure_charset(*slot, set);
  }

  // --- CSI dispatch ---

  void csi_dispatch(const CsiRecord& rec);
  void csi_cursor_pos(const CsiRecord& rec);
  void csi_erase_line(const CsiRecord& rec);
  void csi_sgr(const CsiRecord& rec);
  void window_operation(const CsiRecord& rec);

  // --- OSC dispatch ---

 public:
  // A finished OSC command to its action, host effect or nowhere.
  void osc_dispatch(const osc::Command& cmd) {
    std::visit([&](const auto& v) { osc_command(v); }, cmd.value);
  }

 private:

  void osc_command(const osc::None&) { lib::log::warn("stream", "invalid OSC, should never happen"); }
  void osc_command(const osc::SetTitle& v) {
    if (!is_valid_utf8(v.title)) {
      lib::log::warn("stream", "change title request: invalid utf-8, ignoring request");
      return;
    }
    act("window_title", [&] { return handler.window_title(v.title); });
  }
  void osc_command(const osc::ChangeWindowIcon& v) {
    log_unsupported_once(0, Level::warn, "stream", "OSC 1 (change icon) received and ignored icon={}", v.icon);
  }
  void osc_command(const osc::SemanticPrompt& v) { act("semantic_prompt", [&] { return handler.semantic_prompt(v); }); }
  void osc_command(const osc::ClipboardOperation& v) { handler.clipboard_operation(v); }
  void osc_command(const osc::ReportPwd& v) { act("report_pwd", [&] { return handler.report_pwd(v.value); }); }
  void osc_command(const osc::MouseShape& v) {
    if (v.name.empty()) {
      handler.mouse_shape(mouse::Shape::text);
    } else if (auto shape = mouse::shape_from_string(v.name)) {
      handler.mouse_shape(*shape);
    } else {
      lib::log::warn("stream", "unknown cursor shape: {}", v.name);
    }
  }
  void osc_command(const osc::ColorOperation& v) { handler.color_operation(v); }
  void osc_command(const osc::KittyColor& v) { handler.kitty_color(v); }
  void osc_command(const osc::DesktopNotification& v) { handler.desktop_notification(v); }
  void osc_command(const osc::HyperlinkOpen& v) { act("start_hyperlink", [&] { return handler.start_hyperlink(v); }); }
  void osc_command(const osc::HyperlinkClose&) { handler.end_hyperlink(); }
  void osc_command(const osc::ProgressReport& v) { handler.progress_report(v); }
  void osc_command(const osc::KittyClipboardProtocol& v) { handler.kitty_clipboard(v); }
  void osc_command(const osc::KittyDndProtocol& v) { handler.kitty_dnd(v); }
  void osc_command(const osc::UnknownSequence& v) { handler.unknown_sequence(v); }
  void osc_command(const osc::ProgramStatus& v) { handler.program_status(v); }
  // Parsed and dropped.
  template <class T>
  void osc_command(const T&) {}
};

}  // namespace vorlen::terminal::stream

#include "terminal/stream_csi.hpp"  // IWYU pragma: export
