// A stream handler that writes every call down as one line of text. Printed
// text and APC / DCS data are merged into one line per run, so that where a
// write was cut does not change the record. Actions named in `failing`
// return an error.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "terminal/stream.hpp"

namespace vorlen::test {

enum class TestError : std::uint8_t { OutOfMemory };
inline std::string_view error_name(TestError) { return "OutOfMemory"; }

struct CallRecorder {
  using Result = std::expected<void, TestError>;
  using Mode = terminal::modes::Mode;

  std::vector<std::string> calls;
  std::set<std::string, std::less<>> failing;

  Result call(std::string line) {
    const std::string name = line.substr(0, line.find(' '));
    calls.push_back(std::move(line));
    if (failing.contains(name)) return std::unexpected(TestError::OutOfMemory);
    return {};
  }
  template <class... Args>
  Result call(fmt::format_string<Args...> f, Args&&... args) {
    return call(fmt::format(f, std::forward<Args>(args)...));
  }

  // Appends to the last line when it holds the same kind of data.
  void merge(std::string_view head, std::string_view data) {
    if (calls.empty() || !calls.back().starts_with(head)) calls.emplace_back(head);
    calls.back() += data;
  }
  static std::string utf8(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  }
  static std::string mode_name(Mode m) {
    return fmt::format("{}{}", terminal::modes::is_ansi(m) ? "" : "?", terminal::modes::number(m));
  }
  static std::string_view text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }

