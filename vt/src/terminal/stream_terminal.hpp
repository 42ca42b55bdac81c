// The terminal's stream handler: applies the stream's actions to a Terminal
// and reaches the host through its Effects. Actions without an operation
// here fall back to the stream's null handler.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/dcs.hpp"
#include "terminal/stream.hpp"
#include "terminal/stream_effects.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal::stream_terminal {

// Handler settings a host may change between writes.
struct Options {
  // Whether CSI 21 t may read the title back.
  bool title_report = false;
  // Whether XTCHECKSUM and DECRQCRA are honoured.
  bool checksum_report = false;
};

class Handler : public stream::NullHandler {
 public:
  // `answers`: whose answers to give where the core program's differ from
  // the app's.
  explicit Handler(Terminal* t, stream::Answers answers = stream::Answers::app)
      : answers(answers), terminal_(t) {}

  Terminal& terminal() const { return *terminal_; }

  const stream::Answers answers;
  Effects effects;
  Options options;

  // --- Text ------------------------------------------------------------------
  void print(std::uint32_t cp) { terminal_->print(cp); }
  void print_slice(std::span<const std::uint32_t> cps) { terminal_->print_slice(cps); }
  void print_repeat(std::uint16_t n) { terminal_->print_repeat(n); }

  // --- Editing (stream_terminal.cpp) -------------------------------------------
  void insert_blanks(std::uint16_t n) { terminal_->insert_blanks(n); }
  void insert_lines(std::uint16_t n) { terminal_->insert_lines(n); }
  void delete_lines(std::uint16_t n) { terminal_->delete_lines(n); }
  std::expected<void, Terminal::Error> scroll_up(std::uint16_t n) { return terminal_->scroll_up(n); }
  void scroll_down(std::uint16_t n) { terminal_->scroll_down(n); }
  void erase_display(stream::EraseDisplay mode, bool protected_req) {
    terminal_->erase_display(static_cast<Terminal::EraseDisplay>(mode), protected_req);
  }
  void erase_line(stream::EraseLine mode, bool protected_req) {
    terminal_->erase_line(static_cast<Terminal::EraseLine>(mode), protected_req);
  }
  // Line feed mode (LNM) is not applied yet: a line feed is an index.
  std::expected<void, Terminal::Error> linefeed() { return terminal_->index(); }
  std::expected<void, Terminal::Error> index() { return terminal_->index(); }
  void save_cursor() { terminal_->save_cursor(); }
  void restore_cursor() { terminal_->restore_cursor(); }
  void full_reset() { terminal_->full_reset(); }

  // --- C0, ESC, cursor, status, window operations (stream_terminal_cursor.cpp) --
  void backspace() { pending("backspace"); }
  void horizontal_tab(std::uint16_t) { pending("horizontal_tab"); }
  void horizontal_tab_back(std::uint16_t) { pending("horizontal_tab_back"); }
  void carriage_return() { pending("carriage_return"); }
  void next_line() { pending("next_line"); }
  void reverse_index() { pending("reverse_index"); }
  void cursor_up(std::uint16_t) { pending("cursor_up"); }
  void cursor_down(std::uint16_t) { pending("cursor_down"); }
  void cursor_left(std::uint16_t) { pending("cursor_left"); }
  void cursor_right(std::uint16_t) { pending("cursor_right"); }
  void cursor_col_absolute(std::uint16_t) { pending("cursor_col_absolute"); }
  void cursor_col_relative(std::uint16_t) { pending("cursor_col_relative"); }
  void cursor_row_absolute(std::uint16_t) { pending("cursor_row_absolute"); }
  void cursor_row_relative(std::uint16_t) { pending("cursor_row_relative"); }
  void cursor_pos(std::uint16_t, std::uint16_t) { pending("cursor_pos"); }

