// Interning table with reference counts inside a page block: equal values
// share one 16-bit id. Robin Hood hashing over a fixed table of ids; items are
// indexed by id. Id 0 is never handed out.
//
// The context type supplies, for values of type `Value`:
//   uint64_t hash(const Value&) const;
//   bool eql(const Value& candidate, const Value& resident) const;
//   void deleted(const Value& resident) const;   // a resident is cleared
//   void duplicate(const Value& passed) const;   // an equal value exists
// and `static constexpr std::size_t kItemSize`, the stride of the items.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>

#include "terminal/size.hpp"

namespace vorlen::terminal::ref_counted_set {

using size::Offset;
using Id = std::uint16_t;

enum class Error : std::uint8_t { OutOfMemory, NeedsRehash };
constexpr std::string_view error_name(Error e) {
  return e == Error::OutOfMemory ? "OutOfMemory" : "NeedsRehash";
}

struct Layout {
  std::uint64_t cap = 0;          // item capacity I
  std::uint64_t table_cap = 0;    // table slots T
  std::uint64_t table_start = 0;  // relative to the region
  std::uint64_t items_start = 0;
  std::uint64_t total_size = 0;
  std::uint16_t table_mask = 0;

  static Layout init(std::uint64_t requested, std::uint64_t item_size, std::uint64_t items_align);
};

inline constexpr std::uint64_t ceil_pow2(std::uint64_t x) {
  std::uint64_t p = 1;
  while (p < x) p <<= 1;
  return p;
}

inline Layout Layout::init(std::uint64_t requested, std::uint64_t item_size,
                           std::uint64_t items_align) {
  if (requested == 0) return {};
  Layout l;
  l.table_cap = ceil_pow2(requested);
  l.cap = l.table_cap * 13 / 16;  // load factor 0.8125
  l.table_start = 0;
  l.items_start = (2 * l.table_cap + items_align - 1) / items_align * items_align;
  l.total_size = l.items_start + item_size * l.cap;
  l.table_mask = static_cast<std::uint16_t>(l.table_cap - 1);
  return l;
}

// Bucket of an item that is not in the table: beyond every slot index, even
// for a table of 65,536 slots.
inline constexpr std::uint32_t kNoBucket = std::numeric_limits<std::uint32_t>::max();
inline constexpr unsigned kPslLimit = 32;

template <class V>
struct Item {
  V value;
  std::uint32_t bucket;
  std::uint16_t psl;
  std::uint16_t ref;
};

template <class Ctx>
struct RefCountedSet {
  using Value = typename Ctx::Value;
  using ItemT = Item<Value>;
  static_assert(sizeof(ItemT) <= Ctx::kItemSize);

  std::uint64_t living = 0;
  Layout layout{};
  Offset table = 0;
  Offset items = 0;
  std::uint16_t max_psl = 0;
  std::uint16_t psl_stats[kPslLimit] = {};
  Id next_id = 1;

  static RefCountedSet init(Offset region, const Layout& l) {
    RefCountedSet s;
    s.layout = l;
    s.table = static_cast<Offset>(region + l.table_start);
    s.items = static_cast<Offset>(region + l.items_start);
    return s;
  }

  ItemT& item(std::uint8_t* base, Id id) const {
    return *reinterpret_cast<ItemT*>(base + items + std::uint64_t{id} * Ctx::kItemSize);
  }
  Id* slots(std::uint8_t* base) const { return size::at<Id>(base, table); }

  const Value& get(std::uint8_t* base, Id id) const { return item(base, id).value; }
  std::uint16_t ref_count(std::uint8_t* base, Id id) const { return item(base, id).ref; }

  void use(std::uint8_t* base, Id id) { ++item(base, id).ref; }
  // Takes `n` references at once (as n calls of use).
  void use_n(std::uint8_t* base, Id id, std::size_t n) {
    ItemT& it = item(base, id);
    it.ref = static_cast<std::uint16_t>(it.ref + n);
  }
  void release(std::uint8_t* base, Id id) {
    ItemT& it = item(base, id);
    if (it.ref == 0) return;
    if (--it.ref == 0) --living;
  }
  // Drops `n` references at once.
  void release_n(std::uint8_t* base, Id id, std::uint16_t n) {
    for (std::uint16_t i = 0; i < n; ++i) release(base, id);
  }

  // Takes a reference to `id` when it is a living item equal to `v`: a
  // remembered id checked without hashing.
  bool use_if_holds(std::uint8_t* base, const Ctx& ctx, Id id, const Value& v) {
    if (id == 0 || id >= next_id) return false;
    ItemT& it = item(base, id);
    if (it.ref == 0 || !ctx.eql(v, it.value)) return false;
    ++it.ref;
    ctx.duplicate(v);
    return true;
  }

  std::optional<Id> lookup(std::uint8_t* base, const Ctx& ctx, const Value& v) const {
    if (layout.table_cap == 0) return std::nullopt;
    return lookup_hashed(base, ctx, v, ctx.hash(v));
  }

  // lookup() for a value whose hash is `h`.
  std::optional<Id> lookup_hashed(std::uint8_t* base, const Ctx& ctx, const Value& v,
                                  std::uint64_t h) const {
    for (std::uint32_t i = 0; i <= max_psl; ++i) {
      const std::uint32_t slot = static_cast<std::uint32_t>((h + i) & layout.table_mask);
      const Id id = slots(base)[slot];
      if (id == 0) return std::nullopt;
      const ItemT& it = item(base, id);
      if (it.psl < i) return std::nullopt;
      if (it.psl == i && it.ref > 0 && ctx.eql(v, it.value)) return id;
    }
    return std::nullopt;
  }

