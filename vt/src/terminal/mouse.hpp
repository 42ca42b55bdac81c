// Pointer shapes a program can ask for (OSC 22).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlen::terminal::mouse {

enum class Shape : std::uint8_t {
  default_ = 0, context_menu, help, pointer, progress, wait, cell, crosshair, text,
  vertical_text, alias, copy, move, no_drop, not_allowed, grab, grabbing, all_scroll,
  col_resize, row_resize, n_resize, e_resize, s_resize, w_resize, ne_resize, nw_resize,
  se_resize, sw_resize, ew_resize, ns_resize, nesw_resize, nwse_resize, zoom_in, zoom_out,
};

// Exact, case-sensitive lookup of the CSS and X cursor names.
std::optional<Shape> shape_from_string(std::string_view name);

}  // namespace vorlen::terminal::mouse
