#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "page_test_util.hpp"
#include "terminal/bitmap_allocator.hpp"
#include "terminal/page.hpp"

namespace vorlen::terminal::page {
namespace {

using test::TestPage;

TEST(PageLayout, StandardCapacityFillsTheStandardBlock) {
  const Layout l = Page::layout(kStdCapacity);
  EXPECT_EQ(l.total_size, 401408u);
  EXPECT_EQ(l.total_size, kStdSize);
  EXPECT_EQ(l.rows_start, 0u);
  EXPECT_EQ(l.rows_size, 1720u);
  EXPECT_EQ(l.cells_start, 1792u);
  EXPECT_EQ(l.meta_start, 371592u);

  const MetaLayout& m = l.meta;
  EXPECT_EQ(m.styles_start, 0u);
  EXPECT_EQ(m.styles_layout.total_size, 4000u);
  EXPECT_EQ(m.styles_layout.table_cap, 128u);
  EXPECT_EQ(m.styles_layout.cap, 104u);
  EXPECT_EQ(m.grapheme_alloc_start, 4000u);
  EXPECT_EQ(m.grapheme_alloc_layout.total_size, 8256u);
  EXPECT_EQ(m.grapheme_alloc_layout.bitmap_count, 8u);
  EXPECT_EQ(m.grapheme_map_start, 12256u);
  EXPECT_EQ(m.grapheme_map_layout.total_size, 10760u);
  EXPECT_EQ(m.grapheme_map_layout.capacity, 512u);
  EXPECT_EQ(m.grapheme_map_layout.keys_start, 516u);
  EXPECT_EQ(m.grapheme_map_layout.values_start, 2568u);
  EXPECT_EQ(m.string_alloc_start, 23016u);
  EXPECT_EQ(m.string_alloc_layout.total_size, 2056u);
  EXPECT_EQ(m.string_alloc_layout.bitmap_count, 1u);
  EXPECT_EQ(m.hyperlink_set_start, 25072u);
  EXPECT_EQ(m.hyperlink_set_layout.total_size, 152u);
  EXPECT_EQ(m.hyperlink_set_layout.table_cap, 4u);
  EXPECT_EQ(m.hyperlink_set_layout.cap, 3u);
  EXPECT_EQ(m.hyperlink_map_start, 25224u);
  EXPECT_EQ(m.hyperlink_map_layout.total_size, 900u);
  EXPECT_EQ(m.hyperlink_map_layout.capacity, 128u);
  EXPECT_EQ(m.hyperlink_map_layout.keys_start, 132u);
  EXPECT_EQ(m.hyperlink_map_layout.values_start, 644u);
  EXPECT_EQ(m.total_size, 26124u);
}

TEST(PageLayout, EmptyRegions) {
  Capacity cap = kStdCapacity;
  cap.styles = 0;
  cap.grapheme_bytes = 0;
  cap.hyperlink_bytes = 47;
  const MetaLayout m = MetaLayout::init(cap);
  EXPECT_EQ(m.styles_layout.total_size, 0u);
  EXPECT_EQ(m.grapheme_alloc_layout.total_size, 0u);
  EXPECT_EQ(m.grapheme_map_layout.total_size, 8u);
  EXPECT_EQ(m.hyperlink_set_layout.total_size, 0u);
  EXPECT_EQ(m.hyperlink_map_layout.total_size, 4u);

  TestPage p(cap);
  EXPECT_FALSE(p.page.append_grapheme(p.row(0), p.cell(0, 0), 0x301).has_value());
  EXPECT_EQ(p.cell(0, 0)->content_kind(), ContentKind::codepoint);
}

TEST(PageLayout, InitWritesRowsAndEmptyState) {
  TestPage p;
  EXPECT_EQ(p.page.size.cols, 215);
  EXPECT_EQ(p.page.size.rows, 215);
  for (std::size_t y : {0u, 1u, 214u}) {
    EXPECT_EQ(p.row(y)->cells(), 1792u + y * 215 * 8);
    EXPECT_EQ(p.row(y)->raw >> 32, 0u);
  }
  EXPECT_EQ(p.page.styles.next_id, 1);
  EXPECT_EQ(p.page.grapheme_alloc.bitmaps, 371592u + 4000u);
  EXPECT_EQ(p.page.grapheme_alloc.chunks, 371592u + 4000u + 64u);
  EXPECT_EQ(p.page.grapheme_map.metadata, 371592u + 12256u + 4u);
  EXPECT_EQ(p.page.grapheme_map.count(p.page.base()), 0u);
}

TEST(PageCapacity, AdjustTable) {
  struct Case {
    std::uint16_t cols;
    int rows;  // -1: refused
  };
  for (const Case& c : {Case{80, 578}, Case{132, 352}, Case{215, 217}, Case{1000, 46},
                        Case{46000, 1}, Case{47000, -1}}) {
    SCOPED_TRACE(c.cols);
    auto r = kStdCapacity.adjust(c.cols);
    if (c.rows < 0) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->rows, c.rows);
    EXPECT_EQ(r->cols, c.cols);
    EXPECT_LE(Page::layout(*r).total_size, kStdSize);
  }
  EXPECT_EQ(kStdCapacity.adjust(std::nullopt).value(), kStdCapacity);
}

TEST(CellAndRow, BitFields) {
  Cell c = Cell::init(0x10FFFF);
  c.set_style_id(0xFFFF);
  c.set_wide(Wide::spacer_wrap);
  c.set_protected(true);
  c.set_hyperlink(true);
  c.set_semantic(SemanticContent::prompt);
  c.set_content_kind(ContentKind::grapheme);
  EXPECT_EQ(c.raw, 1ull | (0x10FFFFull << 2) | (0xFFFFull << 26) | (3ull << 42) | (1ull << 44) |
                       (1ull << 45) | (2ull << 46));
  EXPECT_EQ(Cell::bg_rgb(1, 2, 3).raw, 3ull | (0x030201ull << 2));
  EXPECT_EQ(Cell::bg_palette(200).palette(), 200);
  EXPECT_FALSE(Cell{}.has_text());

  Row r;
  r.set_cells(0xDEADBEEF);
  r.set_prompt(SemanticPrompt::prompt_continuation);
  r.set_dirty(true);
  r.set_kitty_virtual_placeholder(true);
  EXPECT_EQ(r.raw, 0xDEADBEEFull | (2ull << 37) | (1ull << 39) | (1ull << 40));
}

TEST(BitmapAllocator, SmallRunsTakeTheLowestFit) {
  std::vector<std::uint64_t> w = {0b1011, 0};
  // n = 1: first zero bit of the first word that is not full.
  EXPECT_EQ(bitmap_allocator::find_free_chunks(w, 1), 2u);
  EXPECT_EQ(w[0], 0b1111u);
  // n = 3 after bit 4 is taken: starts at 5.
  w[0] |= 1u << 4;
  EXPECT_EQ(bitmap_allocator::find_free_chunks(w, 3), 5u);
  // A run never crosses a word boundary.
  w = {~std::uint64_t{0} >> 1, 0};  // only bit 63 free in word 0
  EXPECT_EQ(bitmap_allocator::find_free_chunks(w, 2), 64u);
  w = {~std::uint64_t{0}};
  EXPECT_FALSE(bitmap_allocator::find_free_chunks(w, 1).has_value());
}

TEST(BitmapAllocator, LongRunsStartAtTheTopFreeBitsOfAWord) {
  // Word 0: bits 10-20 free but bit 63 used; word 1: top 8 bits free.
  std::vector<std::uint64_t> w = {~(((std::uint64_t{1} << 11) - 1) << 10),
                                  (std::uint64_t{1} << 56) - 1, 0, 0};
  auto r = bitmap_allocator::find_free_chunks(w, 100);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 64u + 56u);
  EXPECT_EQ(w[1], ~std::uint64_t{0});
  EXPECT_EQ(w[2], ~std::uint64_t{0});
  EXPECT_EQ(w[3], (std::uint64_t{1} << 28) - 1);  // 100 - 8 - 64 = 28 low bits
  // A blocked run restarts at the blocking word.
  std::vector<std::uint64_t> b = {0, 1, 0, 0};
  auto r2 = bitmap_allocator::find_free_chunks(b, 70);
  ASSERT_TRUE(r2.has_value());
  EXPECT_EQ(*r2, 64u + 1u);  // top 63 bits of word 1, then 7 of word 2
}

