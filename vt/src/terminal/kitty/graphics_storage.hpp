// Kitty image storage of one screen. Only the storage's bookkeeping exists so
// far: it holds no images or placements, so every removal is a no-op.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "lib/allocator.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::terminal::kitty::graphics_storage {

// Process-wide source of generation values.
extern std::atomic<std::uint64_t> generation_counter;
std::uint64_t next_generation();

struct ImageStorage {
  std::uint64_t limit = 0;                  // bytes
  std::array<std::uint64_t, 4> settings{};  // image-loading settings words
  bool dirty = false;
  std::uint64_t placement_count = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t generation = 0;

  static ImageStorage init(std::uint64_t limit, const std::array<std::uint64_t, 4>& settings) {
    ImageStorage s;
    s.limit = limit;
    s.settings = settings;
    return s;
  }

  bool has_placements() const { return placement_count != 0; }

  // A limit of 0 empties the storage (settings survive) and takes a new
  // generation; a non-zero limit is stored.
  void set_limit(lib::allocator::Allocator alloc, std::uint64_t new_limit);
  void deinit(lib::allocator::Allocator alloc);
  // Removes the placements visible on the screen and the images left unused.
  void clear_screen(lib::allocator::Allocator alloc);
  // Removes one placement; a cell-pinned one gives its tracked pin back.
  void remove_placement(PageList& pages, std::uint32_t image_id, std::uint32_t placement_id,
                        page_list::Pin* pin);
  // Deletes the images that no placement refers to.
  void remove_orphans();
};

}  // namespace vorlen::terminal::kitty::graphics_storage
