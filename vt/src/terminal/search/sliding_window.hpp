// Substring search over pages appended one at a time: each page becomes its
// plain text with a per-byte map back to grid positions, and the window keeps
// only the text a match could still need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/circ_buf.hpp"
#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "terminal/formatter.hpp"
#include "terminal/highlight.hpp"
#include "terminal/page.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::terminal::search {

enum class Error : std::uint8_t { OutOfMemory };
constexpr std::string_view error_name(Error) { return "OutOfMemory"; }

// A page of a node for reading: the node's own page, or a decompressed copy
// that `free` releases. A page whose compressed data is damaged stops the
// program.
struct ReadPage {
  PageList::MemoryPool::PreservedPage preserved{};
  lib::allocator::Allocator alloc{};

  static std::expected<ReadPage, Error> of(page_list::Node& node, lib::allocator::Allocator a);
  const page::Page& page() const { return preserved.page; }
  void free() { preserved.free(alloc); }
};

// Whether the page's last row continues in the next page.
inline bool last_row_wraps(const page::Page& p) {
  return p.size.rows > 0 && p.get_row(p.size.rows - 1)->wraps();
}

// First position of `needle` in `haystack`, letters A-Z equal to a-z.
std::optional<std::size_t> index_of_ascii_fold(std::span<const std::uint8_t> haystack,
                                               std::span<const std::uint8_t> needle);

namespace sliding_window {

enum class Direction : std::uint8_t { forward, reverse };

// One appended page.
struct Meta {
  page_list::Node* node = nullptr;
  std::uint64_t serial = 0;
  lib::array_list::ArrayList<point::Coordinate> cell_map{};
  std::uint16_t rows = 0;
};

struct Appended {
  std::size_t bytes = 0;
  bool wrapped = false;
};

class SlidingWindow {
 public:
  SlidingWindow() = default;
  SlidingWindow(SlidingWindow&& o) noexcept { steal(o); }
  SlidingWindow& operator=(SlidingWindow&& o) noexcept {
    if (this != &o) {
      deinit();
      steal(o);
    }
    return *this;
  }
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;
  ~SlidingWindow() { deinit(); }

  static std::expected<SlidingWindow, Error> init(lib::allocator::Allocator alloc,
                                                  Direction dir, std::string_view needle);
  void deinit();

  // Empties the window, keeping the rings' storage.
  void clear_and_retain_capacity();

  // Appends a page of `node` (its own page or a copy of it); `wrapped`: the
  // page's text runs on into the next page. A failure leaves the contents.
  std::expected<Appended, Error> append_page(page_list::Node* node, const page::Page& page,
                                             bool wrapped);
  // Appends the node's page only when its last row is soft-wrapped.
  std::expected<std::optional<Appended>, Error> append_if_wrapped(page_list::Node* node);

  // The next match; its chunks live in the window until the next call.
  std::optional<highlight::Flattened> next();

  // The needle as searched (reversed in a reverse window).
  std::span<const std::uint8_t> needle() const { return needle_; }
  Direction direction() const { return dir_; }
  lib::allocator::Allocator allocator() const { return alloc_; }

  // Introspection.
  std::size_t data_len() const { return data_.len(); }
  std::size_t data_capacity() const { return data_.capacity(); }
  std::size_t meta_len() const { return meta_.len(); }
  std::size_t meta_capacity() const { return meta_.capacity(); }
  std::size_t data_offset() const { return data_offset_; }
  const Meta& meta_at(std::size_t i) const { return meta_.at(i); }

 private:
  highlight::Flattened highlight(std::size_t start, std::size_t length);
  void delete_oldest_metas(std::size_t n);
  void steal(SlidingWindow& o) noexcept;

  lib::allocator::Allocator alloc_{};
  datastruct::circ_buf::CircBuf<std::uint8_t, true> data_{};
  datastruct::circ_buf::CircBuf<Meta> meta_{};
  highlight::ChunkList chunks_{};
  std::size_t data_offset_ = 0;
  std::span<std::uint8_t> needle_{};
  Direction dir_ = Direction::forward;
  std::span<std::uint8_t> overlap_{};
  bool live_ = false;
};

}  // namespace sliding_window

// Bytes of the page's searchable text, without the line feed that ends it.
std::size_t page_text_bytes(const page::Page& p);

// Appends the node's page (a copy when it is compressed) with its last row's
// soft-wrap flag.
std::expected<sliding_window::Appended, Error> append_node(sliding_window::SlidingWindow& w,
                                                           page_list::Node* n);

}  // namespace vorlen::terminal::search
