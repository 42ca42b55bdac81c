// A selection of cells of one screen, given by two pins of its page list: a
// stream of text in reading order or a rectangle. Also the selection of a
// word, a line and a command's output around a clicked cell, and the drag
// step of a mouse selection gesture.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "terminal/page_list.hpp"
#include "terminal/selection_codepoints.hpp"

namespace vorlen::terminal {

struct Selection {
  using Pin = page_list::Pin;

  // Rectangles whose end lies below-left of the start are `mirrored_forward`,
  // above-right `mirrored_reverse`.
  enum class Order : std::uint8_t {
    forward = 0,
    reverse = 1,
    mirrored_forward = 2,
    mirrored_reverse = 3,
  };

  struct Untracked {
    Pin start{};
    Pin end{};
  };
  // Both references are pins tracked by the page list of the screen.
  struct Tracked {
    Pin* start = nullptr;
    Pin* end = nullptr;
  };
  struct Bounds {
    enum class Tag : std::uint8_t { untracked, tracked };
    Tag tag = Tag::untracked;
    Untracked untracked{};
    Tracked tracked{};
  };

  // `start` is the anchor; `end` may lie before it.
  Bounds bounds{};
  bool rectangle = false;

  static Selection init(Pin start, Pin end, bool rectangle = false) {
    Selection s;
    s.bounds.untracked = {start, end};
    s.rectangle = rectangle;
    return s;
  }

  bool is_tracked() const { return bounds.tag == Bounds::Tag::tracked; }
  // The two ends, read through the references of a tracked selection.
  Pin start() const { return is_tracked() ? *bounds.tracked.start : bounds.untracked.start; }
  Pin end() const { return is_tracked() ? *bounds.tracked.end : bounds.untracked.end; }
  // Moves an end; a tracked selection writes through its reference.
  void set_start(Pin p);
  void set_end(Pin p);

  // The same selection with both ends tracked by `list`. Tracking the second
  // end failing gives the first one back.
  std::expected<Selection, page_list::Error> track(PageList& list) const;
  // Gives the tracked pins back to `list`; the selection becomes untracked at
  // the positions they had. An untracked selection is left as it is.
  void untrack(PageList& list);

  Order order(const PageList& list) const;
  Pin top_left(const PageList& list) const;
  Pin bottom_right(const PageList& list) const;

  // Same start cell, same end cell and the same rectangle flag; whether the
  // selections are tracked and the garbage flags do not count.
  bool eql(const Selection& o) const;

  // Whether the cell `p` lies in the selection; false for a pin that is not
  // a cell of `list`.
  bool contains(const PageList& list, const Pin& p) const;

  // The part of a selection on one row, from corners and absolute rows that
  // the caller computed once (`absolute_row`); no walking of the list.
  static std::optional<Selection> contained_row_cached(bool rectangle, const Pin& top_left,
                                                       const Pin& bottom_right, const Pin& row,
                                                       std::uint16_t top_left_x,
                                                       std::uint32_t top_left_y,
                                                       std::uint16_t bottom_right_x,
                                                       std::uint32_t bottom_right_y,
                                                       std::uint32_t row_y);

  // The part of the selection on the row of `row`, computing the corners.
  std::optional<Selection> contained_row(const PageList& list, const Pin& row) const;
};

namespace selection {

using Pin = page_list::Pin;

// Absolute position of a pin: rows counted from the list's first row. A pin
// whose node is not in the list, or whose row count leaves the u32 range,
// is at row 0, column 0.
struct Absolute {
  std::uint32_t y = 0;
  std::uint16_t x = 0;
  bool found = false;
};
Absolute absolute(const PageList& list, const Pin& p);

// The codepoint that decides a word around `p`: the right half of a wide
// character reads its left half, a wrap placeholder the wide character at the
// start of the next row. None for a cell without text or a pin outside the list.
std::optional<std::uint32_t> select_word_codepoint(const PageList& list, const Pin& p);

// The word (or the run of boundary characters) under `p`, crossing soft
// wraps.
std::optional<Selection> select_word(const PageList& list, const Pin& p,
                                     std::span<const std::uint32_t> boundaries);

// The first word found walking from `start` to `end`, both included.
std::optional<Selection> select_word_between(const PageList& list, const Pin& start,
                                             const Pin& end,
                                             std::span<const std::uint32_t> boundaries);

struct LineOptions {
  Pin pin{};
  // Codepoints trimmed from both ends; none trims nothing.
  std::optional<std::span<const std::uint32_t>> whitespace{};
  // Stop where the cells' shell-integration zone changes.
  bool semantic_prompt_boundary = false;
};

// The soft-wrapped line around a cell.
std::optional<Selection> select_line(const PageList& list, const LineOptions& opts);

// The output of the command around a cell in the output zone, from the
// prompt above it to the next prompt.
std::optional<Selection> select_output(const PageList& list, const Pin& p);

}  // namespace selection

// The state of one mouse selection gesture, set by the press and cleared when
// it ends; `drag` turns a pointer position into a selection.
struct SelectionGesture {
  using Pin = page_list::Pin;

  enum class Mode : std::uint32_t { character = 0, word = 1, line = 2, output = 3 };
  enum class Autoscroll : std::uint32_t { none = 0, up = 1, down = 2 };

  // What a drag needs of the terminal's screen set: the active key, the
  // generation recorded for that slot (if any) and the page list of the
  // screen the slot holds (null when the slot is absent or empty).
  struct Screens {
    std::uint32_t active_key = 0;
    std::optional<std::uint64_t> generation{};
    const PageList* pages = nullptr;
  };

  struct DragEvent {
    Pin pin{};
    double x = 0;
    double y = 0;
    std::span<const std::uint32_t> word_boundaries{};
    std::uint32_t columns = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t grid_left = 0;
    std::uint32_t height = 0;
    bool rectangle = false;
  };

  Pin* anchor = nullptr;
  std::uint64_t screen_generation = 0;
  double press_x = 0;
  std::uint32_t screen_key = 0;
  Mode mode = Mode::character;
  Autoscroll autoscroll = Autoscroll::none;
  std::uint8_t click_count = 0;
  bool dragged = false;

  // The selection for the pointer at `ev`; none leaves the screen without a
  // selection. Updates `dragged` and `autoscroll` once the gesture is live.
  std::optional<Selection> drag(const Screens& screens, const DragEvent& ev);

 private:
  std::optional<Selection> drag_character(const Pin& a, const DragEvent& ev);
};

}  // namespace vorlen::terminal
