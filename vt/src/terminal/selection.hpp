// The selection record a screen keeps: two ends, untracked pin values or
// pins tracked by the screen's page list, and whether it is a rectangle.
#pragma once

#include <variant>

#include "terminal/page_list_pin.hpp"

namespace vorlen::terminal {

struct SelectionUntracked {
  page_list::Pin start{};
  page_list::Pin end{};
};
struct SelectionTracked {
  page_list::Pin* start = nullptr;
  page_list::Pin* end = nullptr;
};

struct Selection {
  using Untracked = SelectionUntracked;
  using Tracked = SelectionTracked;

  std::variant<Untracked, Tracked> bounds{};
  bool rectangle = false;

  bool tracked() const { return std::holds_alternative<Tracked>(bounds); }
  page_list::Pin start() const {
    if (auto* t = std::get_if<Tracked>(&bounds)) return *t->start;
    return std::get<Untracked>(bounds).start;
  }
  page_list::Pin end() const {
    if (auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
    return std::get<Untracked>(bounds).end;
  }
};

}  // namespace vorlen::terminal
