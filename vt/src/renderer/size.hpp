// Surface geometry and conversion between surface pixels, terminal pixels
// (inside the padding) and grid cells.
#pragma once

#include <cstdint>

namespace vorlen::renderer::size {

struct Padding {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  std::uint32_t right = 0;
  std::uint32_t left = 0;
};

struct Geometry {
  std::uint32_t screen_width = 1;  // pixels, padding included
  std::uint32_t screen_height = 1;
  std::uint32_t cell_width = 1;  // never 0
  std::uint32_t cell_height = 1;
  Padding padding;

  // Grid size in cells (0 when the padding leaves no room).
  std::uint32_t columns() const;
  std::uint32_t rows() const;
};

struct Coordinate {
  enum class Kind : std::uint8_t { surface, terminal, grid };

  Kind kind = Kind::surface;
  double x = 0;  // pixels (surface and terminal kinds)
  double y = 0;
  std::uint16_t column = 0;  // cells (grid kind)
  std::uint16_t row = 0;

  static Coordinate surface(double px, double py) { return {Kind::surface, px, py, 0, 0}; }
  static Coordinate terminal(double px, double py) { return {Kind::terminal, px, py, 0, 0}; }
  static Coordinate grid(std::uint16_t col, std::uint16_t r) { return {Kind::grid, 0, 0, col, r}; }

  Coordinate convert(Kind target, const Geometry& geometry) const;
};

}  // namespace vorlen::renderer::size
