// Turns mouse events into the reports a program asked for with the mouse
// tracking modes, in one of five report formats.
#pragma once

#include <cstdint>
#include <optional>

#include "input/byte_writer.hpp"
#include "renderer/size.hpp"

namespace vorlen::input::mouse_encode {

enum class Action : std::uint8_t { press = 0, release = 1, motion = 2 };

struct MouseEvent {
  Action action = Action::press;
  std::optional<std::int32_t> button;  // 1 left, 2 right, 3 middle, 4-11 further
  float x = 0;  // surface pixels, padding included
  float y = 0;
  std::uint16_t mods = 0;  // bit 0 shift, 1 ctrl, 2 alt
};

// Mouse event kinds (DEC 9, 1000, 1002, 1003).
enum class Tracking : std::uint8_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };
// Report formats (default, DEC 1005, 1006, 1015, 1016).
enum class Format : std::uint8_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgr_pixels = 4 };

struct Cell {
  std::uint16_t column = 0;
  std::uint16_t row = 0;
  bool operator==(const Cell&) const = default;
};

struct Options {
  Tracking event = Tracking::none;
  Format format = Format::x10;
  renderer::size::Geometry size;
  bool any_button_pressed = false;
  bool track_last_cell = false;
  std::optional<Cell> last_cell;  // read only while track_last_cell is on
};

// Writes the report for event (nothing when it is not reported). Returns the
// cell to remember as the last cell, when tracking is on and the event got
// that far; the caller stores it once the report has been delivered.
std::optional<Cell> encode(ByteWriter& w, const MouseEvent& event, const Options& options);

// Longest report any event can give.
inline constexpr std::size_t max_report_len = 64;

}  // namespace vorlen::input::mouse_encode
