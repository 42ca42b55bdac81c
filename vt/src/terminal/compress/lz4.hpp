// LZ4 block format: the library's own decoder with named errors, and block
// compression through liblz4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace vorlen::terminal::compress::lz4 {

enum class Error : std::uint8_t { TruncatedInput, InvalidOffset, OutputTooSmall, OutputSizeMismatch };
std::string_view error_name(Error e);

// Decodes `in` into `out`, which it must fill exactly. Returns bytes written.
std::expected<std::size_t, Error> decompress(std::span<const std::uint8_t> in,
                                             std::span<std::uint8_t> out);

// Largest input the compressor accepts.
std::size_t max_input_size();
// Compresses `in` into `out`; 0 when the result does not fit.
std::size_t compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace vorlen::terminal::compress::lz4
