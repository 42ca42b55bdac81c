// Page allocator that maps memory straight from the kernel, at a process-wide
// hint address. The context is the memory tag; on Linux the tag only names
// nothing and is kept for the record's shape.
#pragma once

#include <cstdint>

#include "lib/allocator.hpp"

namespace vorlen::os::mach {

inline constexpr std::uint32_t kPageBlockTag = 240;
inline constexpr std::size_t kPageSize = 4096;

// `os.mach.TaggedPageAllocator` with the given tag.
lib::allocator::Allocator tagged_page_allocator(std::uint32_t tag = kPageBlockTag);

}  // namespace vorlen::os::mach