  Result print(std::uint32_t cp) {
    merge("print ", utf8(cp));
    if (failing.contains("print")) return std::unexpected(TestError::OutOfMemory);
    return {};
  }
  Result print_slice(std::span<const std::uint32_t> cps) {
    std::string s;
    for (auto cp : cps) s += utf8(cp);
    merge("print ", s);
    if (failing.contains("print_slice")) return std::unexpected(TestError::OutOfMemory);
    return {};
  }
  Result print_repeat(std::uint16_t n) { return call("print_repeat {}", n); }
  void bell() { call("bell"); }
  void backspace() { call("backspace"); }
  void horizontal_tab(std::uint16_t n) { call("horizontal_tab {}", n); }
  void horizontal_tab_back(std::uint16_t n) { call("horizontal_tab_back {}", n); }
  Result linefeed() { return call("linefeed"); }
  void carriage_return() { call("carriage_return"); }
  void enquiry() { call("enquiry"); }
  void invoke_charset(terminal::charsets::ActiveSlot bank, terminal::charsets::Slot slot, bool single) {
    call("invoke_charset {} g{} {}", bank == terminal::charsets::ActiveSlot::gl ? "gl" : "gr",
         static_cast<int>(slot), single ? "single" : "locking");
  }
  void configure_charset(terminal::charsets::Slot slot, terminal::charsets::Charset set) {
    static constexpr std::string_view names[] = {"utf8", "ascii", "british", "dec_special"};
    call("configure_charset g{} {}", static_cast<int>(slot), names[static_cast<int>(set)]);
  }
  Result index() { return call("index"); }
  Result next_line() { return call("next_line"); }
  void reverse_index() { call("reverse_index"); }
  void tab_set() { call("tab_set"); }
  void tab_clear(terminal::stream::TabClear w) {
    call("tab_clear {}", w == terminal::stream::TabClear::all ? "all" : "current");
  }
  void tab_reset() { call("tab_reset"); }
  void save_cursor() { call("save_cursor"); }
  void restore_cursor() { call("restore_cursor"); }
  Result decaln() { return call("decaln"); }
  void full_reset() { call("full_reset"); }
  void cursor_up(std::uint16_t n) { call("cursor_up {}", n); }
  void cursor_down(std::uint16_t n) { call("cursor_down {}", n); }
  void cursor_left(std::uint16_t n) { call("cursor_left {}", n); }
  void cursor_right(std::uint16_t n) { call("cursor_right {}", n); }
  void cursor_col_absolute(std::uint16_t n) { call("cursor_col_absolute {}", n); }
  void cursor_col_relative(std::uint16_t n) { call("cursor_col_relative {}", n); }
  void cursor_row_absolute(std::uint16_t n) { call("cursor_row_absolute {}", n); }
  void cursor_row_relative(std::uint16_t n) { call("cursor_row_relative {}", n); }
  void cursor_pos(std::uint16_t row, std::uint16_t col) { call("cursor_pos {} {}", row, col); }
  void cursor_style(terminal::stream::CursorStyleReq s) { call("cursor_style {}", static_cast<int>(s)); }
  void insert_blanks(std::uint16_t n) { call("insert_blanks {}", n); }
  void insert_lines(std::uint16_t n) { call("insert_lines {}", n); }
  void delete_lines(std::uint16_t n) { call("delete_lines {}", n); }
  void delete_chars(std::uint16_t n) { call("delete_chars {}", n); }
  void erase_chars(std::uint16_t n) { call("erase_chars {}", n); }
  void erase_display(terminal::stream::EraseDisplay m, bool prot) {
    call("erase_display {}{}", static_cast<int>(m), prot ? " protected" : "");
  }
  void erase_line(terminal::stream::EraseLine m, bool prot) {
    call("erase_line {}{}", static_cast<int>(m), prot ? " protected" : "");
  }
  Result scroll_up(std::uint16_t n) { return call("scroll_up {}", n); }
  void scroll_down(std::uint16_t n) { call("scroll_down {}", n); }
  void top_and_bottom_margin(std::uint16_t t, std::uint16_t b) { call("top_and_bottom_margin {} {}", t, b); }
  void left_and_right_margin(std::uint16_t l, std::uint16_t r) { call("left_and_right_margin {} {}", l, r); }
  void left_and_right_margin_ambiguous() { call("left_and_right_margin_ambiguous"); }
  Result set_mode(Mode m) { return call("set_mode {}", mode_name(m)); }
  Result reset_mode(Mode m) { return call("reset_mode {}", mode_name(m)); }
  void save_mode(Mode m) { call("save_mode {}", mode_name(m)); }
  Result restore_mode(Mode m) { return call("restore_mode {}", mode_name(m)); }
  void request_mode(Mode m) { call("request_mode {}", mode_name(m)); }
  void request_mode_unknown(std::uint16_t v, bool ansi) { call("request_mode_unknown {}{}", ansi ? "" : "?", v); }
  Result set_attribute(const terminal::sgr::Attribute& a) { return call("set_attribute {}", describe(a)); }
  void protected_mode(terminal::stream::ProtectedMode m) {
    static constexpr std::string_view names[] = {"off", "iso", "dec"};
    call("protected_mode {}", names[static_cast<int>(m)]);
  }
  void modify_key_format(bool on) { call("modify_key_format {}", on); }
  void mouse_shift_capture(bool on) { call("mouse_shift_capture {}", on); }
  void device_attributes(terminal::stream::DeviceAttributeReq r) {
    static constexpr std::string_view names[] = {"primary", "secondary", "tertiary"};
    call("device_attributes {}", names[static_cast<int>(r)]);
  }
  void device_status(terminal::stream::DeviceStatusReq r) {
    static constexpr std::string_view names[] = {"operating_status", "cursor_position", "cursor_position_ext",
                                                 "color_scheme", "visibility"};
    call("device_status {}", names[static_cast<int>(r)]);
  }
  void xtversion() { call("xtversion"); }
  void size_report(terminal::stream::SizeReport k) { call("size_report {}", static_cast<int>(k)); }
  void resize_window(std::uint16_t rows, std::uint16_t cols) { call("resize_window {} {}", rows, cols); }
  void checksum_extension(std::uint16_t v) { call("checksum_extension {}", v); }
  void checksum_rect(const terminal::stream::ChecksumRect& r) {
    call("checksum_rect {} {} {} {} {}", r.id, r.top, r.left, r.bottom, r.right);
  }
  void kitty_keyboard_query() { call("kitty_keyboard_query"); }
  void kitty_keyboard_push(std::uint8_t f) { call("kitty_keyboard_push {}", f); }
  void kitty_keyboard_pop(std::uint16_t n) { call("kitty_keyboard_pop {}", n); }
  void kitty_keyboard_set(terminal::stream::KittyKeyboardSetMode m, std::uint8_t f) {
    call("kitty_keyboard_set {} {}", static_cast<int>(m), f);
  }
  void active_status_display(terminal::stream::StatusDisplay d) { call("active_status_display {}", static_cast<int>(d)); }
  void soft_reset() { call("soft_reset"); }
  void dcs_hook(const terminal::DcsRecord& r) {
    call("dcs_hook '{}' [{}] {}", r.intermediates_text(), fmt::join(r.params(), ","), static_cast<char>(r.final));
  }
  void dcs_put(std::uint8_t b) { merge("dcs_put ", std::string(1, static_cast<char>(b))); }
  Result dcs_unhook() { return call("dcs_unhook"); }
  void apc_start() { call("apc_start"); }
  void apc_put(std::uint8_t b) { merge("apc_put ", std::string(1, static_cast<char>(b))); }
  void consume_apc_string(std::span<const std::uint8_t> b) { merge("apc_put ", text(b)); }
  void apc_end(bool ok) { call("apc_end {}", ok); }
  Result window_title(std::string_view t) { return call("window_title {}", t); }
  Result report_pwd(std::string_view t) { return call("report_pwd {}", t); }
  void mouse_shape(terminal::mouse::Shape s) { call("mouse_shape {}", static_cast<int>(s)); }
  Result semantic_prompt(const terminal::osc::SemanticPrompt& c) {
    return call("semantic_prompt {} {}", static_cast<int>(c.action), c.options);
  }
  void clipboard_operation(const terminal::osc::ClipboardOperation& c) {
    call("clipboard_operation {} {}", static_cast<char>(c.selector), c.data);
  }
  void color_operation(const terminal::osc::ColorOperation& c) {
    call("color_operation {} {}", c.source, c.requests.size());
  }
  void kitty_color(const terminal::osc::KittyColor&) { call("kitty_color"); }
  void desktop_notification(const terminal::osc::DesktopNotification& c) {
    call("desktop_notification {}|{}", c.title, c.body);
  }
  Result start_hyperlink(const terminal::osc::HyperlinkOpen& c) {
    return call("start_hyperlink {} {}", c.uri, c.id.value_or("-"));
  }
  void end_hyperlink() { call("end_hyperlink"); }
  void progress_report(const terminal::osc::ProgressReport& c) {
    call("progress_report {} {}", static_cast<int>(c.state), c.progress ? int{*c.progress} : -1);
  }
  void kitty_clipboard(const terminal::osc::KittyClipboardProtocol& c) { call("kitty_clipboard {}", c.metadata); }
  void kitty_dnd(const terminal::osc::KittyDndProtocol& c) { call("kitty_dnd {}", c.metadata); }
  void program_status(const terminal::osc::ProgramStatus&) { call("program_status"); }
  void unknown_sequence(const terminal::osc::UnknownSequence& c) {
    call("unknown_sequence {} {}", c.text, c.truncated);
  }

