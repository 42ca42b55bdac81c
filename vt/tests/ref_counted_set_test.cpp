#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "page_test_util.hpp"
#include "terminal/hyperlink.hpp"
#include "terminal/ref_counted_set.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal {
namespace {

using ref_counted_set::Error;
using test::TestPage;

style::Style palette_style(unsigned n) {
  style::Style s;
  s.fg_color = style::Color::palette(static_cast<std::uint8_t>(n));
  s.flags = static_cast<std::uint16_t>(n >> 8);
  return s;
}

TEST(StyleSet, StandardPageHolds103DistinctStyles) {
  TestPage p;
  auto& set = p.page.styles;
  for (unsigned i = 1; i <= 103; ++i) {
    auto id = set.add(p.page.base(), p.page.style_ctx(), palette_style(i));
    ASSERT_TRUE(id.has_value()) << i;
  }
  EXPECT_EQ(set.living, 103u);
  auto more = set.add(p.page.base(), p.page.style_ctx(), palette_style(104));
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error(), Error::OutOfMemory);
  // Every style is still found under its own id.
  for (unsigned i = 1; i <= 103; ++i) {
    auto id = set.lookup(p.page.base(), p.page.style_ctx(), palette_style(i));
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(set.get(p.page.base(), *id).eql(palette_style(i)));
  }
}

TEST(StyleSet, EqualValuesShareAnIdAndDeadOnesAreNotRevived) {
  TestPage p;
  auto& set = p.page.styles;
  std::uint8_t* base = p.page.base();
  const auto a = palette_style(1), b = palette_style(2);
  const auto id_a = set.add(base, {}, a).value();
  EXPECT_EQ(set.add(base, {}, a).value(), id_a);
  EXPECT_EQ(set.ref_count(base, id_a), 2);
  const auto id_b = set.add(base, {}, b).value();
  EXPECT_EQ(id_b, 2);
  set.release(base, id_a);
  set.release(base, id_a);
  EXPECT_EQ(set.living, 1u);
  // The dead id 1 is not revived by lookup; a fresh id is handed out.
  EXPECT_FALSE(set.lookup(base, {}, a).has_value());
  // The new item lands on the dead item's home slot and takes its lower id,
  // starting from one reference.
  const auto again = set.add(base, {}, a).value();
  EXPECT_EQ(again, id_a);
  EXPECT_EQ(set.ref_count(base, again), 1);
  EXPECT_EQ(set.next_id, 3);
  // Releasing the highest id lets the next add reuse it.
  set.release(base, id_b);
  EXPECT_EQ(set.add(base, {}, palette_style(9)).value(), id_b);
  EXPECT_FALSE(set.lookup(base, {}, b).has_value());
}

TEST(StyleSet, AddWithIdKeepsOrRedirectsIds) {
  TestPage p;
  auto& set = p.page.styles;
  std::uint8_t* base = p.page.base();
  const auto id1 = set.add(base, {}, palette_style(1)).value();
  const auto id2 = set.add(base, {}, palette_style(2)).value();
  // Wanted id live with an equal value: one more reference on it.
  EXPECT_EQ(set.add_with_id(base, {}, palette_style(2), id2).value(), id2);
  EXPECT_EQ(set.ref_count(base, id2), 2);
  // Wanted id live with another value: a plain add.
  EXPECT_EQ(set.add_with_id(base, {}, palette_style(3), id1).value(), 3);
  // Wanted id dead: the value takes it over.
  set.release(base, id1);
  EXPECT_EQ(set.add_with_id(base, {}, palette_style(7), id1).value(), id1);
  EXPECT_TRUE(set.get(base, id1).eql(palette_style(7)));
}

