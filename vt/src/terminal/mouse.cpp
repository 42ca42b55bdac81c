#include "terminal/mouse.hpp"

#include <array>

namespace vorlen::terminal::mouse {

namespace {
struct Name {
  std::string_view name;
  Shape shape;
};

constexpr std::array<Name, 56> kNames = {{
    {"default", Shape::default_}, {"left_ptr", Shape::default_},
    {"context-menu", Shape::context_menu},
    {"help", Shape::help}, {"question_arrow", Shape::help},
    {"pointer", Shape::pointer}, {"hand", Shape::pointer},
    {"progress", Shape::progress}, {"left_ptr_watch", Shape::progress},
    {"wait", Shape::wait}, {"watch", Shape::wait},
    {"cell", Shape::cell},
    {"crosshair", Shape::crosshair}, {"cross", Shape::crosshair},
    {"text", Shape::text}, {"xterm", Shape::text},
    {"vertical-text", Shape::vertical_text},
    {"alias", Shape::alias}, {"dnd-link", Shape::alias},
    {"copy", Shape::copy}, {"dnd-copy", Shape::copy},
    {"move", Shape::move}, {"dnd-move", Shape::move},
    {"no-drop", Shape::no_drop}, {"dnd-no-drop", Shape::no_drop},
    {"not-allowed", Shape::not_allowed}, {"crossed_circle", Shape::not_allowed},
    {"grab", Shape::grab}, {"hand1", Shape::grab},
    {"grabbing", Shape::grabbing},
    {"all-scroll", Shape::all_scroll}, {"fleur", Shape::all_scroll},
    {"col-resize", Shape::col_resize},
    {"row-resize", Shape::row_resize},
    {"n-resize", Shape::n_resize}, {"top_side", Shape::n_resize},
    {"e-resize", Shape::e_resize}, {"right_side", Shape::e_resize},
    {"s-resize", Shape::s_resize}, {"bottom_side", Shape::s_resize},
    {"w-resize", Shape::w_resize}, {"left_side", Shape::w_resize},
    {"ne-resize", Shape::ne_resize}, {"top_right_corner", Shape::ne_resize},
    {"nw-resize", Shape::nw_resize}, {"top_left_corner", Shape::nw_resize},
    {"se-resize", Shape::se_resize}, {"bottom_right_corner", Shape::se_resize},
    {"sw-resize", Shape::sw_resize}, {"bottom_left_corner", Shape::sw_resize},
    {"ew-resize", Shape::ew_resize},
    {"ns-resize", Shape::ns_resize},
    {"nesw-resize", Shape::nesw_resize},
    {"nwse-resize", Shape::nwse_resize},
    {"zoom-in", Shape::zoom_in},
    {"zoom-out", Shape::zoom_out},
}};
}  // namespace

std::optional<Shape> shape_from_string(std::string_view name) {
  if (name.size() < 4 || name.size() > 19) return std::nullopt;
  for (const Name& n : kNames)
    if (n.name == name) return n.shape;
  return std::nullopt;
}

}  // namespace vorlen::terminal::mouse
