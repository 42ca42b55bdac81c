// Drives a selection gesture over a small terminal through the C interface:
// presses, drags, releases, autoscroll ticks and word selections at fresh
// grid references, between writes, resizes and viewport scrolls that move or
// drop the rows its anchor is on. Every selection it returns must name cells
// of the screen, and the page lists must stay in balance. The first two bytes
// choose the size; the rest is a list of operations.
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "fuzz_support.hpp"
#include "vorlen.h"

namespace {

using vorlen::fuzz::fail;
using vorlen::fuzz::kCellHeight;
using vorlen::fuzz::kCellWidth;
using vorlen::fuzz::Input;
using vorlen::fuzz::must;

// A grid reference names a cell of the active screen's pages (the node is
// compared before anything is read through it).
void check_ref(VorlenTerminal t, const VorlenGridRef& r, const char* what) {
  const vorlen::terminal::page_list::Pin pin{static_cast<vorlen::terminal::page_list::Node*>(r.node), r.y, r.x};
  if (!t->terminal.screen().pages.pin_is_valid(pin))
    fail(what, fmt::format("cell {},{} is no cell of the screen", r.x, r.y));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  VorlenTerminal t = vorlen::fuzz::new_terminal(data[0], data[1], 16);
  VorlenSelectionGesture g = nullptr;
  must(vorlen_selection_gesture_new(nullptr, &g), "vorlen_selection_gesture_new");

  Input in{data + 2, size - 2};
  std::uint64_t now = 0;
  while (!in.done()) {
    const std::uint8_t op = in.byte();
    const vorlen::terminal::PageList& list = t->terminal.screen().pages;
    switch (op % 8) {
      case 0:
      case 1: vorlen::fuzz::write_op(t, in); break;
      case 2: vorlen::fuzz::resize_op(t, in); break;
      case 3: vorlen::fuzz::scroll_op(t, in); break;
      default: {
        // An event at a viewport cell, with a pointer position in or around
        // the viewport and the time moving on by a random step.
        const auto type = static_cast<std::uint32_t>((op >> 3) % 5);
        VorlenSelectionGestureEvent ev = nullptr;
        must(vorlen_selection_gesture_event_new(nullptr, &ev, type), "event");
        const std::uint8_t bx = in.byte(), by = in.byte(), flags = in.byte();
        VorlenPoint p{};
        p.tag = VORLEN_POINT_VIEWPORT;
        p.coord = {static_cast<std::uint16_t>(bx % list.cols), static_cast<std::uint32_t>(by % list.rows)};
        VorlenGridRef ref{};
        ref.size = sizeof ref;
        must(vorlen_terminal_grid_ref(t, &ref, p), "grid reference");
        const VorlenSelectionGesturePosition pos{static_cast<double>(bx) * 2 - 64,
                                                 static_cast<double>(by) * 2 - 64};
        const VorlenSelectionGestureGeometry geom{list.cols, kCellWidth, flags % 3u,
                                                  static_cast<std::uint32_t>(list.rows) * kCellHeight};
        const VorlenPointCoordinate vp{static_cast<std::uint16_t>(bx % (list.cols + 2)),
                                       static_cast<std::uint32_t>(by % (list.rows + 2))};
        now += flags % 4 == 0 ? 1000 : 50;
        const bool rect = (flags & 0x80) != 0;
        const double distance = 4;
        const std::uint64_t interval = 500;
        // Keys an event type does not take are refused; that is fine here.
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &ref);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_POSITION, &pos);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_GEOMETRY, &geom);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_VIEWPORT_POINT, &vp);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_TIME, &now);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_RECTANGLE, &rect);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_MAX_DISTANCE, &distance);
        (void)vorlen_selection_gesture_event_set(ev, VORLEN_SELECTION_GESTURE_KEY_MAX_INTERVAL, &interval);
        VorlenSelection sel{};
        sel.size = sizeof sel;
        const std::int32_t rc = vorlen_selection_gesture_event(g, t, ev, &sel);
        vorlen_selection_gesture_event_free(ev);
        if (rc == VORLEN_SUCCESS) {
          check_ref(t, sel.start, "selection start");
          check_ref(t, sel.end, "selection end");
        } else if (rc != VORLEN_NO_VALUE) {
          fail("gesture event", fmt::format("type {} result {}", type, rc));
        }
        break;
      }
    }
    vorlen::fuzz::check_screens(t->terminal);
  }
  vorlen_selection_gesture_free(g, t);
  vorlen_terminal_free(t);
  return 0;
}
