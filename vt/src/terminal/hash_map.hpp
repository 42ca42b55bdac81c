// Open-addressing map inside a page block, keyed by cell Offset. Linear
// probing with 7-bit fingerprints and backward-shift deletion (no tombstones).
// Block form: u32 entry count, one metadata byte per slot, u32 keys, values.
// Probes read sixteen metadata bytes at a time where the window does not wrap;
// the slots are visited in the same order either way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "terminal/hash.hpp"
#include "terminal/size.hpp"

namespace vorlen::terminal::hash_map {

using size::Offset;

template <class V, unsigned LoadPercent>
struct OffsetMap {
  Offset metadata = 0;
  Offset keys = 0;
  Offset values = 0;
  std::uint32_t capacity = 0;

  static constexpr std::uint8_t kUsed = 0x80;

  struct PutResult {
    Offset* key;
    V* value;
    bool found_existing;
  };

  std::uint32_t count(const std::uint8_t* base) const {
    std::uint32_t n;
    std::memcpy(&n, base + metadata - 4, 4);
    return n;
  }
  // Entries the map accepts before new keys are refused.
  std::uint32_t limit() const {
    return static_cast<std::uint32_t>(std::uint64_t{capacity} * LoadPercent / 100);
  }
  bool full(const std::uint8_t* base) const { return count(base) >= limit(); }

  std::optional<V> get(std::uint8_t* base, Offset key) const {
    const std::uint32_t slot = find(base, key);
    if (slot == kNone) return std::nullopt;
    return value_at(base, slot);
  }
  V* get_ptr(std::uint8_t* base, Offset key) const {
    const std::uint32_t slot = find(base, key);
    return slot != kNone ? value_ptr(base, slot) : nullptr;
  }

  // Existing entry, or a new one whose value the caller fills; none when a
  // new key would pass the load limit.
  std::optional<PutResult> get_or_put(std::uint8_t* base, Offset key) {
    if (const std::uint32_t slot = find(base, key); slot != kNone)
      return PutResult{key_ptr(base, slot), value_ptr(base, slot), true};
    if (count(base) >= limit()) return std::nullopt;
    const std::uint32_t slot = claim(base, key);
    return PutResult{key_ptr(base, slot), value_ptr(base, slot), false};
  }

  // Inserts a key known to be absent at the first free slot from its home.
  // The caller has checked that the map has room. Inline, so that a value
  // built just before is stored from registers rather than copied out of
  // memory it was written to in parts.
  [[gnu::always_inline]] V* put_new(std::uint8_t* base, Offset key, const V& value) {
    const std::uint32_t slot = claim(base, key);
    std::memcpy(static_cast<void*>(value_ptr(base, slot)), &value, sizeof(V));
    return value_ptr(base, slot);
  }

  bool remove(std::uint8_t* base, Offset key) {
    const std::uint32_t found = find(base, key);
    if (found == kNone) return false;
    const std::uint32_t mask = capacity - 1;
    std::uint32_t p = found;
    std::uint32_t j = p;
    for (std::uint32_t step = 1; step < capacity; ++step) {
      j = (j + 1) & mask;
      if ((meta(base)[j] & kUsed) == 0) break;
      std::uint32_t home = static_cast<std::uint32_t>(hash::hash_u32(*key_ptr(base, j))) & mask;
      if (((p - home) & mask) < ((j - home) & mask)) {
        meta(base)[p] = meta(base)[j];
        *key_ptr(base, p) = *key_ptr(base, j);
        std::memcpy(static_cast<void*>(value_ptr(base, p)), value_ptr(base, j), sizeof(V));
        p = j;
      }
    }
    meta(base)[p] = 0;
    set_count(base, count(base) - 1);
    return true;
  }

