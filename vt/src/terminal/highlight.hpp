// A span of text in a page list flattened to one chunk of rows per page,
// with the columns of its first and last cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>

#include "lib/allocator.hpp"
#include "terminal/page_list_pin.hpp"

namespace vorlen::terminal::highlight {

using page_list::Node;

// Rows [start, end) of the page a node held when `serial` was its serial.
struct Chunk {
  Node* node = nullptr;
  std::uint64_t serial = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;
};

// Chunks stored column by column in one allocation. Plain value: an owner
// frees it with `deinit`; copies alias the same storage.
struct ChunkList {
  Node** nodes = nullptr;
  std::uint64_t* serials = nullptr;
  std::uint16_t* starts = nullptr;
  std::uint16_t* ends = nullptr;
  std::size_t len = 0;
  std::size_t capacity = 0;

  static std::size_t bytes_for(std::size_t cap) {
    return cap * (sizeof(Node*) + sizeof(std::uint64_t) + 2 * sizeof(std::uint16_t));
  }

  Chunk get(std::size_t i) const { return {nodes[i], serials[i], starts[i], ends[i]}; }
  void set(std::size_t i, const Chunk& c) {
    nodes[i] = c.node;
    serials[i] = c.serial;
    starts[i] = c.start;
    ends[i] = c.end;
  }
  // The list must have room.
  void append(const Chunk& c) { set(len++, c); }
  void clear() { len = 0; }

  // Storage for exactly `cap` chunks; the contents are kept.
  std::expected<void, lib::allocator::Error> ensure_total_capacity(lib::allocator::Allocator a,
                                                                   std::size_t cap) {
    if (cap <= capacity) return {};
    auto mem = a.alloc<std::uint64_t>((bytes_for(cap) + 7) / 8);
    if (!mem) return std::unexpected(mem.error());
    ChunkList n = layout(mem->data(), cap);
    n.len = len;
    if (len > 0) {
      std::memcpy(n.nodes, nodes, len * sizeof(Node*));
      std::memcpy(n.serials, serials, len * sizeof(std::uint64_t));
      std::memcpy(n.starts, starts, len * sizeof(std::uint16_t));
      std::memcpy(n.ends, ends, len * sizeof(std::uint16_t));
    }
    deinit(a);
    *this = n;
    return {};
  }

  void reverse() {
    std::reverse(nodes, nodes + len);
    std::reverse(serials, serials + len);
    std::reverse(starts, starts + len);
    std::reverse(ends, ends + len);
  }

  void deinit(lib::allocator::Allocator a) {
    if (capacity > 0)
      a.free(std::span<std::uint64_t>(reinterpret_cast<std::uint64_t*>(nodes),
                                      (bytes_for(capacity) + 7) / 8));
    *this = ChunkList{};
  }

 private:
  static ChunkList layout(std::uint64_t* mem, std::size_t cap) {
    ChunkList l;
    auto* base = reinterpret_cast<std::uint8_t*>(mem);
    l.nodes = reinterpret_cast<Node**>(base);
    l.serials = reinterpret_cast<std::uint64_t*>(base + cap * sizeof(Node*));
    l.starts = reinterpret_cast<std::uint16_t*>(base + cap * (sizeof(Node*) + 8));
    l.ends = reinterpret_cast<std::uint16_t*>(base + cap * (sizeof(Node*) + 10));
    l.capacity = cap;
    return l;
  }
};

// One match: at least one chunk, top to bottom.
struct Flattened {
  ChunkList chunks{};
  std::uint16_t top_x = 0;
  std::uint16_t bottom_x = 0;

  // First cell: the first chunk's node and start row, `top_x`.
  page_list::Pin start_pin() const {
    return {chunks.nodes[0], chunks.starts[0], top_x, false};
  }
  // Last cell: the last chunk's node and end - 1, `bottom_x`.
  page_list::Pin end_pin() const {
    const std::size_t l = chunks.len - 1;
    return {chunks.nodes[l], static_cast<std::uint16_t>(chunks.ends[l] - 1), bottom_x, false};
  }

  // An owned copy (capacity len + len / 2 + 16).
  std::expected<Flattened, lib::allocator::Error> clone(lib::allocator::Allocator a) const {
    Flattened out{{}, top_x, bottom_x};
    if (auto r = out.chunks.ensure_total_capacity(a, chunks.len + chunks.len / 2 + 16); !r)
      return std::unexpected(r.error());
    for (std::size_t i = 0; i < chunks.len; ++i) out.chunks.append(chunks.get(i));
    return out;
  }
  // Frees an owned copy.
  void deinit(lib::allocator::Allocator a) { chunks.deinit(a); }
};

}  // namespace vorlen::terminal::highlight
