// A cell named by coordinates in one of a screen's coordinate spaces.
#pragma once

#include <cstdint>

namespace vorlen::terminal::point {

// Where row 0 of a space is: `active` the top row of the active area,
// `viewport` the top row of the viewport, `screen` and `history` the first
// row of the list.
enum class Tag : std::uint32_t { active = 0, viewport = 1, screen = 2, history = 3 };

struct Point {
  Tag tag = Tag::active;
  std::uint16_t x = 0;
  std::uint32_t y = 0;

  bool operator==(const Point&) const = default;
};

constexpr Point active(std::uint16_t x, std::uint32_t y) { return {Tag::active, x, y}; }
constexpr Point viewport(std::uint16_t x, std::uint32_t y) { return {Tag::viewport, x, y}; }
constexpr Point screen(std::uint16_t x, std::uint32_t y) { return {Tag::screen, x, y}; }
constexpr Point history(std::uint16_t x, std::uint32_t y) { return {Tag::history, x, y}; }

}  // namespace vorlen::terminal::point
