// A plain scalar base64 decoder (RFC 4648 standard alphabet). Stands in until
// the library's vectorised decoder replaces it behind the same two calls.
// Also the encoder the replies use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlen::terminal::osc::base64_scalar {

// Upper bound of the decoded size of in.
std::size_t max_decoded_length(std::string_view in);

// Decodes in into out. Padding is optional; a final group of one character,
// a byte outside the alphabet, "=" anywhere but at the end, or too small an
// output give nothing. Returns the number of bytes written.
std::optional<std::size_t> decode(std::string_view in, std::span<std::uint8_t> out);

inline constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends in as standard base64 with "=" padding to out (anything taking
// `out += char`).
template <class Out>
void encode(std::string_view in, Out& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = in.size() - i;
  if (rest == 0) return;
  const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (rest == 2 ? std::uint32_t{p[i + 1]} << 8 : 0);
  out += kAlphabet[v >> 18];
  out += kAlphabet[(v >> 12) & 63];
  out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out += '=';
}

}  // namespace vorlen::terminal::osc::base64_scalar
