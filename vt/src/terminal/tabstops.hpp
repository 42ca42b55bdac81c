// Tab stops: one bit per column, columns 0-511 inline, further columns in an
// owned array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "lib/allocator.hpp"

namespace vorlen::terminal {

class Tabstops {
 public:
  enum class Error : std::uint8_t { OutOfMemory };

  static constexpr std::size_t kInlineBytes = 64;
  static constexpr std::size_t kInlineColumns = kInlineBytes * 8;  // 512
  static constexpr std::size_t kInterval = 8;

  // An empty set for zero columns.
  Tabstops() = default;

  // The default set for `cols`: a stop at every multiple of 8 from column 8
  // below the last column. The array for columns from 512 on comes from `a`;
  // failing to get it is the only failure.
  static std::expected<Tabstops, Error> init(lib::allocator::Allocator a, std::uint16_t cols);
  ~Tabstops();

  // A moved-from set is empty (zero columns).
  Tabstops(Tabstops&& other) noexcept;
  Tabstops& operator=(Tabstops&& other) noexcept;
  Tabstops(const Tabstops&) = delete;
  Tabstops& operator=(const Tabstops&) = delete;

  std::uint16_t cols() const { return cols_; }
  // Bytes of the array beyond column 511: (cols - 513) / 8 + 1, or 0.
  std::size_t extra_bytes() const { return extra_len_; }

  // Columns at or beyond `cols` are never stops; setting them does nothing.
  bool get(std::size_t col) const;
  void set(std::size_t col);
  void unset(std::size_t col);
  void clear_all();
  // Back to the default stops; the storage keeps its size.
  void reset();

  // Horizontal tab: the first stop after `col` up to `limit` (inclusive),
  // else `limit`; `col` itself when it is not left of `limit`.
  std::size_t next(std::size_t col, std::size_t limit) const;
  // Backward tab: the first stop before `col` down to `limit` (inclusive),
  // else `limit`; `col` itself when it is not right of `limit`.
  std::size_t prev(std::size_t col, std::size_t limit) const;

 private:
  std::uint8_t* byte_for(std::size_t col);
  const std::uint8_t* byte_for(std::size_t col) const;

  void free_extra();

  std::uint16_t cols_ = 0;
  std::array<std::uint8_t, kInlineBytes> inline_{};
  std::uint8_t* extra_ = nullptr;
  std::size_t extra_len_ = 0;
  lib::allocator::Allocator extra_alloc_{};
};

}  // namespace vorlen::terminal
