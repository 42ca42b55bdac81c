// Terminal-wide switches and the renderer's dirty hints.
#pragma once

#include <cstdint>

namespace vorlen::terminal {

// How the shell redraws its prompt after a resize.
enum class ShellRedrawsPrompt : std::uint8_t { full = 0, none = 1, last_line = 2 };

enum class MouseEvent : std::uint32_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };

enum class MouseFormat : std::uint32_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgr_pixels = 4 };

// XTSHIFTESCAPE: whether shift is captured for mouse reports.
enum class MouseShiftCapture : std::uint8_t { unset = 0, off = 1, on = 2 };

// Renderer hints: set by terminal operations, read and cleared by the render
// state.
struct DirtyFlags {
  bool palette = false;         // palette entries or dynamic colours changed
  bool reverse_colors = false;  // reverse video changed
  bool clear = false;           // the visible grid was replaced or wiped
  bool hint_83 = false;
  bool kitty_images = false;    // set when an application program command (kitty graphics) ends

  bool any() const { return palette || reverse_colors || clear || hint_83 || kitty_images; }
  friend bool operator==(const DirtyFlags&, const DirtyFlags&) = default;
};

struct TerminalFlags {
  ShellRedrawsPrompt shell_redraws_prompt = ShellRedrawsPrompt::full;
  bool modify_other_keys_2 = false;
  MouseEvent mouse_event = MouseEvent::none;
  MouseFormat mouse_format = MouseFormat::x10;
  MouseShiftCapture mouse_shift_capture = MouseShiftCapture::unset;
  std::uint8_t checksum_extension = 0;  // 5 bits, read by the rectangle checksum report
  bool switch_74 = true;
  bool visible = true;            // host-reported visibility (mode 2033 reports)
  bool resize_keeps_rows = true;  // page list resize option, set by the host
  bool switch_77 = false;
  bool switch_78 = false;
  bool switch_79 = false;
  DirtyFlags dirty;

  static constexpr std::uint8_t kChecksumExtensionMask = 0x1F;

  // Creation: every switch off except the checksum extension from the option
  // and the switch of bit 74, `visible` and `resize_keeps_rows`.
  static constexpr TerminalFlags init(std::uint8_t checksum_extension) {
    TerminalFlags f;
    f.checksum_extension = checksum_extension & kChecksumExtensionMask;
    return f;
  }

  // RIS: back to the created state with the checksum extension at its
  // default, keeping `visible` and `resize_keeps_rows`; the dirty hints are
  // cleared and the screen-cleared hint set.
  constexpr void full_reset(std::uint8_t default_checksum_extension) {
    const bool keep_visible = visible;
    const bool keep_resize_keeps_rows = resize_keeps_rows;
    *this = init(default_checksum_extension);
    visible = keep_visible;
    resize_keeps_rows = keep_resize_keeps_rows;
    dirty.clear = true;
  }

  friend bool operator==(const TerminalFlags&, const TerminalFlags&) = default;
};

}  // namespace vorlen::terminal
