#include "renderer/size.hpp"

#include <cmath>

namespace vorlen::renderer::size {
namespace {

std::uint32_t cells(std::uint32_t screen, std::uint32_t pad_a, std::uint32_t pad_b,
                    std::uint32_t cell) {
  const std::uint64_t pads = std::uint64_t{pad_a} + pad_b;
  if (cell == 0 || pads >= screen) return 0;
  return static_cast<std::uint32_t>((screen - pads) / cell);
}

// Pixels to a cell index: clamped below at 0 and above at the last cell.
std::uint16_t to_cell(double px, std::uint32_t cell, std::uint32_t count) {
  const std::uint32_t last_index = count == 0 ? 0 : count - 1;
  const double last = last_index > 0xFFFF ? 0xFFFF : last_index;
  if (!(px > 0)) return 0;  // also NaN
  const double index = std::trunc(px / cell);
  return static_cast<std::uint16_t>(index < last ? index : last);
}

}  // namespace

std::uint32_t Geometry::columns() const {
  return cells(screen_width, padding.left, padding.right, cell_width);
}

std::uint32_t Geometry::rows() const {
  return cells(screen_height, padding.top, padding.bottom, cell_height);
}

Coordinate Coordinate::convert(Kind target, const Geometry& g) const {
  if (target == kind) return *this;
  // Everything goes through terminal pixels.
  double tx = x;
  double ty = y;
  switch (kind) {
    case Kind::surface:
      tx = x - g.padding.left;
      ty = y - g.padding.top;
      break;
    case Kind::terminal: break;
    case Kind::grid:
      tx = static_cast<double>(column) * g.cell_width;
      ty = static_cast<double>(row) * g.cell_height;
      break;
  }
  switch (target) {
    case Kind::surface: return surface(tx + g.padding.left, ty + g.padding.top);
    case Kind::terminal: return terminal(tx, ty);
    case Kind::grid:
      return grid(to_cell(tx, g.cell_width, g.columns()), to_cell(ty, g.cell_height, g.rows()));
  }
  return *this;
}

}  // namespace vorlen::renderer::size