TEST(BitmapAllocator, FreeLowersNextFree) {
  TestPage p;
  auto& a = p.page.grapheme_alloc;
  std::vector<Offset> offs;
  for (int i = 0; i < 130; ++i) offs.push_back(a.alloc(p.page.base(), 1).value());
  EXPECT_EQ(a.next_free, 2u);
  a.free(p.page.base(), offs[5], 1);
  EXPECT_EQ(a.next_free, 0u);
  EXPECT_EQ(a.alloc(p.page.base(), 1), offs[5]);
}

TEST(PageGrapheme, AppendGrowsRunsAndCapsAt64) {
  TestPage p;
  Row* row = p.row(0);
  Cell* c = p.cell(3, 0);
  *c = Cell::init('e');
  for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(p.page.append_grapheme(row, c, 0x300 + i));
  EXPECT_TRUE(row->has_grapheme());
  EXPECT_EQ(c->content_kind(), ContentKind::grapheme);
  const Offset first = p.page.grapheme_map.get(p.page.base(), p.page.offset_of(c))->offset;
  ASSERT_TRUE(p.page.append_grapheme(row, c, 0x304));  // 5th moves to a 2-chunk run
  auto g = p.page.lookup_grapheme(c);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 5u);
  EXPECT_EQ((*g)[4], 0x304u);
  EXPECT_NE(p.page.grapheme_map.get(p.page.base(), p.page.offset_of(c))->offset, first);
  // The old chunk is free again: the next single chunk lands there.
  Cell* d = p.cell(4, 0);
  ASSERT_TRUE(p.page.append_grapheme(row, d, 0x301));
  EXPECT_EQ(p.page.grapheme_map.get(p.page.base(), p.page.offset_of(d))->offset, first);

  for (std::uint32_t i = 5; i < 70; ++i) ASSERT_TRUE(p.page.append_grapheme(row, c, 0x300 + i));
  EXPECT_EQ(p.page.lookup_grapheme(c)->size(), 64u);

  p.page.clear_grapheme(row, c);
  EXPECT_EQ(c->content_kind(), ContentKind::codepoint);
  EXPECT_EQ(c->codepoint(), static_cast<std::uint32_t>('e'));
  EXPECT_FALSE(p.page.lookup_grapheme(c).has_value());
  EXPECT_TRUE(row->has_grapheme());  // hint stays
}

