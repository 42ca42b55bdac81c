// The terminal's stream handler: applies the stream's actions to a Terminal
// and reaches the host through its Effects. Actions without an operation
// here fall back to the stream's null handler.
#pragma once

#include <cstdint>
#include <expected>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/clipboard.hpp"
#include "terminal/dcs.hpp"
#include "terminal/kitty_dnd.hpp"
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
  // `memory`: where the handler's own buffers come from (DCS and APC
  // strings, kitty clipboard and drag-and-drop state, replies being built).
  explicit Handler(Terminal* t, stream::Answers answers = stream::Answers::app,
                   std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : answers(answers), terminal_(t), memory_(memory), kitty_grants_(memory), dcs_(memory), apc_unknown_(memory) {}

  Terminal& terminal() const { return *terminal_; }

  const stream::Answers answers;
  Effects effects;
  Options options;

  // --- Text ------------------------------------------------------------------
  std::expected<void, Terminal::Error> print(std::uint32_t cp) { return terminal_->print_checked(cp); }
  std::expected<void, Terminal::Error> print_slice(std::span<const std::uint32_t> cps) {
    return terminal_->print_slice(cps);
  }
  std::expected<void, Terminal::Error> print_repeat(std::uint16_t n) { return terminal_->print_repeat(n); }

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
  // Index, then a carriage return in line feed mode (LNM).
  std::expected<void, Terminal::Error> linefeed();
  std::expected<void, Terminal::Error> index() { return terminal_->index(); }
  void save_cursor() { terminal_->save_cursor(); }
  void restore_cursor() { terminal_->restore_cursor(); }
  // RIS, then tells the host: render hold released, progress removed,
  // program status cleared, reset.
  void full_reset();

  // --- C0, ESC, cursor, status, window operations (stream_terminal_cursor.cpp) --
  void bell();
  void enquiry();
  void backspace();
  void horizontal_tab(std::uint16_t n);
  void horizontal_tab_back(std::uint16_t n);
  void carriage_return();
  std::expected<void, Terminal::Error> next_line();
  void reverse_index();
  void invoke_charset(charsets::ActiveSlot bank, charsets::Slot slot, bool single);
  void configure_charset(charsets::Slot slot, charsets::Charset set);
  void tab_set();
  void tab_clear(stream::TabClear which);
  void tab_reset();
  std::expected<void, Terminal::Error> decaln();
  void cursor_up(std::uint16_t n);
  void cursor_down(std::uint16_t n);
  void cursor_left(std::uint16_t n);
  void cursor_right(std::uint16_t n);
  // The relative and single-axis moves keep the other coordinate as it is,
  // also in origin mode.
  void cursor_col_absolute(std::uint16_t n);
  void cursor_col_relative(std::uint16_t n);
  void cursor_row_absolute(std::uint16_t n);
  void cursor_row_relative(std::uint16_t n);
  void cursor_pos(std::uint16_t row, std::uint16_t col) { terminal_->set_cursor_pos(row, col); }
  void cursor_style(stream::CursorStyleReq req);
  void delete_chars(std::uint16_t n);
  void erase_chars(std::uint16_t n);
  void top_and_bottom_margin(std::uint16_t top, std::uint16_t bottom);
  void left_and_right_margin(std::uint16_t left, std::uint16_t right);
  void left_and_right_margin_ambiguous();
  void device_attributes(stream::DeviceAttributeReq req);
  void device_status(stream::DeviceStatusReq req);
  void xtversion();
  void size_report(stream::SizeReport kind);
  void resize_window(std::uint16_t rows, std::uint16_t cols);
  void kitty_keyboard_query();
  void kitty_keyboard_push(std::uint8_t flags);
  void kitty_keyboard_pop(std::uint16_t n);
  void kitty_keyboard_set(stream::KittyKeyboardSetMode mode, std::uint8_t flags);
  void active_status_display(stream::StatusDisplay which);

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
  std::expected<void, Terminal::Error> set_attributes(std::span<const std::uint16_t> params,
                                                      std::uint32_t sep) {
    return terminal_->set_attributes(params, sep);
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
  // Longest title and working folder kept; longer ones are cut at a
  // character boundary.
  static constexpr std::size_t kMaxTitle = 1024;
  static constexpr std::size_t kMaxPwd = 4096;

  std::expected<void, Terminal::Error> window_title(std::string_view title);
  std::expected<void, Terminal::Error> report_pwd(std::string_view pwd);
  void mouse_shape(mouse::Shape shape);
  std::expected<void, Terminal::Error> semantic_prompt(const osc::SemanticPrompt& cmd);
  std::expected<void, screen::Error> start_hyperlink(const osc::HyperlinkOpen& cmd);
  void end_hyperlink();
  void desktop_notification(const osc::DesktopNotification& cmd);
  void progress_report(const osc::ProgressReport& cmd);
  // OSC 52: a write or clear goes to clipboard_write, "?" to clipboard_read
  // and is answered on write_pty.
  void clipboard_operation(const osc::ClipboardOperation& cmd);
  void program_status(const osc::ProgramStatus& cmd);
  void unknown_sequence(const osc::UnknownSequence& cmd);
  // OSC 5522 (stream_terminal_kitty_clipboard.cpp).
  void kitty_clipboard(const osc::KittyClipboardProtocol& cmd);
  // Drops a pending kitty clipboard write without a reply.
  void kitty_clipboard_abort() { kitty_write_.reset(); }
  // Forgets every remembered kitty clipboard permission (full reset).
  void kitty_clipboard_forget_grants() {
    std::pmr::vector<KittyClipboardGrant>(memory_).swap(kitty_grants_);
  }
  // Largest total of decoded bytes of a kitty clipboard write opened from now on.
  std::uint64_t kitty_clipboard_write_max = 64 * 1024 * 1024;
  // OSC 72 (stream_terminal_kitty_dnd.cpp).
  void kitty_dnd(const osc::KittyDndProtocol& cmd);
  const std::optional<KittyDndDrop>& kitty_dnd_drop() const { return kitty_drop_; }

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

  Terminal* terminal_;
  std::pmr::memory_resource* memory_;

  // --- C0, ESC, cursor, status, window operations: private --------------------
  // The cursor's 1-based row and column, relative to the region's top-left
  // corner in origin mode (at least 1).
  std::uint16_t cursor_row_1() const;
  std::uint16_t cursor_col_1() const;

  // --- Modes, SGR, colours: private --------------------------------------------
  // Stores the mode with its effects; synchronized output calls render_hold
  // only on a change.
  std::expected<void, Terminal::Error> apply_mode(modes::Mode m, bool value);
  // DECRQM reply for a known or unrecognised mode.
  void send_mode_report(std::uint16_t value, bool ansi);
  void send_visibility_report();
  void send_size_report_2048();

  // --- OSC: private ------------------------------------------------------------
  struct ClipboardReadState;
  static void clipboard_read_reply(void* ctx, const ClipboardReadResult& result);
  void clipboard_read(ClipboardKind kind, osc::Terminator terminator);
  struct KittyReadState;
  struct KittyWriteReplyState;
  struct KittyCommand;
  static void kitty_read_reply(void* ctx, const ClipboardReadResult& result);
  static void kitty_write_reply(void* ctx, const ClipboardWriteResult& result);
  // Sends a reply without allocating.
  void kitty_respond(std::string_view op, std::string_view status, std::string_view id, bool bel);
  void kitty_read(const KittyCommand& cmd);
  void kitty_write_open(const KittyCommand& cmd);
  void kitty_wdata(const KittyCommand& cmd);
  void kitty_walias(const KittyCommand& cmd);
  void kitty_commit(bool bel);
  void kitty_finish(std::string_view status, bool bel);
  void kitty_grant(std::string_view password, bool write);
  std::pmr::vector<KittyClipboardGrant> kitty_grants_;
  std::optional<KittyClipboardWrite> kitty_write_;
  std::optional<KittyDndDrop> kitty_drop_;

  // --- DCS, APC, checksums: private --------------------------------------------
  dcs::Handler dcs_;
  // The APC string in progress: its first byte decides whose it is.
  enum class ApcKind : std::uint8_t { ignore, identify, unknown };
  ApcKind apc_kind_ = ApcKind::ignore;
  std::pmr::vector<std::uint8_t> apc_unknown_;
  bool apc_truncated_ = false;
  void apc_bytes(std::span<const std::uint8_t> bytes);
};

// The terminal's stream for the windowed app and for the core.
using AppStream = stream::Stream<Handler, stream::Answers::app>;
// The core's handler: the core's answers unless told otherwise.
struct CoreHandler : Handler {
  explicit CoreHandler(Terminal* t, stream::Answers a = stream::Answers::core,
                       std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : Handler(t, a, memory) {}
};
using CoreStream = stream::Stream<CoreHandler, stream::Answers::core>;

}  // namespace vorlen::terminal::stream_terminal
