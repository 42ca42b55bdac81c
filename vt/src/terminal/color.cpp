#include "terminal/color.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "terminal/x11_color.hpp"

namespace vorlen::terminal::color {
namespace {

constexpr bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool all_hex(std::string_view s) { return std::all_of(s.begin(), s.end(), is_hex); }

// Splits hex digits evenly into three components.
std::expected<RGB, Error> parse_hex_triplet(std::string_view digits) {
  if (digits.size() != 3 && digits.size() != 6 && digits.size() != 9 && digits.size() != 12)
    return std::unexpected(Error::InvalidFormat);
  if (!all_hex(digits)) return std::unexpected(Error::InvalidFormat);
  std::size_t n = digits.size() / 3;
  RGB out;
  std::uint8_t* comps[3] = {&out.r, &out.g, &out.b};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = RGB::from_hex(digits.substr(i * n, n));
    if (!v) return std::unexpected(v.error());
    *comps[i] = *v;
  }
  return out;
}

template <class F>
std::expected<RGB, Error> parse_three(std::string_view rest, F&& component) {
  std::array<std::string_view, 3> parts;
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t slash = rest.find('/');
    if (i < 2) {
      if (slash == std::string_view::npos) return std::unexpected(Error::InvalidFormat);
      parts[i] = rest.substr(0, slash);
      rest.remove_prefix(slash + 1);
    } else {
      if (slash != std::string_view::npos) return std::unexpected(Error::InvalidFormat);
      parts[i] = rest;
    }
  }
  RGB out;
  std::uint8_t* comps[3] = {&out.r, &out.g, &out.b};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = component(parts[i]);
    if (!v) return std::unexpected(v.error());
    *comps[i] = *v;
  }
  return out;
}

}  // namespace

std::expected<std::uint8_t, Error> RGB::from_hex(std::string_view digits) {
  if (digits.empty() || digits.size() > 4 || !all_hex(digits))
    return std::unexpected(Error::InvalidFormat);
  std::uint32_t v = 0;
  for (char c : digits) v = v * 16 + hex_value(c);
  std::uint32_t max = (1u << (4 * digits.size())) - 1;
  return static_cast<std::uint8_t>(v * 255 / max);
}

std::expected<std::uint8_t, Error> RGB::from_intensity(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::unexpected(Error::InvalidFormat);
  for (char c : whole)
    if (c < '0' || c > '9') return std::unexpected(Error::InvalidFormat);
  for (char c : frac)
    if (c < '0' || c > '9') return std::unexpected(Error::InvalidFormat);
  double value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    if (value > 1) return std::unexpected(Error::InvalidFormat);
  }
  double scale = 0.1;
  std::size_t kept = std::min<std::size_t>(frac.size(), 15);
  for (std::size_t i = 0; i < kept; ++i) {
    value += (frac[i] - '0') * scale;
    scale /= 10;
  }
  if (negative && value != 0) return std::unexpected(Error::InvalidFormat);
  if (value > 1) return std::unexpected(Error::InvalidFormat);
  return static_cast<std::uint8_t>(value * 255);
}

std::expected<RGB, Error> RGB::parse(std::string_view text) {
  std::string_view s = trim_blanks(text);
  if (s.empty()) return std::unexpected(Error::InvalidFormat);
  if (s.front() == '#') return parse_hex_triplet(s.substr(1));
  if (s.size() >= 3 && s.size() <= 22) {
    if (auto named = x11_color::lookup(s)) return *named;
  }
  if ((s.size() == 3 || s.size() == 6) && all_hex(s)) return parse_hex_triplet(s);
  if (s.size() > 8) {
    if (s.starts_with("rgb:")) return parse_three(s.substr(4), RGB::from_hex);
    if (s.starts_with("rgbi:")) return parse_three(s.substr(5), RGB::from_intensity);
  }
  return std::unexpected(Error::InvalidFormat);
}

void encode_rgb16(RGB c, std::string& out) {
  fmt::format_to(std::back_inserter(out), "rgb:{:04x}/{:04x}/{:04x}", c.r * 257u, c.g * 257u,
                 c.b * 257u);
}

}  // namespace vorlen::terminal::color

namespace vorlen::terminal::x11_color {

std::optional<color::RGB> lookup(std::string_view name) {
  auto first = std::lower_bound(entries.begin(), entries.end(), name.size(),
                                [](const Entry& e, std::size_t n) { return e.name.size() < n; });
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  for (auto it = first; it != entries.end() && it->name.size() == name.size(); ++it) {
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (lower(it->name[i]) != lower(name[i])) {
        same = false;
        break;
      }
    }
    if (same) return it->rgb;
  }
  return std::nullopt;
}

}  // namespace vorlen::terminal::x11_color
