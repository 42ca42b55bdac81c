// The viewport of a page list: scrolling and the scrollbar.
#include <limits>

#include "terminal/page_list.hpp"

namespace vorlen::terminal {

using page_list::Pin;

void PageList::scroll(const Scroll& s) {
  if (limits.explicit_max_size == 0) {
    viewport = Viewport::active;
    return;
  }
  switch (s.tag) {
    case Scroll::Tag::active: viewport = Viewport::active; break;
    case Scroll::Tag::top: viewport = Viewport::top; break;
    case Scroll::Tag::row: scroll_to_row(s.row); break;
    case Scroll::Tag::delta_row: scroll_delta_row(s.delta); break;
    case Scroll::Tag::delta_prompt: scroll_delta_prompt(s.delta); break;
    case Scroll::Tag::pin:
      if (pin_is_valid(s.pin)) place_viewport(s.pin, false);
      break;
  }
}

void PageList::scroll_to_row(std::uint64_t n) {
  const std::uint64_t history = total_rows > rows ? total_rows - rows : 0;
  if (n == 0) {
    viewport = Viewport::top;
    return;
  }
  if (n >= history) {
    viewport = Viewport::active;
    return;
  }
  if (viewport == Viewport::pin && viewport_pin_row_offset) {
    const auto cur = static_cast<std::int64_t>(*viewport_pin_row_offset);
    scroll_delta_row(static_cast<std::int64_t>(n) - cur);
    return;
  }
  // Walk from the nearer end of the list.
  std::optional<Pin> p;
  if (n < total_rows / 2) {
    p = Pin{pages.first, 0, 0, false}.down(n);
  } else {
    const Node* last = pages.last;
    const Pin bottom{pages.last, static_cast<std::uint16_t>(last->rows() == 0 ? 0 : last->rows() - 1),
                     0, false};
    p = bottom.up(total_rows - 1 - n);
  }
  if (!p) {
    viewport = Viewport::active;
    return;
  }
  *viewport_pin = *p;
  viewport_pin->x = 0;
  viewport_pin_row_offset = n;
  viewport = Viewport::pin;
}

void PageList::scroll_delta_row(std::int64_t d) {
  const std::uint64_t mag =
      d < 0 ? static_cast<std::uint64_t>(-(d + 1)) + 1 : static_cast<std::uint64_t>(d);
  switch (viewport) {
    case Viewport::active: {
      if (d >= 0) return;
      place_viewport(active_top().up_overflow(mag).pin, false);
      return;
    }
    case Viewport::top: {
      if (d <= 0) return;
      place_viewport(Pin{pages.first, 0, 0, false}.down_overflow(mag).pin, false);
      return;
    }
    case Viewport::pin: {
      if (d == 0) return;
      const Pin::Moved m = d > 0 ? viewport_pin->down_overflow(mag) : viewport_pin->up_overflow(mag);
      if (m.overflow != 0) {
        viewport = d > 0 ? Viewport::active : Viewport::top;
        viewport_pin_row_offset.reset();
        return;
      }
      if (viewport_pin_row_offset) {
        if (d > 0) {
          *viewport_pin_row_offset += mag;
        } else if (*viewport_pin_row_offset >= mag) {
          *viewport_pin_row_offset -= mag;
        } else {
          viewport_pin_row_offset.reset();
        }
      }
      place_viewport(m.pin, true);
      return;
    }
  }
}

void PageList::scroll_delta_prompt(std::int64_t d) {
  if (d == 0) return;
  const Pin top = get_top_left(point::Tag::viewport);
  if (top.node == nullptr || top.y >= top.node->rows()) return;
  std::optional<Pin> start;
  if (d < 0) {
    start = top.up(1);
  } else {
    start = top.down(1);
    if (top.row()->prompt() != page::SemanticPrompt::none) {
      while (start && start->row()->prompt() == page::SemanticPrompt::prompt_continuation)
        start = start->down(1);
    }
  }
  if (!start) return;
  PromptIterator it(*start, d < 0 ? Direction::up : Direction::down, std::nullopt);
  std::uint64_t steps = d < 0 ? static_cast<std::uint64_t>(-(d + 1)) + 1 : static_cast<std::uint64_t>(d);
  std::optional<Pin> found;
  while (steps > 0) {
    auto p = it.next();
    if (!p) break;
    found = p;
    --steps;
  }
  if (found) place_viewport(*found, false);
}

void PageList::place_viewport(const Pin& pos, bool keep_offset) {
  if (pin_is_active(pos)) {
    viewport = Viewport::active;
    return;
  }
  if (pos.node == pages.first && pos.y == 0) {
    viewport = Viewport::top;
    return;
  }
  *viewport_pin = Pin{pos.node, pos.y, 0, false};
  viewport = Viewport::pin;
  if (!keep_offset) viewport_pin_row_offset.reset();
}

PageList::Scrollbar PageList::scrollbar() {
  if (limits.explicit_max_size == 0) return {rows, 0, rows};
  const std::uint64_t history = total_rows > rows ? total_rows - rows : 0;
  Scrollbar sb{total_rows, 0, rows};
  switch (viewport) {
    case Viewport::top: sb.offset = 0; break;
    case Viewport::active: sb.offset = history; break;
    case Viewport::pin: {
      if (!viewport_pin_row_offset) {
        std::uint64_t sum = 0;
        for (const Node* it = pages.last; it != nullptr; it = it->prev) {
          sum += it->rows();
          if (it == viewport_pin->node) break;
        }
        viewport_pin_row_offset = total_rows - sum + viewport_pin->y;
      }
      sb.offset = *viewport_pin_row_offset;
      break;
    }
  }
  return sb;
}

}  // namespace vorlen::terminal
