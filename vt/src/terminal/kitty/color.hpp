// The kitty colour protocol (OSC 21) requests.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/color.hpp"
#include "terminal/osc/terminator.hpp"

namespace vorlen::terminal::kitty::color {

// Named keys, numbered in this order.
enum class Special : std::uint8_t {
  foreground = 0,
  background = 1,
  selection_foreground = 2,
  selection_background = 3,
  cursor = 4,
  cursor_text = 5,
  visual_bell = 6,
  second_transparent_background = 7,
};

std::optional<Special> special_from_name(std::string_view name);
std::string_view special_name(Special s);

// A palette index or a named key.
using Key = std::variant<std::uint8_t, Special>;

struct OSC {
  struct Request {
    struct Query {
      Key key;
      friend bool operator==(const Query&, const Query&) = default;
    };
    struct Set {
      Key key;
      ::vorlen::terminal::color::RGB color;
      friend bool operator==(const Set&, const Set&) = default;
    };
    struct Reset {
      Key key;
      friend bool operator==(const Reset&, const Reset&) = default;
    };
    std::variant<Query, Set, Reset> value;
    friend bool operator==(const Request&, const Request&) = default;
  };

  std::pmr::vector<Request> list;
  osc::Terminator terminator = osc::Terminator::st;
};

}  // namespace vorlen::terminal::kitty::color