  static std::string describe(const terminal::sgr::Attribute& a) {
    using T = terminal::sgr::Attribute::Tag;
    switch (a.tag) {
      case T::unset: return "unset";
      case T::unknown: return fmt::format("unknown [{}]", fmt::join(a.partial, ","));
      case T::bold: return "bold";
      case T::reset_bold: return "reset_bold";
      case T::italic: return "italic";
      case T::reset_italic: return "reset_italic";
      case T::faint: return "faint";
      case T::underline: return fmt::format("underline {}", static_cast<int>(a.underline));
      case T::blink: return "blink";
      case T::reset_blink: return "reset_blink";
      case T::inverse: return "inverse";
      case T::reset_inverse: return "reset_inverse";
      case T::invisible: return "invisible";
      case T::reset_invisible: return "reset_invisible";
      case T::strikethrough: return "strikethrough";
      case T::reset_strikethrough: return "reset_strikethrough";
      case T::overline: return "overline";
      case T::reset_overline: return "reset_overline";
      case T::fg_palette: return fmt::format("fg {}", a.palette);
      case T::bg_palette: return fmt::format("bg {}", a.palette);
      case T::underline_palette: return fmt::format("ul {}", a.palette);
      case T::fg_rgb: return fmt::format("fg {},{},{}", a.rgb.r, a.rgb.g, a.rgb.b);
      case T::bg_rgb: return fmt::format("bg {},{},{}", a.rgb.r, a.rgb.g, a.rgb.b);
      case T::underline_rgb: return fmt::format("ul {},{},{}", a.rgb.r, a.rgb.g, a.rgb.b);
      case T::reset_fg: return "reset_fg";
      case T::reset_bg: return "reset_bg";
      case T::reset_underline_color: return "reset_ul";
    }
    return "?";
  }
};

}  // namespace vorlen::test