  // --- Modes, SGR, colours (stream_terminal_modes.cpp) -------------------------
  std::expected<void, Terminal::Error> set_mode(modes::Mode m) { return apply_mode(m, true); }
  std::expected<void, Terminal::Error> reset_mode(modes::Mode m) { return apply_mode(m, false); }
  void save_mode(modes::Mode m) { terminal_->modes.save(m); }
  std::expected<void, Terminal::Error> restore_mode(modes::Mode m) {
    return apply_mode(m, terminal_->modes.saved_value(m));
  }
  void request_mode(modes::Mode m) { send_mode_report(modes::number(m), modes::is_ansi(m)); }
  void request_mode_unknown(std::uint16_t value, bool ansi) { send_mode_report(value, ansi); }
  std::expected<void, Terminal::Error> set_attribute(const sgr::Attribute& attr) {
    return terminal_->set_attribute(attr);
  }
  void protected_mode(stream::ProtectedMode mode);
  void modify_key_format(bool level2_on) { terminal_->flags.modify_other_keys_2 = level2_on; }
  void mouse_shift_capture(bool on) {
    terminal_->flags.mouse_shift_capture = on ? MouseShiftCapture::on : MouseShiftCapture::off;
  }
  void soft_reset() { terminal_->soft_reset(answers == stream::Answers::core); }
  void color_operation(const osc::ColorOperation& op);
  void kitty_color(const osc::KittyColor& cmd);

  // --- OSC: titles, working folder, links, prompts, notifications, clipboard,
  // --- program status (stream_terminal_osc.cpp) ---------------------------------
  std::expected<void, Terminal::Error> window_title(std::string_view title) {
    return terminal_->set_title(as_bytes(title));
  }
  std::expected<void, Terminal::Error> report_pwd(std::string_view pwd) {
    return terminal_->set_pwd(as_bytes(pwd));
  }

  // --- DCS, APC, checksums (stream_terminal_dcs.cpp) ---------------------------
  void dcs_hook(const DcsRecord& rec) { dcs_.hook(rec); }
  void dcs_put(std::uint8_t byte) { dcs_.put(byte); }
  // Answers DECRQSS and XTGETTCAP.
  std::expected<void, dcs::Error> dcs_unhook();
  void checksum_extension(std::uint16_t value);
  void checksum_rect(const stream::ChecksumRect& rect);
  void apc_start();
  void apc_put(std::uint8_t byte);
  void consume_apc_string(std::span<const std::uint8_t> bytes);
  void apc_end(bool ended_normally);

  // The XTGETTCAP terminal name lives in the DCS state.
  dcs::Handler& dcs_state() { return dcs_; }
  // Bytes of an unclaimed APC string kept for the unknown_sequence effect; 0
  // keeps nothing.
  std::size_t unknown_apc_max_bytes = 0;

 private:
  static std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
  static void pending(std::string_view action);

  Terminal* terminal_;

  // --- C0, ESC, cursor, status, window operations: private --------------------

  // --- Modes, SGR, colours: private --------------------------------------------
  // Stores the mode with its effects; synchronized output calls render_hold
  // only on a change.
  std::expected<void, Terminal::Error> apply_mode(modes::Mode m, bool value);
  // DECRQM reply for a known or unrecognised mode.
  void send_mode_report(std::uint16_t value, bool ansi);
  void send_visibility_report();
  void send_size_report_2048();

  // --- OSC: private ------------------------------------------------------------

  // --- DCS, APC, checksums: private --------------------------------------------
  dcs::Handler dcs_;
  // The APC string in progress: its first byte decides whose it is.
  enum class ApcKind : std::uint8_t { ignore, identify, unknown };
  ApcKind apc_kind_ = ApcKind::ignore;
  std::vector<std::uint8_t> apc_unknown_;
  bool apc_truncated_ = false;
  void apc_bytes(std::span<const std::uint8_t> bytes);
};

// The terminal's stream for the windowed app and for the core.
using AppStream = stream::Stream<Handler, stream::Answers::app>;
// The core's handler gives the core's answers.
struct CoreHandler : Handler {
  explicit CoreHandler(Terminal* t) : Handler(t, stream::Answers::core) {}
};
using CoreStream = stream::Stream<CoreHandler, stream::Answers::core>;

}  // namespace vorlen::terminal::stream_terminal