 private:
  static std::uint8_t fingerprint(std::uint64_t h) {
    return static_cast<std::uint8_t>(kUsed | (h >> 57));
  }
  std::uint8_t* meta(std::uint8_t* base) const { return base + metadata; }
  Offset* key_ptr(std::uint8_t* base, std::uint32_t slot) const {
    return size::at<Offset>(base, keys) + slot;
  }
  V* value_ptr(std::uint8_t* base, std::uint32_t slot) const {
    return size::at<V>(base, values) + slot;
  }
  V value_at(std::uint8_t* base, std::uint32_t slot) const {
    V v;
    std::memcpy(static_cast<void*>(&v), value_ptr(base, slot), sizeof(V));
    return v;
  }
  void set_count(std::uint8_t* base, std::uint32_t n) const {
    std::memcpy(base + metadata - 4, &n, 4);
  }
  // A plain index, kNone when absent: an optional returned through memory
  // is written in two parts and read back whole, which stalls.
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  std::uint32_t find(std::uint8_t* base, Offset key) const {
    if (capacity == 0 || count(base) == 0) return kNone;
    const std::uint64_t h = hash::hash_u32(key);
    const std::uint8_t fp = fingerprint(h);
    const std::uint32_t mask = capacity - 1;
    std::uint32_t slot = static_cast<std::uint32_t>(h) & mask;
    std::uint32_t seen = 0;
    while (seen < capacity) {
      if (slot + kGroup <= capacity && seen + kGroup <= capacity) {
        const unsigned used = used_mask(base, slot);
        const unsigned free = ~used & 0xFFFFu;
        // Candidates up to the first free slot, which ends the probe.
        unsigned match = fingerprint_mask(base, slot, fp);
        if (free != 0) match &= (free & (0u - free)) - 1u;
        for (; match != 0; match &= match - 1) {
          const std::uint32_t at = slot + static_cast<std::uint32_t>(std::countr_zero(match));
          if (*key_ptr(base, at) == key) return at;
        }
        if (free != 0) return kNone;
        slot = (slot + kGroup) & mask;
        seen += kGroup;
      } else {
        const std::uint8_t m = meta(base)[slot];
        if ((m & kUsed) == 0) return kNone;
        if (m == fp && *key_ptr(base, slot) == key) return slot;
        slot = (slot + 1) & mask;
        ++seen;
      }
    }
    return kNone;
  }

  static constexpr std::uint32_t kGroup = 16;

  // Takes the first free slot from the key's home for it and counts it; the
  // map must have a free slot.
  std::uint32_t claim(std::uint8_t* base, Offset key) {
    const std::uint64_t h = hash::hash_u32(key);
    const std::uint32_t slot = first_free(base, h);
    meta(base)[slot] = fingerprint(h);
    *key_ptr(base, slot) = key;
    set_count(base, count(base) + 1);
    return slot;
  }

  // The first free slot from the home of hash h; the map must have one.
  std::uint32_t first_free(std::uint8_t* base, std::uint64_t h) const {
    const std::uint32_t mask = capacity - 1;
    std::uint32_t slot = static_cast<std::uint32_t>(h) & mask;
    for (;;) {
      if (slot + kGroup <= capacity) {
        const unsigned used = used_mask(base, slot);
        if (used != 0xFFFFu) return slot + static_cast<std::uint32_t>(std::countr_one(used));
        slot = (slot + kGroup) & mask;
      } else {
        if ((meta(base)[slot] & kUsed) == 0) return slot;
        slot = (slot + 1) & mask;
      }
    }
  }

  // Bit i set when slot `slot + i` is in use / holds fingerprint fp.
  unsigned used_mask(std::uint8_t* base, std::uint32_t slot) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(meta(base) + slot));
    return static_cast<unsigned>(_mm_movemask_epi8(v));
#else
    unsigned bits = 0;
    for (std::uint32_t i = 0; i < kGroup; ++i) bits |= unsigned{(meta(base)[slot + i] & kUsed) != 0} << i;
    return bits;
#endif
  }
  unsigned fingerprint_mask(std::uint8_t* base, std::uint32_t slot, std::uint8_t fp) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(meta(base) + slot));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(fp)))));
#else
    unsigned bits = 0;
    for (std::uint32_t i = 0; i < kGroup; ++i) bits |= unsigned{meta(base)[slot + i] == fp} << i;
    return bits;
#endif
  }
};

}  // namespace vorlen::terminal::hash_map
