// Colour values and their text forms.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vorlen::terminal::color {

enum class Error : std::uint8_t { InvalidFormat };

struct RGB {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const RGB&, const RGB&) = default;

  // Parses an X11 colour specification: "#" forms, colour names, bare hex,
  // "rgb:" and "rgbi:" forms.
  static std::expected<RGB, Error> parse(std::string_view text);
  // One component of 1 to 4 hexadecimal digits, scaled to 0-255.
  static std::expected<std::uint8_t, Error> from_hex(std::string_view digits);
  // One intensity between 0 and 1, scaled to 0-255.
  static std::expected<std::uint8_t, Error> from_intensity(std::string_view text);
};

// Appends "rgb:rrrr/gggg/bbbb" (each component times 257, 4 lower-case hex digits).
void encode_rgb16(RGB color, std::string& out);

}  // namespace vorlen::terminal::color
