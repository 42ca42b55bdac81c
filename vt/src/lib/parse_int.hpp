// Strict unsigned decimal parsing: digits only, no sign, prefix or spaces.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

namespace vorlen::lib::parse_int {

enum class Error : std::uint8_t { InvalidCharacter, Overflow };
constexpr std::string_view error_name(Error e) {
  return e == Error::Overflow ? "Overflow" : "InvalidCharacter";
}

template <std::unsigned_integral T>
constexpr std::expected<T, Error> parse_int(std::string_view text) {
  if (text.empty()) return std::unexpected(Error::InvalidCharacter);
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(Error::InvalidCharacter);
    auto digit = static_cast<T>(c - '0');
    constexpr T max = std::numeric_limits<T>::max();
    if (value > (max - digit) / 10) return std::unexpected(Error::Overflow);
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

}  // namespace vorlen::lib::parse_int