TEST(PageGrapheme, MapFullFreesTheChunk) {
  Capacity cap = kStdCapacity;
  cap.grapheme_bytes = 64;  // 4 map slots, 64 chunks
  TestPage p(cap);
  ASSERT_EQ(p.page.grapheme_map.capacity, 4u);
  for (std::size_t x = 0; x < 4; ++x) ASSERT_TRUE(p.page.append_grapheme(p.row(0), p.cell(x, 0), 1));
  const auto words_before = p.page.grapheme_alloc.words(p.page.base())[0];
  EXPECT_FALSE(p.page.append_grapheme(p.row(0), p.cell(4, 0), 1).has_value());
  EXPECT_EQ(p.page.grapheme_alloc.words(p.page.base())[0], words_before);
  EXPECT_EQ(p.cell(4, 0)->content_kind(), ContentKind::codepoint);
}

TEST(PageMap, BackwardShiftKeepsEveryKeyReachable) {
  TestPage p;
  auto& map = p.page.hyperlink_map;
  std::uint8_t* base = p.page.base();
  std::vector<Offset> keys;
  for (Offset k = 8; keys.size() < map.limit(); k += 8) {
    auto r = map.get_or_put(base, k);
    ASSERT_TRUE(r.has_value());
    *r->value = static_cast<std::uint16_t>(k);
    keys.push_back(k);
  }
  EXPECT_EQ(map.limit(), 102u);
  EXPECT_FALSE(map.get_or_put(base, 99999).has_value());  // new key at the limit
  auto existing = map.get_or_put(base, keys[3]);
  ASSERT_TRUE(existing.has_value());
  EXPECT_TRUE(existing->found_existing);

  std::set<Offset> removed;
  for (std::size_t i = 0; i < keys.size(); i += 3) {
    ASSERT_TRUE(map.remove(base, keys[i]));
    removed.insert(keys[i]);
  }
  for (Offset k : keys) {
    auto v = map.get(base, k);
    if (removed.count(k)) {
      EXPECT_FALSE(v.has_value());
    } else {
      ASSERT_TRUE(v.has_value()) << k;
      EXPECT_EQ(*v, static_cast<std::uint16_t>(k));
    }
  }
  EXPECT_EQ(map.count(base), keys.size() - removed.size());
}

TEST(PageHyperlink, ClearReleasesTheReference) {
  TestPage p;
  auto id = p.set_link(0, 0, "https://a.example");
  p.set_link(1, 0, "https://a.example");
  EXPECT_EQ(p.page.hyperlink_set.ref_count(p.page.base(), id), 2);
  p.page.clear_hyperlink(p.row(0), p.cell(0, 0));
  EXPECT_FALSE(p.cell(0, 0)->hyperlink());
  EXPECT_EQ(p.page.hyperlink_set.ref_count(p.page.base(), id), 1);
  EXPECT_FALSE(p.page.lookup_hyperlink(p.cell(0, 0)).has_value());
  p.page.clear_hyperlink(p.row(0), p.cell(0, 0));  // no entry: nothing changes
  EXPECT_EQ(p.page.hyperlink_set.ref_count(p.page.base(), id), 1);
  EXPECT_TRUE(p.row(0)->has_hyperlink());
}

}  // namespace
}  // namespace vorlen::terminal::page
