// 64-bit hashing for the page's sets and maps. Stable within one process only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vorlen::terminal::hash {

inline constexpr std::uint64_t kP0 = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kP1 = 0xe7037ed1a0b428dbULL;
inline constexpr std::uint64_t kP2 = 0x8ebc6af09c88c6e3ULL;

__extension__ typedef unsigned __int128 U128;

inline constexpr std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) {
  U128 r = static_cast<U128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// Streaming hasher: 8-byte words folded with a wide multiply, finished with a
// mix that spreads every input bit over the top bits.
class Hasher {
 public:
  explicit Hasher(std::uint64_t seed = 0) : state_(seed ^ kP0) {}

  void update(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      buf_ |= static_cast<std::uint64_t>(b) << (8 * fill_);
      if (++fill_ == 8) flush();
    }
    total_ += bytes.size();
  }
  void update(const void* p, std::size_t n) {
    update(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
  }

  std::uint64_t final() {
    std::uint64_t h = fold_mul(state_ ^ buf_ ^ kP1, total_ ^ kP2);
    h ^= h >> 29;
    h *= 0xBEA225F9EB34556DULL;
    h ^= h >> 32;
    return h;
  }

 private:
  void flush() {
    state_ = fold_mul(state_ ^ buf_, kP1);
    buf_ = 0;
    fill_ = 0;
  }
  std::uint64_t state_;
  std::uint64_t buf_ = 0;
  std::uint64_t total_ = 0;
  unsigned fill_ = 0;
};

// Hash of a 32-bit key, as hashed for the page maps.
inline constexpr std::uint64_t hash_u32(std::uint32_t key) {
  std::uint64_t x = fold_mul(key ^ kP0, kP1);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

}  // namespace vorlen::terminal::hash
