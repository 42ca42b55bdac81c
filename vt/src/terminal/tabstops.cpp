#include "terminal/tabstops.hpp"

#include <algorithm>
#include <new>
#include <utility>

namespace vorlen::terminal {

std::expected<Tabstops, Tabstops::Error> Tabstops::init(lib::allocator::Allocator a, std::uint16_t cols) {
  Tabstops t;
  t.cols_ = cols;
  if (cols > kInlineColumns) {
    const std::size_t len = (static_cast<std::size_t>(cols) - kInlineColumns - 1) / 8 + 1;
    auto extra = a.alloc<std::uint8_t>(len);
    if (!extra) return std::unexpected(Error::OutOfMemory);
    t.extra_ = extra->data();
    t.extra_len_ = len;
    t.extra_alloc_ = a;
  }
  t.reset();
  return t;
}

Tabstops::~Tabstops() { free_extra(); }

void Tabstops::free_extra() {
  if (extra_ != nullptr) extra_alloc_.free(std::span<std::uint8_t>(extra_, extra_len_));
  extra_ = nullptr;
}

Tabstops::Tabstops(Tabstops&& other) noexcept
    : cols_(other.cols_), inline_(other.inline_), extra_(std::exchange(other.extra_, nullptr)),
      extra_len_(other.extra_len_), extra_alloc_(other.extra_alloc_) {
  other.cols_ = 0;
  other.extra_len_ = 0;
}

Tabstops& Tabstops::operator=(Tabstops&& other) noexcept {
  if (this != &other) {
    free_extra();
    cols_ = other.cols_;
    inline_ = other.inline_;
    extra_ = std::exchange(other.extra_, nullptr);
    extra_len_ = other.extra_len_;
    extra_alloc_ = other.extra_alloc_;
    other.cols_ = 0;
    other.extra_len_ = 0;
  }
  return *this;
}

std::uint8_t* Tabstops::byte_for(std::size_t col) {
  if (col >= cols_) return nullptr;
  if (col < kInlineColumns) return &inline_[col / 8];
  return &extra_[(col - kInlineColumns) / 8];
}

const std::uint8_t* Tabstops::byte_for(std::size_t col) const {
  return const_cast<Tabstops*>(this)->byte_for(col);
}

bool Tabstops::get(std::size_t col) const {
  const auto* b = byte_for(col);
  return b != nullptr && ((*b >> (col % 8)) & 1) != 0;
}

void Tabstops::set(std::size_t col) {
  if (auto* b = byte_for(col)) *b = static_cast<std::uint8_t>(*b | (1u << (col % 8)));
}

void Tabstops::unset(std::size_t col) {
  if (auto* b = byte_for(col)) *b = static_cast<std::uint8_t>(*b & ~(1u << (col % 8)));
}

void Tabstops::clear_all() {
  inline_.fill(0);
  if (extra_) std::fill_n(extra_, extra_len_, std::uint8_t{0});
}

void Tabstops::reset() {
  clear_all();
  if (cols_ == 0) return;
  for (std::size_t c = kInterval; c + 1 < cols_; c += kInterval) set(c);
}

std::size_t Tabstops::next(std::size_t col, std::size_t limit) const {
  if (col >= limit) return col;
  for (std::size_t c = col + 1; c < limit; ++c)
    if (get(c)) return c;
  return limit;
}

std::size_t Tabstops::prev(std::size_t col, std::size_t limit) const {
  if (col <= limit) return col;
  for (std::size_t c = col - 1; c > limit; --c)
    if (get(c)) return c;
  return limit;
}

}  // namespace vorlen::terminal