TEST(HyperlinkSet, ThirdLiveLinkIsOutOfMemoryAndDeadIdsComeBack) {
  TestPage p;
  auto& set = p.page.hyperlink_set;
  std::uint8_t* base = p.page.base();
  auto entry = [&](std::string_view uri) {
    auto h = hyperlink::Hyperlink::init(lib::allocator::c_allocator(), std::nullopt, 0, uri).value();
    auto e = h.to_page_entry(p.page).value();
    h.deinit(lib::allocator::c_allocator());
    return e;
  };
  auto add = [&](std::string_view uri) {
    auto e = entry(uri);
    auto r = set.add(base, p.page.hyperlink_ctx(), e);
    if (!r) e.free(p.page);  // a failed add leaves the strings with the caller
    return r;
  };
  EXPECT_EQ(add("https://one").value(), 1);
  EXPECT_EQ(add("https://two").value(), 2);
  auto third = add("https://three");
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error(), Error::OutOfMemory);

  set.release(base, 2);  // top id dead: reclaimed
  EXPECT_EQ(add("https://three").value(), 2);
  EXPECT_EQ(set.get(base, 2).uri_text(p.page), "https://three");

  set.release(base, 1);  // only id 1 dead, living 1 < floor(3 * 0.9)
  auto fourth = add("https://four");
  ASSERT_FALSE(fourth.has_value());
  EXPECT_EQ(fourth.error(), Error::NeedsRehash);

  // Strings of dead and replaced entries went back to the string storage.
  set.release(base, 2);
  EXPECT_EQ(add("https://five").value(), 1);  // takes the dead slot's lower id
}

TEST(HyperlinkSet, IdKindsAreDistinctValues) {
  TestPage p;
  auto& set = p.page.hyperlink_set;
  auto add = [&](std::optional<std::string_view> id, std::uint32_t n) {
    auto h = hyperlink::Hyperlink::init(lib::allocator::c_allocator(), id, n, "https://x").value();
    auto e = h.to_page_entry(p.page).value();
    h.deinit(lib::allocator::c_allocator());
    return set.add(p.page.base(), p.page.hyperlink_ctx(), e).value();
  };
  const auto explicit_id = add("7", 0);
  const auto implicit_id = add(std::nullopt, 7);
  EXPECT_NE(explicit_id, implicit_id);
  EXPECT_EQ(add(std::nullopt, 7), implicit_id);
  EXPECT_EQ(set.ref_count(p.page.base(), implicit_id), 2);
}

// A value whose hash the test picks, to place items in chosen slots.
struct Keyed {
  std::uint32_t key;
  std::uint32_t hash;
};
struct KeyedCtx {
  using Value = Keyed;
  static constexpr std::size_t kItemSize = 16;
  std::uint64_t hash(const Keyed& k) const { return k.hash; }
  bool eql(const Keyed& a, const Keyed& b) const { return a.key == b.key; }
  void deleted(const Keyed&) const {}
  void duplicate(const Keyed&) const {}
};
using KeyedSet = ref_counted_set::RefCountedSet<KeyedCtx>;

struct KeyedFixture {
  explicit KeyedFixture(std::uint64_t requested) {
    auto l = ref_counted_set::Layout::init(requested, KeyedCtx::kItemSize, 4);
    mem.assign(l.total_size + 16, 0);
    set = KeyedSet::init(0, l);
  }
  std::uint8_t* base() { return mem.data(); }
  std::vector<std::uint8_t> mem;
  KeyedSet set;
};

TEST(RefCountedSet, DeleteShiftsTheProbeRunBack) {
  KeyedFixture f(16);  // 16 slots
  KeyedCtx ctx;
  // Four values with the same home slot 3 occupy slots 3-6.
  for (std::uint32_t k = 1; k <= 4; ++k) ASSERT_TRUE(f.set.add(f.base(), ctx, Keyed{k, 3}));
  EXPECT_EQ(f.set.max_psl, 3);
  f.set.delete_item(f.base(), ctx, 2);
  EXPECT_EQ(f.set.max_psl, 2);
  for (std::uint32_t k : {1u, 3u, 4u}) {
    auto id = f.set.lookup(f.base(), ctx, Keyed{k, 3});
    ASSERT_TRUE(id.has_value()) << k;
    EXPECT_EQ(f.set.item(f.base(), *id).bucket, 3 + f.set.item(f.base(), *id).psl);
  }
  EXPECT_EQ(f.set.slots(f.base())[6], 0);
}

