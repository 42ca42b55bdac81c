// Modes with their effects on the terminal, SGR on the pen, protection, soft
// reset and the program's palette changes.
#include "lib/log.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {

namespace {

using modes::Mode;

std::optional<MouseEvent> mouse_event_of(Mode m) {
  switch (m) {
    case Mode::mouse_event_x10: return MouseEvent::x10;
    case Mode::mouse_event_normal: return MouseEvent::normal;
    case Mode::mouse_event_button: return MouseEvent::button;
    case Mode::mouse_event_any: return MouseEvent::any;
    default: return std::nullopt;
  }
}

std::optional<MouseFormat> mouse_format_of(Mode m) {
  switch (m) {
    case Mode::mouse_format_utf8: return MouseFormat::utf8;
    case Mode::mouse_format_sgr: return MouseFormat::sgr;
    case Mode::mouse_format_urxvt: return MouseFormat::urxvt;
    case Mode::mouse_format_sgr_pixels: return MouseFormat::sgr_pixels;
    default: return std::nullopt;
  }
}

// The modes DECSTR takes from the default set.
constexpr Mode kSoftResetModes[] = {
    Mode::disable_keyboard, Mode::insert,  Mode::cursor_keys,
    Mode::origin,           Mode::wraparound, Mode::cursor_visible,
    Mode::reverse_wrap,     Mode::keypad_keys, Mode::enable_left_and_right_margin,
    Mode::reverse_wrap_extended,
};

}  // namespace

void Terminal::home_cursor() {
  Screen& s = screen();
  const bool origin = modes.get(Mode::origin);
  s.cursor_absolute(origin ? scrolling_region.left : 0, origin ? scrolling_region.top : 0);
  s.cursor.pending_wrap = false;
}

std::expected<void, Terminal::Error> Terminal::set_mode(Mode mode, bool value) {
  modes.set(mode, value);
  if (auto kind = mouse_event_of(mode)) {
    flags.mouse_event = value ? *kind : MouseEvent::none;
    return {};
  }
  if (auto format = mouse_format_of(mode)) {
    flags.mouse_format = value ? *format : MouseFormat::x10;
    return {};
  }
  switch (mode) {
    case Mode::column_132: {
      if (!modes.get(Mode::enable_mode_3)) {
        modes.set(Mode::column_132, false);
        return {};
      }
      terminal::ResizeRequest req;
      req.cols = value ? 132 : 80;
      req.rows = rows;
      if (auto r = resize(alloc, req); !r) return r;
      erase_display(EraseDisplay::complete, false);
      home_cursor();
      return {};
    }
    case Mode::origin:
      home_cursor();
      return {};
    case Mode::alt_screen_legacy:
    case Mode::alt_screen:
    case Mode::alt_screen_save_cursor_clear_enter: {
      const ScreenModeKind kind = mode == Mode::alt_screen_legacy ? ScreenModeKind::mode_47
                                  : mode == Mode::alt_screen      ? ScreenModeKind::mode_1047
                                                                  : ScreenModeKind::mode_1049;
      auto r = switch_screen_mode(kind, value);
      // The three modes switch one alternate screen: once the primary screen
      // shows, none of them reads as set (1047 set, then 1049 reset, leaves
      // no mode claiming the alternate screen).
      if (r && screens.active_key == terminal::ScreenSet::Key::primary)
        for (Mode m : {Mode::alt_screen_legacy, Mode::alt_screen, Mode::alt_screen_save_cursor_clear_enter})
          modes.set(m, false);
      return r;
    }
    case Mode::enable_left_and_right_margin:
      if (!value) {
        scrolling_region.left = 0;
        scrolling_region.right = static_cast<std::uint16_t>(cols - 1);
      }
      return {};
    case Mode::save_cursor:
      if (value)
        save_cursor();
      else
        restore_cursor();
      return {};
    default:
      return {};
  }
}

namespace {

// Stores the pen in the page; on failure the pen goes back to `before`.
std::expected<void, Terminal::Error> store_pen(Screen& s, const style::Style& before) {
  auto stored = s.manual_style_update();
  if (stored) return {};
  s.cursor.style = before;
  if (auto again = s.manual_style_update(); !again) {
    lib::log::warn("screen", "setAttribute error restoring old style after failure err={}", again.error());
    s.cursor.style = style::Style{};
    (void)s.manual_style_update();
  }
  return std::unexpected(terminal::from_screen(stored.error()));
}

}  // namespace

std::expected<void, Terminal::Error> Terminal::set_attribute(const sgr::Attribute& attr) {
  Screen& s = screen();
  const style::Style before = s.cursor.style;
  if (!sgr::apply(s.cursor.style, attr)) return {};
  return store_pen(s, before);
}

std::expected<void, Terminal::Error> Terminal::set_attributes(std::span<const std::uint16_t> params,
                                                              std::uint32_t sep) {
  Screen& s = screen();
  const style::Style before = s.cursor.style;
  if (!sgr::apply_all(s.cursor.style, params, sep)) return {};
  return store_pen(s, before);
}

void Terminal::set_protected_mode(screen::ProtectedMode mode) {
  Screen& s = screen();
  if (mode == screen::ProtectedMode::off) {
    s.cursor.protected_ = false;
    return;
  }
  s.cursor.protected_ = true;
  s.protected_mode = mode;
}

void Terminal::soft_reset(bool keep_protection_mode) {
  for (Mode m : kSoftResetModes) modes.set(m, modes.default_.get(m));
  scrolling_region = {0, static_cast<std::uint16_t>(rows - 1), 0, static_cast<std::uint16_t>(cols - 1)};

  Screen& s = screen();
  s.cursor.style = style::Style{};
  // The plain style needs no page storage, so this cannot fail.
  (void)s.manual_style_update();
  s.cursor.protected_ = false;
  if (!keep_protection_mode) s.protected_mode = screen::ProtectedMode::off;
  s.saved_cursor.reset();
  s.charset = charsets::CharsetState{};

  status_display = terminal::StatusDisplay::main;
  flags.modify_other_keys_2 = false;
  flags.checksum_extension = default_checksum_extension & TerminalFlags::kChecksumExtensionMask;

  cursor_style_is_default = true;
  modes.set(Mode::cursor_blinking, default_cursor_blink.value_or(true));
  s.cursor.cursor_style = default_cursor_style;

  reset_palette();
}

void Terminal::set_palette_color(std::uint8_t index, color::RGB rgb) {
  colors.palette.set(index, rgb);
  flags.dirty.palette = true;
}

void Terminal::reset_palette_color(std::uint8_t index) {
  colors.palette.reset(index);
  flags.dirty.palette = true;
}

void Terminal::reset_palette() {
  if (colors.palette.reset_all()) flags.dirty.palette = true;
}

}  // namespace vorlen::terminal
