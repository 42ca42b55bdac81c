// Standard base64 decoding: the RFC 4648 alphabet, ASCII white space skipped,
// padding optional, non-zero bits in the last character ignored.
#include <array>
#include <cstddef>
#include <cstdint>

#include "vorlen/simd.h"

namespace {

constexpr std::uint8_t kBad = 0xFF;
constexpr std::uint8_t kSpace = 0xFE;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] = kSpace;
  return t;
}();

}  // namespace

extern "C" size_t vorlen_simd_base64_max_length(const uint8_t* input, size_t length) {
  std::size_t padding = 0;
  if (length > 0 && input[length - 1] == '=') {
    ++padding;
    if (length > 1 && input[length - 2] == '=') ++padding;
  }
  const std::size_t n = length - padding;
  if (n % 4 <= 1) return n / 4 * 3;
  return n / 4 * 3 + n % 4 - 1;
}

extern "C" size_t vorlen_simd_base64_decode(const uint8_t* input, size_t length,
                                            uint8_t* output) {
  constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);
  // Padding: up to two '=' at the end, white space allowed around them.
  std::size_t end = length;
  std::size_t padding = 0;
  for (std::size_t i = length; i > 0 && padding < 2;) {
    --i;
    if (kValues[input[i]] == kSpace) continue;
    if (input[i] != '=') break;
    ++padding;
    end = i;
  }
  std::size_t out = 0;
  std::size_t count = 0;  // alphabet characters seen
  std::uint32_t acc = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const std::uint8_t v = kValues[input[i]];
    if (v == kSpace) continue;
    if (v == kBad) return kInvalid;
    acc = acc << 6 | v;
    if (++count % 4 == 0) {
      output[out++] = static_cast<std::uint8_t>(acc >> 16);
      output[out++] = static_cast<std::uint8_t>(acc >> 8);
      output[out++] = static_cast<std::uint8_t>(acc);
      acc = 0;
    }
  }
  switch (count % 4) {
    case 1:
      return kInvalid;
    case 2:
      output[out++] = static_cast<std::uint8_t>(acc >> 4);
      break;
    case 3:
      output[out++] = static_cast<std::uint8_t>(acc >> 10);
      output[out++] = static_cast<std::uint8_t>(acc >> 2);
      break;
    default:
      break;
  }
  // With padding the characters must fill whole groups of four.
  if (padding > 0 && (count + padding) % 4 != 0) return kInvalid;
  return out;
}
