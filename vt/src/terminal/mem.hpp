// Giving page blocks' physical memory back to the system while keeping their
// address range, and taking it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace vorlen::terminal::mem {

enum class Error : std::uint8_t { AccessDenied, InvalidArgument, SystemResources, Unexpected };
std::string_view error_name(Error e);

// Releases the block's physical memory; it reads back as zeros afterwards.
std::expected<void, Error> release(std::span<std::uint8_t> block);

// Gives a released block back to the system; zeroes it by hand when the
// system refuses, so either way it reads as zeros.
void give_back(std::span<std::uint8_t> block);

// Makes a released block usable again. Released anonymous memory faults back
// in as zero pages on Linux, so there is nothing to undo.
inline void recommit(std::uint8_t*, std::size_t) {}

}  // namespace vorlen::terminal::mem
