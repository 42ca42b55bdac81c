#include "terminal/style.hpp"

#include <cstring>

namespace vorlen::terminal::style {
namespace {

void pack_payload(const Color& c, std::uint8_t* out) {
  switch (c.kind) {
    case Color::Kind::none:
      break;
    case Color::Kind::palette:
      out[0] = c.payload[0];
      break;
    case Color::Kind::rgb:
      out[0] = c.payload[0];
      out[1] = c.payload[1];
      out[2] = c.payload[2];
      break;
  }
}

}  // namespace

bool Color::eql(const Color& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::none:
      return true;
    case Kind::palette:
      return payload[0] == o.payload[0];
    case Kind::rgb:
      return payload == o.payload;
  }
  return false;
}

bool Style::eql(const Style& o) const {
  return flags == o.flags && fg_color.eql(o.fg_color) && bg_color.eql(o.bg_color) &&
         underline_color.eql(o.underline_color);
}

std::uint64_t Style::hash() const {
  std::uint8_t b[16] = {};
  b[0] = static_cast<std::uint8_t>(fg_color.kind);
  b[1] = static_cast<std::uint8_t>(bg_color.kind);
  b[2] = static_cast<std::uint8_t>(underline_color.kind);
  pack_payload(fg_color, b + 3);
  pack_payload(bg_color, b + 6);
  pack_payload(underline_color, b + 9);
  b[12] = static_cast<std::uint8_t>(flags);
  b[13] = static_cast<std::uint8_t>(flags >> 8);
  std::uint64_t lo = 0, hi = 0;
  for (int i = 0; i < 8; ++i) lo |= std::uint64_t{b[i]} << (8 * i);
  for (int i = 0; i < 8; ++i) hi |= std::uint64_t{b[8 + i]} << (8 * i);
  constexpr std::uint64_t k = 0xBEA225F9EB34556DULL;
  std::uint64_t x = lo ^ hi;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  x *= k;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  return x;
}

}  // namespace vorlen::terminal::style
