// Position-independent references inside a page block.
#pragma once

#include <cstdint>

namespace vorlen::terminal::size {

// Byte offset from the first byte of a page block.
using Offset = std::uint32_t;

// A run of elements inside the block; 16 bytes when stored (len, then offset).
struct OffsetSlice {
  std::uint64_t len = 0;
  Offset offset = 0;
  std::uint32_t reserved = 0;
};
static_assert(sizeof(OffsetSlice) == 16);

template <class T>
inline T* at(std::uint8_t* base, Offset off) {
  return reinterpret_cast<T*>(base + off);
}

}  // namespace vorlen::terminal::size
