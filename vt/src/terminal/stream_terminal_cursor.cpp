// The handler's C0 and ESC actions, cursor moves, tabs, margins, status and
// device reports, size reports and the kitty keyboard flags.
#include <algorithm>
#include <array>
#include <limits>
#include <memory_resource>
#include <new>
#include <string>

#include <fmt/format.h>

#include "lib/log.hpp"
#include "terminal/size_report.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal::stream_terminal {

namespace {

constexpr std::string_view kBuiltinName = "libvorlen";
// Longest enquiry answer sent.
constexpr std::size_t kMaxEnquiry = 255;
// Longest name the XTVERSION reply carries.
constexpr std::size_t kMaxVersionName = 281;
// Feature codes the primary DA reply carries at most.
constexpr std::size_t kMaxFeatures = 64;

std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{a} + b, 65535));
}

// Formats a reply into a fixed buffer and sends it whole, or sends nothing
// when it does not fit.
template <std::size_t N, class... Args>
void reply_fixed(const Effects& fx, fmt::format_string<Args...> f, Args&&... args) {
  std::array<char, N> buf;
  const auto r = fmt::format_to_n(buf.data(), buf.size(), f, std::forward<Args>(args)...);
  if (r.size > buf.size()) return;
  fx.reply(std::string_view(buf.data(), r.size));
}

}  // namespace

// --- C0 and ESC ----------------------------------------------------------------

void Handler::bell() {
  if (effects.bell != nullptr) effects.bell(effects.ctx);
}

void Handler::enquiry() {
  if (effects.enquiry == nullptr) return;
  const std::string_view answer = effects.enquiry(effects.ctx);
  if (answer.empty() || answer.size() > kMaxEnquiry) return;
  std::array<char, kMaxEnquiry> copy;
  std::copy(answer.begin(), answer.end(), copy.begin());
  effects.reply(std::string_view(copy.data(), answer.size()));
}

void Handler::backspace() { terminal_->cursor_left(1); }

void Handler::horizontal_tab(std::uint16_t n) {
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::uint16_t before = terminal_->screen().cursor.x;
    terminal_->horizontal_tab();
    if (terminal_->screen().cursor.x == before) return;
  }
}

void Handler::horizontal_tab_back(std::uint16_t n) {
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::uint16_t before = terminal_->screen().cursor.x;
    terminal_->horizontal_tab_back();
    if (terminal_->screen().cursor.x == before) return;
  }
}

void Handler::carriage_return() { terminal_->carriage_return(); }

std::expected<void, Terminal::Error> Handler::linefeed() {
  if (auto r = terminal_->index(); !r) return r;
  if (terminal_->modes.get(modes::Mode::linefeed)) terminal_->carriage_return();
  return {};
}

std::expected<void, Terminal::Error> Handler::next_line() {
  if (auto r = terminal_->index(); !r) return r;
  terminal_->carriage_return();
  return {};
}

void Handler::reverse_index() { terminal_->reverse_index(); }

void Handler::invoke_charset(charsets::ActiveSlot bank, charsets::Slot slot, bool single) {
  terminal_->screen().charset.invoke(bank, slot, single);
}

void Handler::configure_charset(charsets::Slot slot, charsets::Charset set) {
  terminal_->screen().charset.configure(slot, set);
}

void Handler::tab_set() { terminal_->tab_set(); }

void Handler::tab_clear(stream::TabClear which) { terminal_->tab_clear(which == stream::TabClear::all); }

void Handler::tab_reset() { terminal_->tab_reset(); }

std::expected<void, Terminal::Error> Handler::decaln() { return terminal_->decaln(); }

void Handler::full_reset() {
  const bool held = terminal_->modes.get(modes::Mode::synchronized_output);
  terminal_->full_reset();
  if (held && effects.render_hold != nullptr) effects.render_hold(effects.ctx, false);
  kitty_clipboard_forget_grants();
  if (effects.progress_report != nullptr) effects.progress_report(effects.ctx, osc::ProgressReport{});
  if (effects.program_status != nullptr)
    effects.program_status(effects.ctx, osc::ProgramStatus::Report{.payload = {}, .state = 5});
  if (effects.reset != nullptr) effects.reset(effects.ctx);
}

