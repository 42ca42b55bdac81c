// C++ side of the SIMD UTF-8 decoder (the entry points are in vorlen/simd.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlen::simd {

// Highway target bits the decoder is compiled for.
std::int64_t compiled_targets();

// Length (0-4) of the maximal subpart of an ill-formed UTF-8 sequence.
std::size_t maximal_subpart(const std::uint8_t* bytes, std::size_t n);

// vorlen_simd_decode_utf8_until_control_seq without the block paths: one
// character at a time (the reference for the block decoder's tests).
std::size_t decode_utf8_bytewise(const std::uint8_t* input, std::size_t length,
                                 std::uint32_t* output, std::size_t* output_count);

}  // namespace vorlen::simd
