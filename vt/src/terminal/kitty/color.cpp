#include "terminal/kitty/color.hpp"

#include <array>

namespace vorlen::terminal::kitty::color {

namespace {
constexpr std::array<std::string_view, 8> kNames = {
    "foreground", "background",  "selection_foreground", "selection_background",
    "cursor",     "cursor_text", "visual_bell",          "second_transparent_background",
};
}  // namespace

std::optional<Special> special_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Special>(i);
  return std::nullopt;
}

std::string_view special_name(Special s) { return kNames[static_cast<std::size_t>(s)]; }

}  // namespace vorlen::terminal::kitty::color
