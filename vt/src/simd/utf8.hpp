// C++ side of the SIMD UTF-8 decoder (the entry points are in vorlen/simd.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlen::simd {

// Highway target bits the decoder is compiled for.
std::int64_t compiled_targets();

// Length (0-4) of the maximal subpart of an ill-formed UTF-8 sequence.
std::size_t maximal_subpart(const std::uint8_t* bytes, std::size_t n);

}  // namespace vorlen::simd