// --- Cursor --------------------------------------------------------------------

std::uint16_t Handler::cursor_row_1() const {
  const std::uint16_t y = terminal_->screen().cursor.y;
  if (!terminal_->modes.get(modes::Mode::origin)) return static_cast<std::uint16_t>(y + 1);
  const std::uint16_t top = terminal_->scrolling_region.top;
  return static_cast<std::uint16_t>(y > top ? y - top + 1 : 1);
}

std::uint16_t Handler::cursor_col_1() const {
  const std::uint16_t x = terminal_->screen().cursor.x;
  if (!terminal_->modes.get(modes::Mode::origin)) return static_cast<std::uint16_t>(x + 1);
  const std::uint16_t left = terminal_->scrolling_region.left;
  return static_cast<std::uint16_t>(x > left ? x - left + 1 : 1);
}

void Handler::cursor_up(std::uint16_t n) { terminal_->cursor_up(n); }
void Handler::cursor_down(std::uint16_t n) { terminal_->cursor_down(n); }
void Handler::cursor_left(std::uint16_t n) { terminal_->cursor_left(n); }
void Handler::cursor_right(std::uint16_t n) { terminal_->cursor_right(n); }

void Handler::cursor_col_absolute(std::uint16_t n) { terminal_->set_cursor_pos(cursor_row_1(), n); }

void Handler::cursor_row_absolute(std::uint16_t n) { terminal_->set_cursor_pos(n, cursor_col_1()); }

void Handler::cursor_col_relative(std::uint16_t n) {
  if (n == 0) {
    terminal_->screen().cursor.pending_wrap = false;
    return;
  }
  terminal_->set_cursor_pos(cursor_row_1(), saturating_add(cursor_col_1(), n));
}

void Handler::cursor_row_relative(std::uint16_t n) {
  if (n == 0) {
    terminal_->screen().cursor.pending_wrap = false;
    return;
  }
  terminal_->set_cursor_pos(saturating_add(cursor_row_1(), n), cursor_col_1());
}

void Handler::cursor_style(stream::CursorStyleReq req) {
  terminal_->set_cursor_style(static_cast<Terminal::CursorStyleRequest>(req));
}

void Handler::delete_chars(std::uint16_t n) { terminal_->delete_chars(n); }

void Handler::erase_chars(std::uint16_t n) { terminal_->erase_chars(n); }

void Handler::top_and_bottom_margin(std::uint16_t top, std::uint16_t bottom) {
  terminal_->set_top_and_bottom_margin(top, bottom);
}

void Handler::left_and_right_margin(std::uint16_t left, std::uint16_t right) {
  terminal_->set_left_and_right_margin(left, right);
}

void Handler::left_and_right_margin_ambiguous() { terminal_->left_and_right_margin_ambiguous(); }

// --- Reports -------------------------------------------------------------------

void Handler::device_attributes(stream::DeviceAttributeReq req) {
  if (effects.device_attributes == nullptr) return;
  const DeviceAttributes da = effects.device_attributes(effects.ctx).value_or(DeviceAttributes{});
  switch (req) {
    case stream::DeviceAttributeReq::primary: {
      // ESC [? level (8 bytes at most), then ";feature" (6 each), then c.
      std::array<char, 8 + kMaxFeatures * 6 + 1> buf;
      auto out = fmt::format_to(buf.data(), "\x1b[?{}", da.conformance_level);
      for (std::uint16_t f : da.features.first(std::min(da.features.size(), kMaxFeatures)))
        out = fmt::format_to(out, ";{}", f);
      *out++ = 'c';
      effects.reply(std::string_view(buf.data(), static_cast<std::size_t>(out - buf.data())));
      return;
    }
    case stream::DeviceAttributeReq::secondary:
      reply_fixed<32>(effects, "\x1b[>{};{};{}c", da.terminal_type, da.version, da.cartridge);
      return;
    case stream::DeviceAttributeReq::tertiary:
      reply_fixed<32>(effects, "\x1bP!|{:08X}\x1b\\", da.unit_id);
      return;
  }
}

