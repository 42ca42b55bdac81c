// Chunk allocator inside a page block: one bit per chunk of N bytes, 1 = used.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>

#include "terminal/size.hpp"

namespace vorlen::terminal::bitmap_allocator {

using size::Offset;

// Finds and marks a run of `n` (>= 1) free chunks; the position is relative
// to the first word of `words`.
inline std::optional<std::uint64_t> find_free_chunks(std::span<std::uint64_t> words,
                                                     std::uint64_t n) {
  if (n == 0) return std::nullopt;
  if (n <= 64) {
    const std::uint64_t run_mask = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint64_t starts = ~words[i];
      std::uint64_t len = 1;
      while (len < n && starts != 0) {
        std::uint64_t s = std::min(len, n - len);
        starts &= starts >> s;
        len += s;
      }
      if (starts == 0) continue;
      unsigned pos = static_cast<unsigned>(std::countr_zero(starts));
      words[i] |= run_mask << pos;
      return i * 64 + pos;
    }
    return std::nullopt;
  }
  std::size_t i = 0;
  while (i < words.size()) {
    unsigned top_free = static_cast<unsigned>(std::countl_zero(words[i]));
    if (top_free == 0) {
      ++i;
      continue;
    }
    std::uint64_t remaining = n - top_free;
    std::size_t j = i + 1;
    bool blocked = false;
    while (remaining > 64) {
      if (j >= words.size()) return std::nullopt;
      if (words[j] != 0) {
        blocked = true;
        break;
      }
      remaining -= 64;
      ++j;
    }
    if (!blocked) {
      if (j >= words.size()) return std::nullopt;
      std::uint64_t low =
          remaining == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << remaining) - 1;
      if ((words[j] & low) == 0) {
        words[i] |= top_free == 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - top_free);
        for (std::size_t k = i + 1; k < j; ++k) words[k] = ~std::uint64_t{0};
        words[j] |= low;
        return i * 64 + (64 - top_free);
      }
    }
    i = j;  // the blocking word is the next candidate start
  }
  return std::nullopt;
}

// Allocator state stored in the page record. Chunk c is bit (c % 64) of word
// (c / 64).
template <std::size_t N>
struct BitmapAllocator {
  static constexpr std::size_t kChunkSize = N;

  std::uint64_t bitmap_count = 0;
  std::uint64_t next_free = 0;
  Offset bitmaps = 0;
  Offset chunks = 0;

  static constexpr std::uint64_t chunks_for_bytes(std::uint64_t bytes) {
    return (bytes + N - 1) / N;
  }

  std::span<std::uint64_t> words(std::uint8_t* base) const {
    return {size::at<std::uint64_t>(base, bitmaps), bitmap_count};
  }

  // Byte offset of a fresh run of `n` chunks, or none.
  std::optional<Offset> alloc(std::uint8_t* base, std::uint64_t n) {
    auto all = words(base);
    std::uint64_t start = std::min(next_free, bitmap_count);
    auto found = find_free_chunks(all.subspan(start), n);
    if (!found) return std::nullopt;
    std::uint64_t chunk = start * 64 + *found;
    std::uint64_t nf = start;
    while (nf < bitmap_count && all[nf] == ~std::uint64_t{0}) ++nf;
    next_free = nf;
    return static_cast<Offset>(chunks + chunk * N);
  }

  // Whether a run of `n` chunks is free now (nothing is taken).
  bool can_alloc(std::uint8_t* base, std::uint64_t n) {
    std::uint64_t saved = next_free;
    auto off = alloc(base, n);
    if (!off) return false;
    free(base, *off, n);
    next_free = saved;
    return true;
  }

  void free(std::uint8_t* base, Offset off, std::uint64_t n) {
    if (n == 0) return;
    auto all = words(base);
    std::uint64_t c = (off - chunks) / N;
    std::uint64_t end = c + n;
    for (std::uint64_t b = c; b < end;) {
      std::uint64_t w = b / 64;
      unsigned bit = static_cast<unsigned>(b % 64);
      std::uint64_t take = std::min<std::uint64_t>(64 - bit, end - b);
      std::uint64_t mask = take == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << take) - 1) << bit;
      all[w] &= ~mask;
      b += take;
    }
    next_free = std::min(next_free, c / 64);
  }

  std::uint8_t* chunk_ptr(std::uint8_t* base, Offset off) const { return base + off; }
};

}  // namespace vorlen::terminal::bitmap_allocator