TEST(RefCountedSet, DeadSlotTakeoverKeepsLaterRunsReachable) {
  KeyedFixture f(16);
  KeyedCtx ctx;
  const auto a = f.set.add(f.base(), ctx, Keyed{1, 0}).value();  // slot 0
  const auto b = f.set.add(f.base(), ctx, Keyed{2, 0}).value();  // slot 1, psl 1
  const auto x = f.set.add(f.base(), ctx, Keyed{3, 0}).value();  // slot 2, psl 2
  f.set.release(f.base(), b);
  // A value whose home is the dead item's slot must not stand in front of x.
  ASSERT_TRUE(f.set.add(f.base(), ctx, Keyed{4, 1}).has_value());
  EXPECT_EQ(f.set.lookup(f.base(), ctx, Keyed{3, 0}), x);
  EXPECT_EQ(f.set.add(f.base(), ctx, Keyed{3, 0}).value(), x);
  EXPECT_EQ(f.set.ref_count(f.base(), x), 2);
  EXPECT_EQ(f.set.lookup(f.base(), ctx, Keyed{1, 0}), a);
}

// Table consistency: each slot's item records that slot, its distance from
// home, and the statistics match the items in the table.
void expect_consistent(KeyedFixture& f) {
  const auto& l = f.set.layout;
  std::vector<std::uint16_t> stats(ref_counted_set::kPslLimit, 0);
  std::uint16_t max_psl = 0;
  for (std::uint32_t slot = 0; slot < l.table_cap; ++slot) {
    const auto id = f.set.slots(f.base())[slot];
    if (id == 0) continue;
    const auto& it = f.set.item(f.base(), id);
    ASSERT_EQ(it.bucket, slot);
    ASSERT_EQ(it.psl, (slot - it.value.hash) & l.table_mask);
    ++stats[it.psl];
    max_psl = std::max(max_psl, it.psl);
  }
  for (unsigned i = 0; i < ref_counted_set::kPslLimit; ++i) ASSERT_EQ(stats[i], f.set.psl_stats[i]);
  ASSERT_EQ(f.set.max_psl, max_psl);
}

TEST(RefCountedSet, RandomAddsAndReleasesKeepTheTableConsistent) {
  KeyedFixture f(64);  // 64 slots, 52 items
  KeyedCtx ctx;
  std::mt19937 rng(7);
  std::map<std::uint32_t, std::pair<ref_counted_set::Id, int>> live;  // key -> id, refs
  int refused = 0;
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t key = rng() % 48;
    const Keyed v{key, key % 16};  // many values share a home slot
    if (rng() % 3 != 0) {
      auto id = f.set.add(f.base(), ctx, v);
      if (!id) {
        ++refused;
        continue;
      }
      auto& e = live[key];
      if (e.second > 0) {
        ASSERT_EQ(e.first, *id);
      }
      e = {*id, e.second + 1};
    } else if (auto it = live.find(key); it != live.end()) {
      f.set.release(f.base(), it->second.first);
      if (--it->second.second == 0) live.erase(it);
    }
    ASSERT_NO_FATAL_FAILURE(expect_consistent(f));
    ASSERT_EQ(f.set.living, live.size());
  }
  EXPECT_LT(refused, 1000) << "too few adds exercised";
  for (const auto& [key, e] : live) {
    EXPECT_EQ(f.set.lookup(f.base(), ctx, Keyed{key, key % 16}), e.first);
    EXPECT_EQ(f.set.ref_count(f.base(), e.first), e.second);
  }
}

TEST(RefCountedSet, NotInTableMarkerNeverHitsTheLastSlotOfA65536SlotTable) {
  KeyedFixture f(65535);
  ASSERT_EQ(f.set.layout.table_cap, 65536u);
  KeyedCtx ctx;
  const auto in_last = f.set.add(f.base(), ctx, Keyed{1, 65535}).value();
  ASSERT_EQ(f.set.item(f.base(), in_last).bucket, 65535u);
  const auto other = f.set.add(f.base(), ctx, Keyed{2, 10}).value();
  f.set.release(f.base(), other);
  f.set.delete_item(f.base(), ctx, other);
  f.set.delete_item(f.base(), ctx, other);  // already deleted: nothing happens
  EXPECT_EQ(f.set.slots(f.base())[65535], in_last);
  EXPECT_EQ(f.set.lookup(f.base(), ctx, Keyed{1, 65535}), in_last);
  EXPECT_EQ(f.set.psl_stats[0], 1);
}

}  // namespace
}  // namespace vorlen::terminal