void Handler::device_status(stream::DeviceStatusReq req) {
  switch (req) {
    case stream::DeviceStatusReq::operating_status:
      effects.reply("\x1b[0n");
      return;
    case stream::DeviceStatusReq::cursor_position:
      reply_fixed<32>(effects, "\x1b[{};{}R", cursor_row_1(), cursor_col_1());
      return;
    case stream::DeviceStatusReq::cursor_position_ext:
      reply_fixed<32>(effects, "\x1b[?{};{};1R", cursor_row_1(), cursor_col_1());
      return;
    case stream::DeviceStatusReq::color_scheme: {
      if (effects.color_scheme == nullptr) return;
      const auto scheme = effects.color_scheme(effects.ctx);
      if (!scheme) return;
      effects.reply(*scheme == ColorScheme::dark ? "\x1b[?997;1n" : "\x1b[?997;2n");
      return;
    }
    case stream::DeviceStatusReq::visibility:
      effects.reply(terminal_->flags.visible ? "\x1b[?999;1n" : "\x1b[?999;2n");
      return;
  }
}

void Handler::xtversion() {
  std::string_view name = effects.xtversion != nullptr ? effects.xtversion(effects.ctx) : std::string_view();
  if (name.empty()) name = kBuiltinName;
  if (name.size() > kMaxVersionName) return;
  reply_fixed<288>(effects, "\x1bP>|{}\x1b\\", name);
}

void Handler::size_report(stream::SizeReport kind) {
  if (kind == stream::SizeReport::title) {
    if (!options.title_report) return;
    std::string_view title(reinterpret_cast<const char*>(terminal_->title.data()), terminal_->title.size());
    // The stored terminating NUL is not sent.
    if (!title.empty() && title.back() == '\0') title.remove_suffix(1);
    std::pmr::string out(memory_);
    try {
      out.reserve(title.size() + 5);
    } catch (const std::bad_alloc&) {
      lib::log::warn("stream_terminal", "error reporting title err=error.OutOfMemory");
      return;
    }
    out.append("\x1b]l").append(title).append("\x1b\\");
    effects.reply(out);
    return;
  }
  if (effects.size == nullptr) return;
  const std::optional<SizeInfo> size = effects.size(effects.ctx);
  if (!size) return;
  const size_report::ReportSize report{
      .rows = size->rows, .cols = size->cols, .cell_width = size->width_px, .cell_height = size->height_px};
  std::array<char, size_report::kMaxLength> buf;
  const auto style = static_cast<size_report::Style>(static_cast<std::uint8_t>(kind) + 1);
  const auto n = size_report::encode(buf, style, report);
  if (!n) {
    lib::log::warn("stream_terminal", "error encoding size report err=error.OutOfSpace");
    return;
  }
  effects.reply(std::string_view(buf.data(), *n));
}

void Handler::resize_window(std::uint16_t rows, std::uint16_t cols) {
  if (effects.resize_window != nullptr) effects.resize_window(effects.ctx, ResizeWindowRequest{rows, cols});
}

void Handler::kitty_keyboard_query() {
  reply_fixed<32>(effects, "\x1b[?{}u", unsigned{terminal_->kitty_keyboard_flags()});
}

void Handler::kitty_keyboard_push(std::uint8_t flags) { terminal_->kitty_keyboard_push(flags); }

void Handler::kitty_keyboard_pop(std::uint16_t n) { terminal_->kitty_keyboard_pop(n); }

void Handler::kitty_keyboard_set(stream::KittyKeyboardSetMode mode, std::uint8_t flags) {
  terminal_->kitty_keyboard_set(static_cast<Terminal::KittyKeyboardSet>(mode), flags);
}

void Handler::active_status_display(stream::StatusDisplay which) {
  terminal_->status_display = which == stream::StatusDisplay::status_line ? terminal::StatusDisplay::status_line
                                                                           : terminal::StatusDisplay::main;
}

}  // namespace vorlen::terminal::stream_terminal
