// A ring buffer of trivially copyable values on a caller-passed allocator.
// Growing is exact: the storage becomes precisely the length asked for, with
// the oldest element moved to index 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <expected>
#include <span>
#include <type_traits>

#include "lib/allocator.hpp"

namespace vorlen::datastruct::circ_buf {

// `kZeroFreed`: deleting overwrites the freed slots with `T{}`.
template <class T, bool kZeroFreed = false>
  requires std::is_trivially_copyable_v<T>
class CircBuf {
 public:
  // A logical range as the part up to the physical end of the storage and the
  // part wrapped to its start; either may be empty.
  struct Slices {
    std::span<T> first;
    std::span<T> second;
  };

  std::size_t len() const {
    if (full_) return storage_.size();
    return head_ >= tail_ ? head_ - tail_ : storage_.size() - tail_ + head_;
  }
  std::size_t capacity() const { return storage_.size(); }
  bool empty() const { return len() == 0; }

  // Element `i` counted from the oldest.
  T& at(std::size_t i) const { return storage_[(tail_ + i) % storage_.size()]; }
  T& oldest() const { return at(0); }
  T& newest() const { return at(len() - 1); }

  // Room for `n` more elements; grows the storage to exactly len + n.
  std::expected<void, lib::allocator::Error> ensure_unused_capacity(lib::allocator::Allocator a,
                                                                    std::size_t n) {
    const std::size_t used = len();
    if (storage_.size() - used >= n) return {};
    auto mem = a.alloc<T>(used + n);
    if (!mem) return std::unexpected(mem.error());
    const Slices s = slices(0, used);
    if (!s.first.empty()) std::memcpy(mem->data(), s.first.data(), s.first.size_bytes());
    if (!s.second.empty())
      std::memcpy(mem->data() + s.first.size(), s.second.data(), s.second.size_bytes());
    if constexpr (kZeroFreed)
      std::fill(mem->begin() + static_cast<std::ptrdiff_t>(used), mem->end(), T{});
    a.free(storage_);
    storage_ = *mem;
    tail_ = 0;
    head_ = used == storage_.size() ? 0 : used;
    full_ = used == storage_.size();
    return {};
  }

  // The storage must have room (see ensure_unused_capacity).
  void append(const T& v) {
    storage_[head_] = v;
    head_ = (head_ + 1) % storage_.size();
    full_ = head_ == tail_;
  }
  void append_slice(std::span<const T> vs) {
    std::size_t i = 0;
    while (i < vs.size()) {
      const std::size_t run = std::min(vs.size() - i, storage_.size() - head_);
      std::memcpy(storage_.data() + head_, vs.data() + i, run * sizeof(T));
      i += run;
      head_ = (head_ + run) % storage_.size();
    }
    if (!vs.empty()) full_ = head_ == tail_;
  }

  // Drops the `n` oldest elements.
  void delete_oldest(std::size_t n) {
    n = std::min(n, len());
    if (n == 0) return;
    if constexpr (kZeroFreed) {
      const Slices s = slices(0, n);
      std::fill(s.first.begin(), s.first.end(), T{});
      std::fill(s.second.begin(), s.second.end(), T{});
    }
    tail_ = (tail_ + n) % storage_.size();
    full_ = false;
  }

  // Range [offset, offset + count) counted from the oldest element.
  Slices slices(std::size_t offset, std::size_t count) const {
    if (count == 0 || storage_.empty()) return {};
    const std::size_t start = (tail_ + offset) % storage_.size();
    const std::size_t run = std::min(count, storage_.size() - start);
    return {storage_.subspan(start, run), storage_.subspan(0, count - run)};
  }

  // Empty, keeping the storage.
  void clear() {
    head_ = tail_ = 0;
    full_ = false;
  }

  void deinit(lib::allocator::Allocator a) {
    a.free(storage_);
    storage_ = {};
    head_ = tail_ = 0;
    full_ = false;
  }

 private:
  std::span<T> storage_{};
  std::size_t head_ = 0;  // next slot to write
  std::size_t tail_ = 0;  // oldest element
  bool full_ = false;
};

}  // namespace vorlen::datastruct::circ_buf
