// CSI dispatch of the stream: decides by final byte, intermediates and
// parameter count which handler action runs, or which warning is logged.
// Included by stream.hpp only.
#pragma once

#include "terminal/stream.hpp"

namespace vorlen::terminal::stream {

namespace csi_detail {

inline void warn(std::string_view text, const CsiRecord& rec) { lib::log::warn("stream", "{}{}", text, rec); }

// "ignoring unimplemented CSI X with intermediates: " + the intermediates.
inline void warn_intermediates(char final, const CsiRecord& rec) {
  lib::log::warn("stream", "ignoring unimplemented CSI {} with intermediates: {}", final, rec.intermediates_text());
}

// No parameter gives 1, one is passed on (0 included), more are rejected.
inline std::optional<std::uint16_t> count(const CsiRecord& rec) {
  if (rec.params_len == 0) return 1;
  if (rec.params_len == 1) return rec.params_data[0];
  return std::nullopt;
}

inline std::uint16_t param(const CsiRecord& rec, std::size_t i) {
  return i < rec.params_len ? rec.params_data[i] : 0;
}

inline bool one_intermediate(const CsiRecord& rec, std::uint8_t c) {
  return rec.intermediates_len == 1 && rec.intermediates_data[0] == c;
}

}  // namespace csi_detail

// CUP, EL and SGR without intermediates: csi_final takes them here directly.
template <class Handler, Answers answers>
void Stream<Handler, answers>::csi_cursor_pos(const CsiRecord& rec) {
  using namespace csi_detail;
  if (rec.intermediates_len != 0) {
    warn_intermediates('H', rec);
  } else if (rec.params_len <= 2) {
    handler.cursor_pos(rec.params_len >= 1 ? param(rec, 0) : 1, rec.params_len >= 2 ? param(rec, 1) : 1);
  } else {
    warn("invalid CUP command: ", rec);
  }
}

template <class Handler, Answers answers>
void Stream<Handler, answers>::csi_erase_line(const CsiRecord& rec) {
  using namespace csi_detail;
  const bool prot = one_intermediate(rec, '?');
  const std::uint16_t p0 = param(rec, 0);
  if ((rec.intermediates_len != 0 && !prot) || rec.params_len > 1 || p0 > 2) {
    warn("invalid erase line command: ", rec);
    return;
  }
  handler.erase_line(static_cast<EraseLine>(p0), prot);
}

// The whole list at once where the handler takes it, else one attribute at a
// time.
template <class Handler, Answers answers>
void Stream<Handler, answers>::csi_sgr(const CsiRecord& rec) {
  if constexpr (requires { handler.set_attributes(rec.params(), rec.params_sep); }) {
    act("set_attribute", [&] { return handler.set_attributes(rec.params(), rec.params_sep); });
  } else {
    sgr::Parser p(rec.params(), rec.params_sep);
    while (auto attr = p.next()) act("set_attribute", [&] { return handler.set_attribute(*attr); });
  }
}

template <class Handler, Answers answers>
void Stream<Handler, answers>::csi_dispatch(const CsiRecord& rec) {
  using namespace csi_detail;
  const std::size_t nparams = rec.params_len;
  const std::size_t ninter = rec.intermediates_len;
  const std::uint16_t p0 = param(rec, 0);
  const std::uint16_t p1 = param(rec, 1);

  // A counted command without intermediates: letter names it in the
  // intermediates warning.
  auto counted = [&](char letter, std::string_view invalid, auto&& action) {
    if (ninter != 0) {
      warn_intermediates(letter, rec);
      return;
    }
    if (auto n = count(rec))
      action(*n);
    else
      warn(invalid, rec);
  };

  switch (rec.final) {
    case '@':
      if (ninter != 0) {
        warn("ignoring unimplemented CSI @: ", rec);
      } else if (auto n = count(rec)) {
        handler.insert_blanks(std::max<std::uint16_t>(*n, 1));
      } else {
        warn("invalid ICH command: ", rec);
      }
      return;
    case 'A':
    case 'k':
      counted('A', "invalid cursor up command: ", [&](std::uint16_t n) { handler.cursor_up(n); });
      return;
    case 'B':
      counted('B', "invalid cursor down command: ", [&](std::uint16_t n) { handler.cursor_down(n); });
      return;
    case 'C':
      counted('C', "invalid cursor right command: ", [&](std::uint16_t n) { handler.cursor_right(n); });
      return;
    case 'D':
    case 'j':
      counted('D', "invalid cursor left command: ", [&](std::uint16_t n) { handler.cursor_left(n); });
      return;
    case 'E':
      counted('E', "invalid cursor down command: ", [&](std::uint16_t n) {
        handler.cursor_down(n);
        handler.carriage_return();
      });
      return;
    case 'F':
      counted('F', "invalid cursor up command: ", [&](std::uint16_t n) {
        handler.cursor_up(n);
        handler.carriage_return();
      });
      return;
    case 'G':
    case '`':
      counted('G', "invalid HPA command: ", [&](std::uint16_t n) { handler.cursor_col_absolute(n); });
      return;
    case 'H':
    case 'f':
      csi_cursor_pos(rec);
      return;
    case 'I':
      counted('I', "invalid horizontal tab command: ", [&](std::uint16_t n) { handler.horizontal_tab(n); });
      return;
    case 'J': {
      const bool prot = one_intermediate(rec, '?');
      if ((ninter != 0 && !prot) || nparams > 1 ||
          (nparams == 1 && p0 > 3 && p0 != static_cast<std::uint16_t>(EraseDisplay::scroll_complete))) {
        warn("invalid erase display command: ", rec);
        return;
      }
      handler.erase_display(static_cast<EraseDisplay>(p0), prot);
      return;
    }
    case 'K':
      csi_erase_line(rec);
      return;
    case 'L':
      counted('L', "invalid IL command: ", [&](std::uint16_t n) { handler.insert_lines(n); });
      return;
    case 'M':
      counted('M', "invalid DL command: ", [&](std::uint16_t n) { handler.delete_lines(n); });
      return;
    case 'P':
      counted('P', "invalid delete characters command: ", [&](std::uint16_t n) { handler.delete_chars(n); });
      return;
    case 'S':
      counted('S', "invalid scroll up command: ", [&](std::uint16_t n) { act("scroll_up", [&] { return handler.scroll_up(n); }); });
      return;
    case 'T':
      counted('T', "invalid scroll down command: ", [&](std::uint16_t n) { handler.scroll_down(n); });
      return;
    case 'W':
      if (ninter >= 2) {
        warn_intermediates('W', rec);
      } else if (ninter == 1) {
        if (one_intermediate(rec, '?') && nparams == 1 && p0 == 5)
          handler.tab_reset();
        else
          warn("invalid cursor tabulation control: ", rec);
      } else if (nparams == 0 || (nparams == 1 && p0 == 0)) {
        handler.tab_set();
      } else if (nparams == 1 && p0 == 2) {
        handler.tab_clear(TabClear::current);
      } else if (nparams == 1 && p0 == 5) {
        handler.tab_clear(TabClear::all);
      } else {
        warn("invalid cursor tabulation control: ", rec);
      }
      return;
    case 'X':
      counted('X', "invalid erase characters command: ", [&](std::uint16_t n) { handler.erase_chars(n); });
      return;
    case 'Z':
      counted('Z', "invalid horizontal tab back command: ", [&](std::uint16_t n) { handler.horizontal_tab_back(n); });
      return;
    case 'a':
      counted('a', "invalid HPR command: ", [&](std::uint16_t n) { handler.cursor_col_relative(n); });
      return;
    case 'b':
      counted('b', "invalid print repeat command: ",
              [&](std::uint16_t n) { act("print_repeat", [&] { return handler.print_repeat(n); }); });
      return;
    case 'c':
      if (ninter == 0) {
        handler.device_attributes(DeviceAttributeReq::primary);
      } else if (one_intermediate(rec, '>')) {
        handler.device_attributes(DeviceAttributeReq::secondary);
      } else if (one_intermediate(rec, '=')) {
        handler.device_attributes(DeviceAttributeReq::tertiary);
      } else {
        log_unsupported_once(p0, Level::warn, "stream", "invalid device attributes command: {}", rec);
      }
      return;
    case 'd':
      counted('d', "invalid VPA command: ", [&](std::uint16_t n) { handler.cursor_row_absolute(n); });
      return;
    case 'e':
      counted('e', "invalid VPR command: ", [&](std::uint16_t n) { handler.cursor_row_relative(n); });
      return;
    case 'g':
      if (ninter != 0) {
        warn_intermediates('g', rec);
      } else if (nparams >= 2 || (answers == Answers::core && nparams == 0)) {
        warn("invalid tab clear command: ", rec);
      } else if (p0 > 255) {
        lib::log::warn("stream", "invalid tab clear mode: {}", p0);
      } else if (p0 == 0) {
        handler.tab_clear(TabClear::current);
      } else if (p0 == 3) {
        handler.tab_clear(TabClear::all);
      } else {
        lib::log::warn("stream", "unknown tab clear mode: @enumFromInt({})", p0);
      }
      return;
    case 'h':
    case 'l': {
      const bool set = rec.final == 'h';
      if (ninter > 1 || (ninter == 1 && rec.intermediates_data[0] != '?')) {
        warn("invalid set mode command: ", rec);
        return;
      }
      const bool ansi = ninter == 0;
      for (std::uint16_t v : rec.params()) {
        if (auto m = modes::mode_from_int(v, ansi)) {
          if (set)
            act("set_mode", [&] { return handler.set_mode(*m); });
          else
            act("reset_mode", [&] { return handler.reset_mode(*m); });
        } else {
          log_unsupported_once(v, Level::warn, "stream", "unimplemented mode: {}", v);
        }
      }
      return;
    }
    case 'm':
      if (ninter == 0) {
        csi_sgr(rec);
      } else if (ninter >= 2) {
        warn_intermediates('m', rec);
      } else if (rec.intermediates_data[0] == '>') {
        if (nparams == 0) {
          handler.modify_key_format(false);
        } else if (nparams > 2 || (p0 != 0 && p0 != 1 && p0 != 2 && p0 != 4)) {
          warn("invalid setModifyKeyFormat: ", rec);
        } else {
          handler.modify_key_format(nparams == 2 && p0 == 4 && p1 == 2);
        }
      } else {
        const std::uint8_t marker = rec.intermediates_data[0];
        log_unsupported_once(marker, Level::warn, "stream", "unknown CSI m with intermediate: {}", marker);
      }
      return;
    case 'n':
      if (ninter == 0) {
        if (nparams == 1 && p0 == 5)
          handler.device_status(DeviceStatusReq::operating_status);
        else if (nparams == 1 && p0 == 6)
          handler.device_status(DeviceStatusReq::cursor_position);
        else
          warn("invalid device status report command: ", rec);
      } else if (rec.intermediates_data[0] == '?') {
        if (ninter == 1 && nparams == 1 && p0 == 6 && answers == Answers::app)
          handler.device_status(DeviceStatusReq::cursor_position_ext);
        else if (ninter == 1 && nparams == 1 && p0 == 996)
          handler.device_status(DeviceStatusReq::color_scheme);
        else if (ninter == 1 && nparams == 1 && p0 == 998)
          handler.device_status(DeviceStatusReq::visibility);
        else
          warn("invalid device status report command: ", rec);
      } else if (one_intermediate(rec, '>')) {
        handler.modify_key_format(false);
      } else if (ninter == 1) {
        lib::log::warn("stream", "unknown CSI n with intermediate: {}", rec.intermediates_data[0]);
      } else {
        warn_intermediates('n', rec);
      }
      return;
    case 'p': {
      const bool ansi_request = one_intermediate(rec, '$');
      const bool dec_request =
          ninter == 2 && rec.intermediates_data[0] == '?' && rec.intermediates_data[1] == '$';
      if (ansi_request || dec_request) {
        if (nparams != 1) {
          warn("invalid DECRQM command: ", rec);
        } else if (auto m = modes::mode_from_int(p0, ansi_request)) {
          handler.request_mode(*m);
        } else {
          handler.request_mode_unknown(p0, ansi_request);
        }
      } else if (one_intermediate(rec, '!')) {
        if (nparams == 0)
          handler.soft_reset();
        else
          warn("invalid DECSTR command: ", rec);
      } else {
        warn_intermediates('p', rec);
      }
      return;
    }
    case 'q':
      if (one_intermediate(rec, ' ')) {
        if (nparams >= 2)
          warn("invalid set cursor style command: ", rec);
        else if (p0 > 6)
          lib::log::warn("stream", "invalid cursor style value: {}", p0);
        else
          handler.cursor_style(static_cast<CursorStyleReq>(p0));
      } else if (one_intermediate(rec, '"')) {
        if (nparams >= 2 || p0 > 2)
          warn("invalid set protected mode command: ", rec);
        else
          handler.protected_mode(p0 == 1 ? ProtectedMode::dec : ProtectedMode::off);
      } else if (one_intermediate(rec, '>')) {
        handler.xtversion();
      } else {
        warn_intermediates('q', rec);
      }
      return;
    case 'r':
      if (ninter == 0) {
        if (nparams <= 2)
          handler.top_and_bottom_margin(p0, p1);
        else
          warn("invalid DECSTBM command: ", rec);
      } else if (one_intermediate(rec, '?')) {
        for (std::uint16_t v : rec.params()) {
          if (auto m = modes::mode_from_int(v, false))
            act("restore_mode", [&] { return handler.restore_mode(*m); });
          else
            lib::log::warn("stream", "unimplemented restore mode: {}", v);
        }
      } else {
        warn("ignoring unimplemented CSI r: ", rec);
      }
      return;
    case 's':
      if (ninter == 0) {
        if (nparams == 0)
          handler.left_and_right_margin_ambiguous();
        else if (nparams <= 2)
          handler.left_and_right_margin(p0, p1);
        else
          warn("invalid DECSLRM command: ", rec);
      } else if (one_intermediate(rec, '?')) {
        for (std::uint16_t v : rec.params()) {
          if (auto m = modes::mode_from_int(v, false))
            handler.save_mode(*m);
          else
            lib::log::warn("stream", "unimplemented save mode: {}", v);
        }
      } else if (one_intermediate(rec, '>')) {
        if (nparams == 0 || (nparams == 1 && p0 == 0))
          handler.mouse_shift_capture(false);
        else if (nparams == 1 && p0 == 1)
          handler.mouse_shift_capture(true);
        else
          warn("invalid XTSHIFTESCAPE command: ", rec);
      } else if (ninter == 1) {
        warn("unknown CSI s with intermediate: ", rec);
      } else {
        warn("ignoring unimplemented CSI s with intermediates: ", rec);
      }
      return;
    case 't':
      if (ninter != 0) {
        warn("ignoring unimplemented CSI t with intermediates: ", rec);
        return;
      }
      window_operation(rec);
      return;
    case 'u':
      if (ninter == 0) {
        handler.restore_cursor();
      } else if (ninter >= 2) {
        warn("ignoring unimplemented CSI u: ", rec);
      } else {
        switch (rec.intermediates_data[0]) {
          case '?':
            handler.kitty_keyboard_query();
            break;
          case '>': {
            const std::uint16_t flags = nparams == 1 ? p0 : 0;
            if (flags > 31)
              warn("invalid pushKittyKeyboard command: ", rec);
            else
              handler.kitty_keyboard_push(static_cast<std::uint8_t>(flags));
            break;
          }
          case '<':
            handler.kitty_keyboard_pop(nparams == 1 ? p0 : 1);
            break;
          case '=': {
            const std::uint16_t mode = nparams >= 2 ? p1 : 1;
            if (p0 > 31 || mode < 1 || mode > 3)
              warn("invalid setKittyKeyboard command: ", rec);
            else
              handler.kitty_keyboard_set(static_cast<KittyKeyboardSetMode>(mode), static_cast<std::uint8_t>(p0 & 0x1F));
            break;
          }
          default:
            warn("unknown CSI u with intermediate: ", rec);
            break;
        }
      }
      return;
    case 'y':
      if (one_intermediate(rec, '#')) {
        if (nparams <= 1)
          handler.checksum_extension(p0);
        else
          warn("invalid XTCHECKSUM command: ", rec);
      } else if (one_intermediate(rec, '*')) {
        if (nparams <= 6)
          handler.checksum_rect(ChecksumRect{
              .id = p0, .top = param(rec, 2), .left = param(rec, 3), .bottom = param(rec, 4), .right = param(rec, 5)});
        else
          warn("invalid DECRQCRA command: ", rec);
      } else {
        warn("ignoring unimplemented CSI y: ", rec);
      }
      return;
    case '}':
      if (one_intermediate(rec, '$') && nparams == 1 && p0 <= 1)
        handler.active_status_display(static_cast<StatusDisplay>(p0));
      else
        warn("unimplemented CSI callback: ", rec);
      return;
    default:
      warn("unimplemented CSI action: ", rec);
      return;
  }
}

// CSI t without intermediates.
template <class Handler, Answers answers>
void Stream<Handler, answers>::window_operation(const CsiRecord& rec) {
  using namespace csi_detail;
  const std::size_t nparams = rec.params_len;
  if (nparams == 0) {
    lib::log::err("stream", "ignoring CSI t with no parameters: {}", rec);
    return;
  }
  const std::uint16_t p0 = rec.params_data[0];
  auto report = [&](SizeReport kind) {
    if (nparams == 1)
      handler.size_report(kind);
    else
      lib::log::warn("stream", "ignoring CSI {} t with extra parameters: {}", p0, rec);
  };
  switch (p0) {
    case 8:
      if (nparams <= 3)
        handler.resize_window(param(rec, 1), param(rec, 2));
      else
        lib::log::warn("stream", "ignoring CSI 8 t with extra parameters: {}", rec);
      return;
    case 14: report(SizeReport::text_area_pixels); return;
    case 16: report(SizeReport::cell_pixels); return;
    case 18: report(SizeReport::text_area_cells); return;
    case 19: report(SizeReport::screen_cells); return;
    case 21: report(SizeReport::title); return;
    case 22:
    case 23:
      // The title stack is not kept.
      if ((nparams == 2 || nparams == 3) && (rec.params_data[1] == 0 || rec.params_data[1] == 2)) return;
      log_unsupported_once(p0, Level::warn, "stream", "ignoring CSI 22/23 t with extra parameters: {}", rec);
      return;
    default:
      log_unsupported_once(p0, Level::warn, "stream", "ignoring CSI t with unimplemented parameter: {}", rec);
      return;
  }
}

}  // namespace vorlen::terminal::stream
