// The X11 colour-name list (the X.Org rgb.txt names).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "terminal/color.hpp"

namespace vorlen::terminal::x11_color {

struct Entry {
  std::string_view name;
  color::RGB rgb;
};

inline constexpr std::size_t count = 782;

// Sorted by name length, then by lower-cased name.
extern const std::array<Entry, count> entries;

// Same length, ASCII letter case ignored, spaces significant.
std::optional<color::RGB> lookup(std::string_view name);

}  // namespace vorlen::terminal::x11_color
