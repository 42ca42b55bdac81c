#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "terminal/hash_map.hpp"

namespace vorlen::terminal {
namespace {

using Map = hash_map::OffsetMap<std::uint32_t, 100>;

// A map laid out in its own block: count, metadata, keys, values.
struct Block {
  std::vector<std::uint8_t> bytes;
  Map map;

  explicit Block(std::uint32_t capacity) {
    const std::uint32_t keys = (4 + capacity + 3) / 4 * 4;
    const std::uint32_t values = keys + 4 * capacity;
    bytes.assign(values + 4 * capacity + 8, 0);
    map.metadata = 4;
    map.keys = keys;
    map.values = values;
    map.capacity = capacity;
  }
  std::uint8_t* base() { return bytes.data(); }
};

// Keys whose home slot is `home`: probes from there run over the table's end.
std::vector<std::uint32_t> keys_homed_at(std::uint32_t capacity, std::uint32_t home, std::size_t n) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t k = 1; out.size() < n; ++k)
    if ((hash::hash_u32(k) & (capacity - 1)) == home) out.push_back(k);
  return out;
}

// Random puts, removes and lookups against a reference map, up to a full
// table, at sizes below, at and above one sixteen-slot probe window.
TEST(OffsetMapTest, AgreesWithAReferenceMapUpToAFullTable) {
  for (const std::uint32_t capacity : {1u, 8u, 16u, 32u, 64u, 512u}) {
    Block b(capacity);
    std::map<std::uint32_t, std::uint32_t> ref;
    std::mt19937 rng(capacity);
    // Few distinct keys, so removes and repeated lookups hit.
    const std::uint32_t key_space = capacity * 2 + 4;
    for (int step = 0; step < 20000; ++step) {
      const std::uint32_t key = rng() % key_space;
      const unsigned op = rng() % 4;
      if (op == 0 && !ref.contains(key) && ref.size() < capacity) {
        *b.map.put_new(b.base(), key, key * 7) = key * 7 + 1;
        ref[key] = key * 7 + 1;
      } else if (op == 3) {
        // An existing entry is found; a new one is taken while there is room.
        const auto put = b.map.get_or_put(b.base(), key);
        ASSERT_EQ(put.has_value(), ref.contains(key) || ref.size() < capacity) << capacity << " " << key;
        if (put) {
          EXPECT_EQ(put->found_existing, ref.contains(key));
          EXPECT_EQ(*put->key, key);
          if (put->found_existing) {
            EXPECT_EQ(*put->value, ref[key]);
          }
          *put->value = key * 5;
          ref[key] = key * 5;
        }
      } else if (op == 1) {
        EXPECT_EQ(b.map.remove(b.base(), key), ref.erase(key) == 1) << capacity << " " << key;
      } else {
        const auto got = b.map.get(b.base(), key);
        const auto it = ref.find(key);
        ASSERT_EQ(got.has_value(), it != ref.end()) << capacity << " " << key;
        if (got) {
          EXPECT_EQ(*got, it->second);
        }
      }
      ASSERT_EQ(b.map.count(b.base()), ref.size());
    }
    // Filled to the last slot: every key is found and a missing one is not,
    // though no free slot ends the probe.
    for (std::uint32_t key = 0; ref.size() < capacity; ++key) {
      if (ref.contains(key)) continue;
      b.map.put_new(b.base(), key, key);
      ref[key] = key;
    }
    for (const auto& [key, value] : ref) EXPECT_EQ(b.map.get(b.base(), key), value) << capacity;
    EXPECT_FALSE(b.map.get(b.base(), key_space + 1000).has_value()) << capacity;
  }
}

TEST(OffsetMapTest, ClusterOverTheTableEndIsFoundAndShiftsBackOnRemove) {
  constexpr std::uint32_t kCapacity = 64;
  Block b(kCapacity);
  // Twenty keys homed two slots before the end: the cluster wraps to slot 0.
  const auto keys = keys_homed_at(kCapacity, kCapacity - 2, 20);
  for (const auto k : keys) b.map.put_new(b.base(), k, k + 1);
  for (const auto k : keys) EXPECT_EQ(b.map.get(b.base(), k), k + 1);
  // Removing from the front moves the rest back; all stay reachable.
  for (std::size_t i = 0; i < keys.size(); i += 2) EXPECT_TRUE(b.map.remove(b.base(), keys[i]));
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(b.map.get(b.base(), keys[i]).has_value(), i % 2 == 1) << i;
  // A new key of the same home goes after the cluster and is found.
  const auto extra = keys_homed_at(kCapacity, kCapacity - 2, 21).back();
  b.map.put_new(b.base(), extra, 99);
  EXPECT_EQ(b.map.get(b.base(), extra), 99u);
  EXPECT_EQ(b.map.count(b.base()), 11u);
}

}  // namespace
}  // namespace vorlen::terminal