  std::expected<Id, Error> add(std::uint8_t* base, const Ctx& ctx, const Value& v) {
    while (next_id > 1 && item(base, static_cast<Id>(next_id - 1)).ref == 0) {
      --next_id;
      delete_item(base, ctx, next_id);
    }
    // One hash for the lookup and the insertion.
    const std::uint64_t h = ctx.hash(v);
    if (layout.table_cap != 0) {
      if (auto found = lookup_hashed(base, ctx, v, h)) {
        use(base, *found);
        ctx.duplicate(v);
        return *found;
      }
    }
    if (psl_stats[kPslLimit - 1] != 0) return std::unexpected(Error::OutOfMemory);
    if (next_id < layout.cap) {
      const Id id = insert(base, ctx, v, next_id, h);
      item(base, id).ref = 1;
      ++living;
      if (id == next_id) ++next_id;
      return id;
    }
    const auto threshold = static_cast<std::uint16_t>(layout.cap * 9 / 10);
    if (living >= threshold) return std::unexpected(Error::OutOfMemory);
    return std::unexpected(Error::NeedsRehash);
  }

  // Interns `v`, preferably under `wanted`; returns the id used.
  std::expected<Id, Error> add_with_id(std::uint8_t* base, const Ctx& ctx, const Value& v,
                                       Id wanted) {
    if (wanted != 0 && wanted < next_id) {
      ItemT& w = item(base, wanted);
      if (w.ref == 0) {
        if (auto found = lookup(base, ctx, v)) {
          use(base, *found);
          ctx.duplicate(v);
          return *found;
        }
        if (psl_stats[kPslLimit - 1] != 0) return std::unexpected(Error::OutOfMemory);
        delete_item(base, ctx, wanted);
        const Id id = insert(base, ctx, v, wanted, ctx.hash(v));
        item(base, id).ref = 1;
        ++living;
        return id;
      }
      if (ctx.eql(v, w.value)) {
        ++w.ref;
        ctx.duplicate(v);
        return wanted;
      }
    }
    return add(base, ctx, v);
  }

  void delete_item(std::uint8_t* base, const Ctx& ctx, Id d) {
    ItemT& it = item(base, d);
    if (it.bucket >= layout.table_cap) return;
    const std::uint16_t mask = layout.table_mask;
    --psl_stats[it.psl];
    std::uint32_t cur = it.bucket;
    slots(base)[cur] = 0;
    ctx.deleted(it.value);
    clear_item(it);
    for (;;) {
      const std::uint32_t next = (cur + 1) & mask;
      const Id nid = slots(base)[next];
      if (nid == 0) break;
      ItemT& n = item(base, nid);
      if (n.psl == 0) break;
      slots(base)[cur] = nid;
      n.bucket = cur;
      --psl_stats[n.psl];
      --n.psl;
      ++psl_stats[n.psl];
      cur = next;
    }
    slots(base)[cur] = 0;
    while (max_psl > 0 && psl_stats[max_psl] == 0) --max_psl;
  }

 private:
  static void clear_item(ItemT& it) {
    std::memset(static_cast<void*>(&it.value), 0, sizeof(Value));
    it.bucket = kNoBucket;
    it.psl = 0;
    it.ref = 0;
  }

  // Places a new value for id `n` whose hash is `h` (Robin Hood); may take a
  // lower dead id.
  Id insert(std::uint8_t* base, const Ctx& ctx, const Value& v, Id n, std::uint64_t h) {
    const std::uint16_t mask = layout.table_mask;
    std::uint32_t new_bucket = kNoBucket;
    std::uint16_t new_psl = 0;
    Id used = n;

    bool carrying_new = true;
    Id carried_id = 0;
    std::uint16_t carried_psl = 0;
    std::uint16_t carried_ref = 0;

    auto place = [&](std::uint32_t slot) {
      const std::uint16_t psl = std::min<std::uint16_t>(carried_psl, kPslLimit - 1);
      if (carrying_new) {
        slots(base)[slot] = n;
        new_bucket = slot;
        new_psl = psl;
      } else {
        slots(base)[slot] = carried_id;
        ItemT& c = item(base, carried_id);
        c.bucket = slot;
        c.psl = psl;
      }
      ++psl_stats[psl];
      max_psl = std::max(max_psl, psl);
    };

    for (std::uint64_t step = 0; step < layout.table_cap; ++step) {
      const std::uint32_t slot = static_cast<std::uint32_t>((h + step) & mask);
      const Id rid = slots(base)[slot];
      if (rid == 0) {
        place(slot);
        break;
      }
      ItemT& r = item(base, rid);
      // A dead resident is taken over only where the carried item may stand
      // before it; a nearer one would cut the probe runs passing through.
      if (r.ref == 0 && r.psl <= carried_psl) {
        --psl_stats[r.psl];
        ctx.deleted(r.value);
        clear_item(r);
        if (rid < used) used = rid;
        place(slot);
        break;
      }
      if (r.psl < carried_psl || (r.psl == carried_psl && r.ref < carried_ref)) {
        const Id displaced = rid;
        const std::uint16_t displaced_psl = r.psl;
        const std::uint16_t displaced_ref = r.ref;
        place(slot);
        --psl_stats[displaced_psl];
        carrying_new = false;
        carried_id = displaced;
        carried_psl = displaced_psl;
        carried_ref = displaced_ref;
      }
      ++carried_psl;
    }
    if (new_bucket != kNoBucket) slots(base)[new_bucket] = used;
    ItemT& it = item(base, used);
    std::memcpy(static_cast<void*>(&it.value), &v, sizeof(Value));
    it.bucket = new_bucket;
    it.psl = new_psl;
    it.ref = 0;
    return used;
  }
};

}  // namespace vorlen::terminal::ref_counted_set
