#include "terminal/osc/base64_scalar.hpp"

namespace vorlen::terminal::osc::base64_scalar {
namespace {

constexpr int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::size_t max_decoded_length(std::string_view in) { return (in.size() + 3) / 4 * 3; }

std::optional<std::size_t> decode(std::string_view in, std::span<std::uint8_t> out) {
  // Strip up to two "=" of padding, which must complete a group of four.
  std::size_t pad = 0;
  while (pad < 2 && !in.empty() && in.back() == '=') {
    in.remove_suffix(1);
    ++pad;
  }
  if (pad > 0 && (in.size() + pad) % 4 != 0) return std::nullopt;
  if (in.size() % 4 == 1) return std::nullopt;
  std::size_t need = in.size() / 4 * 3 + (in.size() % 4) * 3 / 4;
  if (need > out.size()) return std::nullopt;

  std::size_t o = 0;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  return o;
}

}  // namespace vorlen::terminal::osc::base64_scalar
