// A plain scalar base64 decoder (RFC 4648 standard alphabet). Stands in until
// the library's vectorised decoder replaces it behind the same two calls.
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

}  // namespace vorlen::terminal::osc::base64_scalar
