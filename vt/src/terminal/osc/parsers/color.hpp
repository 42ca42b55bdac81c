// xterm colour sequences: OSC 4, 5, 10-19, 104, 105, 110-119.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/color.hpp"
#include "terminal/osc/terminator.hpp"

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::color {

struct Target {
  enum class Kind : std::uint8_t { palette, special, dynamic };
  Kind kind = Kind::palette;
  // palette 0-255, special 0-4, dynamic 10-19
  std::uint8_t index = 0;

  friend bool operator==(const Target&, const Target&) = default;
};

struct Request {
  struct Set {
    vorlen::terminal::color::RGB color;
    Target target;
    friend bool operator==(const Set&, const Set&) = default;
  };
  struct Query {
    Target target;
    friend bool operator==(const Query&, const Query&) = default;
  };
  struct Reset {
    Target target;
    friend bool operator==(const Reset&, const Reset&) = default;
  };
  struct ResetPalette {
    friend bool operator==(const ResetPalette&, const ResetPalette&) = default;
  };
  struct ResetSpecial {
    friend bool operator==(const ResetSpecial&, const ResetSpecial&) = default;
  };
  std::variant<Set, Query, Reset, ResetPalette, ResetSpecial> value;

  friend bool operator==(const Request&, const Request&) = default;
};

// The colour-operation command: the sequence number, its requests in arrival
// order (allocated on the parser's allocator) and how it ended.
struct Operation {
  std::uint16_t source = 0;
  std::pmr::vector<Request> requests;
  Terminator terminator = Terminator::st;
};

// The requests of OSC 10-19 starting at first (10-19).
bool parse_get_set_dynamic_color(std::uint8_t first, std::string_view payload,
                                 std::pmr::vector<Request>& out);

// Parses the payload of the colour number the parser is in.
osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator);

}  // namespace vorlen::terminal::osc::parsers::color
