// Mouse selection gestures: counts presses into single, double and triple
// clicks by time and distance, selects what each click count names (nothing,
// a word, a line, a command's output), extends the selection while dragging
// and scrolls the viewport one row per autoscroll tick while a drag holds the
// pointer above or below it. The anchor is a pin tracked at the first press,
// so it follows scrolling and new output. The tracker only computes
// selections; the host decides whether to apply them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "terminal/selection.hpp"

namespace vorlen::terminal {

class Terminal;

namespace selection_gesture {

using Pin = page_list::Pin;
using Kind = SelectionGesture::Mode;  // cell (character), word, line, output

enum class Error : std::uint8_t { OutOfMemory };

// Columns, cell width, left padding and viewport height, in the unit of the
// pointer positions.
struct Geometry {
  std::uint32_t columns = 0;
  std::uint32_t cell_width = 0;
  std::uint32_t left_padding = 0;
  std::uint32_t height = 0;
};

struct Press {
  Pin pin{};
  double x = 0;
  double y = 0;
  double max_distance = 0;
  std::optional<std::uint64_t> time{};
  std::uint64_t max_interval = 0;
  std::span<const std::uint32_t> word_boundaries{};
  std::array<Kind, 3> kinds{Kind::character, Kind::word, Kind::line};
};

struct Drag {
  Pin pin{};
  double x = 0;
  double y = 0;
  std::span<const std::uint32_t> word_boundaries{};
  Geometry geometry{};
  bool rectangle = false;
};

struct AutoscrollTick {
  std::uint16_t viewport_x = 0;
  std::uint32_t viewport_y = 0;
  double x = 0;
  double y = 0;
  std::span<const std::uint32_t> word_boundaries{};
  Geometry geometry{};
  bool rectangle = false;
};

class Tracker {
 public:
  // None: the event selects nothing.
  std::expected<std::optional<Selection>, Error> press(Terminal& t, const Press& ev);
  std::optional<Selection> release();
  std::optional<Selection> drag(Terminal& t, const Drag& ev);
  std::optional<Selection> autoscroll(Terminal& t, const AutoscrollTick& ev);
  // The word at the anchor; ends the gesture.
  std::optional<Selection> select_word(Terminal& t, std::span<const std::uint32_t> boundaries);

  // Ends the gesture, giving the anchor back to its page list when its screen
  // still exists. Without the terminal the pin is left to the page list.
  void reset(Terminal* t);

  std::uint8_t click_count() const { return state_.click_count; }
  Kind kind() const { return state_.mode; }
  SelectionGesture::Autoscroll autoscroll_direction() const { return state_.autoscroll; }

 private:
  // The anchor's screen is still the active screen, the same instance.
  bool same_screen(const Terminal& t) const;
  SelectionGesture::Screens screens(const Terminal& t) const;

  SelectionGesture state_{};
  std::optional<std::uint64_t> press_time_{};
  double press_y_ = 0;
};

}  // namespace selection_gesture
}  // namespace vorlen::terminal
