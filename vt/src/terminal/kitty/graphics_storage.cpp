#include "terminal/kitty/graphics_storage.hpp"

namespace vorlen::terminal::kitty::graphics_storage {

std::atomic<std::uint64_t> generation_counter{0};

std::uint64_t next_generation() {
  return generation_counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ImageStorage::set_limit(lib::allocator::Allocator alloc, std::uint64_t new_limit) {
  if (new_limit == 0) {
    deinit(alloc);
    placement_count = 0;
    total_bytes = 0;
    dirty = true;
    generation = next_generation();
  }
  limit = new_limit;
}

void ImageStorage::deinit(lib::allocator::Allocator) {
  // No images or placements are held yet.
  placement_count = 0;
  total_bytes = 0;
}

void ImageStorage::clear_screen(lib::allocator::Allocator) {
  // Nothing to remove; a new generation only when something changed.
}

void ImageStorage::remove_placement(PageList& pages, std::uint32_t, std::uint32_t,
                                    page_list::Pin* pin) {
  if (pin != nullptr) pages.untrack_pin(pin);
  if (placement_count > 0) --placement_count;
}

void ImageStorage::remove_orphans() {}

}  // namespace vorlen::terminal::kitty::graphics_storage
