// The host's process-wide hooks as the library calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"

namespace vorlen::terminal::c::sys {

enum class Error : std::uint8_t { InvalidData, EntropyUnavailable };
constexpr std::string_view error_name(Error e) {
  return e == Error::InvalidData ? "InvalidData" : "EntropyUnavailable";
}

// RGBA pixels owned by the caller, freed through the allocator given to
// decode_png.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<std::uint8_t> pixels;
};

// True while the host has a PNG decoder installed.
bool has_png_decoder();
std::expected<Image, Error> decode_png(const lib::allocator::Allocator& alloc,
                                       std::span<const std::uint8_t> png);

bool has_random_secure();
std::expected<void, Error> random_secure(std::span<std::uint8_t> buf);

}  // namespace vorlen::terminal::c::sys
