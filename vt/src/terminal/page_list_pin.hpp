// Nodes of a page list and pins: a cell named by node, row and column.
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/page.hpp"
#include "terminal/page_pool.hpp"

namespace vorlen::terminal::page_list {

struct Pin;

// One page of a page list.
struct Node {
  Node* prev = nullptr;
  Node* next = nullptr;
  page::Page data{};
  CompressedBytes compressed_bytes{};
  bool is_compressed = false;
  std::uint64_t serial = 0;
  bool unpooled = false;

  // The page, decompressed into its own block first when it is held
  // compressed. Every read or write of the page's rows goes through here.
  page::Page& restore() { return is_compressed ? restore_compressed() : data; }
  page::Page& restore_compressed();
  // Used rows; readable without restoring.
  std::uint16_t rows() const { return data.size.rows; }
  std::uint16_t cols() const { return data.size.cols; }
};

using Pool = MemoryPool<Node, Pin>;

// A row and a cell of a page.
struct RowAndCell {
  page::Row* row = nullptr;
  page::Cell* cell = nullptr;
};

struct Pin {
  Node* node = nullptr;
  std::uint16_t y = 0;
  std::uint16_t x = 0;
  bool garbage = false;

  struct Moved;

  // Row and cell under the pin; the pin must be valid.
  RowAndCell row_and_cell() const;
  page::Row* row() const { return node->restore().get_row(y); }
  page::Cell* cell() const { return row_and_cell().cell; }

  // Moved down n rows, or the last row of the list and the rows left over.
  Moved down_overflow(std::uint64_t n) const;
  // Moved up n rows, or row 0 of the first node and the rows left over.
  Moved up_overflow(std::uint64_t n) const;
  // Plain moves: none when the row does not exist.
  std::optional<Pin> down(std::uint64_t n) const;
  std::optional<Pin> up(std::uint64_t n) const;

  // One cell to the right, wrapping to column 0 of the next row.
  std::optional<Pin> right_wrap() const;
  // One cell to the left, wrapping to the last column of the previous row.
  std::optional<Pin> left_wrap() const;

  // Same cell (the garbage flag does not count).
  bool eql(const Pin& o) const { return node == o.node && y == o.y && x == o.x; }
  // Same row.
  bool same_row(const Pin& o) const { return node == o.node && y == o.y; }
  // Strictly before `o` in reading order; false when `o` is not below.
  bool before(const Pin& o) const;
};

// A pin moved by rows, and the rows that did not fit (0 when it moved the
// whole way).
struct Pin::Moved {
  Pin pin;
  std::uint64_t overflow = 0;
};

}  // namespace vorlen::terminal::page_list
