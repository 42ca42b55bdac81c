// Iterators over a page list: runs of rows per page, rows, cells and shell
// prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "terminal/page_list_pin.hpp"

namespace vorlen::terminal::page_list {

// `down` walks from top to bottom, `up` from bottom to top.
enum class Direction : std::uint8_t { down, up };

// Rows [start, end) of one page.
struct Chunk {
  Node* node = nullptr;
  std::uint16_t start = 0;
  std::uint16_t end = 0;

  std::span<page::Row> rows() const {
    page::Page& p = node->restore();
    return {p.get_row(start), static_cast<std::size_t>(end - start)};
  }
  bool full_page() const { return start == 0 && end == node->rows(); }
};

class PageIterator {
 public:
  enum class Limit : std::uint8_t { none, count, row };

  PageIterator() = default;
  // To the end of the list in `dir`.
  static PageIterator unlimited(Pin start, Direction dir);
  // At most `count` rows.
  static PageIterator counted(Pin start, Direction dir, std::uint64_t count);
  // Up to and including the row of `final`.
  static PageIterator until(Pin start, Direction dir, Pin final);

  std::optional<Chunk> next();

 private:
  std::optional<Chunk> next_down();
  std::optional<Chunk> next_up();

  std::optional<Pin> row_{};
  Direction dir_ = Direction::down;
  Limit limit_ = Limit::none;
  std::uint64_t count_ = 0;
  Pin final_{};
};

// One pin per row (column 0).
class RowIterator {
 public:
  RowIterator() = default;
  RowIterator(PageIterator pages, Direction dir) : pages_(pages), dir_(dir) {}
  std::optional<Pin> next();

 private:
  PageIterator pages_{};
  Direction dir_ = Direction::down;
  std::optional<Chunk> chunk_{};
  std::uint32_t offset_ = 0;  // rows of the chunk already delivered
};

// Every cell from one pin to another, both included, in reading order
// (`down`) or reverse (`up`).
class CellIterator {
 public:
  CellIterator() = default;
  CellIterator(RowIterator rows, Direction dir, Pin start, std::optional<Pin> last);
  std::optional<Pin> next();

 private:
  RowIterator rows_{};
  Direction dir_ = Direction::down;
  std::optional<Pin> cell_{};
  std::optional<Pin> last_{};
};

// First rows of shell prompts (rows carrying a `prompt` mark).
class PromptIterator {
 public:
  PromptIterator() = default;
  PromptIterator(Pin start, Direction dir, std::optional<Pin> final)
      : current_(start), dir_(dir), final_(final) {}
  std::optional<Pin> next();

 private:
  std::optional<Pin> next_down();
  std::optional<Pin> next_up();
  bool is_final(const Pin& p) const { return final_ && final_->same_row(p); }

  std::optional<Pin> current_{};
  Direction dir_ = Direction::down;
  std::optional<Pin> final_{};
};

}  // namespace vorlen::terminal::page_list
