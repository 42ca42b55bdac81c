// Random sequences of page operations, each followed by a full check of the
// page's bookkeeping: map entries match cell bits, reference counts match the
// cells that hold them, and no chunk leaks.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>

#include "page_test_util.hpp"

namespace vorlen::terminal::page {
namespace {

using test::TestPage;

std::uint64_t used_bits(std::span<const std::uint64_t> words) {
  std::uint64_t n = 0;
  for (auto w : words) n += static_cast<std::uint64_t>(std::popcount(w));
  return n;
}

void check_page(Page& p) {
  std::uint8_t* base = p.base();
  std::map<std::uint16_t, int> style_refs, link_refs;
  std::uint32_t grapheme_cells = 0, link_cells = 0;
  std::uint64_t grapheme_chunks = 0;
  for (std::size_t y = 0; y < p.size.rows; ++y) {
    const Row* row = p.get_row(y);
    for (std::size_t x = 0; x < p.size.cols; ++x) {
      const Cell* c = p.get_cell(x, y);
      auto g = p.grapheme_map.get(base, p.offset_of(c));
      ASSERT_EQ(c->has_grapheme(), g.has_value()) << x << "," << y;
      if (g) {
        ASSERT_GE(g->len, 1u);
        ASSERT_TRUE(row->has_grapheme());
        ++grapheme_cells;
        grapheme_chunks += (g->len * 4 + 15) / 16;
      }
      auto l = p.hyperlink_map.get(base, p.offset_of(c));
      ASSERT_EQ(c->hyperlink(), l.has_value()) << x << "," << y;
      if (l) {
        ASSERT_TRUE(row->has_hyperlink());
        ++link_cells;
        ++link_refs[*l];
      }
      if (c->style_id() != 0) {
        ASSERT_TRUE(row->has_style());
        ++style_refs[c->style_id()];
      }
    }
  }
  ASSERT_EQ(p.grapheme_map.count(base), grapheme_cells);
  ASSERT_EQ(p.hyperlink_map.count(base), link_cells);
  ASSERT_EQ(used_bits(p.grapheme_alloc.words(base)), grapheme_chunks);

  std::uint64_t living = 0;
  for (std::uint16_t id = 1; id < p.styles.next_id; ++id) {
    ASSERT_EQ(p.styles.ref_count(base, id), style_refs[id]) << "style " << id;
    living += style_refs[id] > 0;
  }
  ASSERT_EQ(p.styles.living, living);

  living = 0;
  std::uint64_t string_chunks = 0;
  for (std::uint16_t id = 1; id < p.hyperlink_set.next_id; ++id) {
    ASSERT_EQ(p.hyperlink_set.ref_count(base, id), link_refs[id]) << "link " << id;
    living += link_refs[id] > 0;
    const auto& item = p.hyperlink_set.item(base, id);
    if (item.bucket != ref_counted_set::kNoBucket) {
      string_chunks += (item.value.uri.len + 31) / 32;
      if (item.value.kind() == hyperlink::IdKind::explicit_) string_chunks += (item.value.id.len + 31) / 32;
    }
  }
  ASSERT_EQ(p.hyperlink_set.living, living);
  ASSERT_EQ(used_bits(p.string_alloc.words(base)), string_chunks);
}

class PageFuzz : public ::testing::TestWithParam<unsigned> {};

TEST_P(PageFuzz, OperationsKeepThePageConsistent) {
  std::mt19937 rng(GetParam());
  Capacity cap = kStdCapacity;
  cap.cols = 12;
  cap.rows = 6;
  TestPage a(cap), b(cap);
  auto pick = [&](unsigned n) { return static_cast<std::size_t>(rng() % n); };

  auto put = [&](TestPage& t) {
    const std::size_t x = pick(12), y = pick(6);
    Row* row = t.row(y);
    t.page.clear_cells(row, x, x + 1);
    *t.cell(x, y) = Cell::init('a' + static_cast<std::uint32_t>(pick(26)));
    if (pick(2) == 0) {
      style::Style s;
      s.fg_color = style::Color::palette(static_cast<std::uint8_t>(pick(6)));
      if (auto id = t.page.styles.add(t.page.base(), t.page.style_ctx(), s)) {
        t.cell(x, y)->set_style_id(*id);
        row->set_has_style(true);
      }
    }
    if (pick(3) == 0) {
      auto h = hyperlink::Hyperlink::init(lib::allocator::c_allocator(), std::nullopt,
                                          static_cast<std::uint32_t>(pick(3)), "https://l");
      auto e = h->to_page_entry(t.page);
      h->deinit(lib::allocator::c_allocator());
      if (e) {
        auto id = t.page.hyperlink_set.add(t.page.base(), t.page.hyperlink_ctx(), *e);
        if (!id) {
          e->free(t.page);
        } else if (!t.page.set_hyperlink(row, t.cell(x, y), *id)) {
          t.page.hyperlink_set.release(t.page.base(), *id);
        }
      }
    }
    for (std::size_t n = pick(7); n > 0; --n) {
      (void)t.page.append_grapheme(row, t.cell(x, y), 0x300 + static_cast<std::uint32_t>(n));
    }
  };

  for (int step = 0; step < 600; ++step) {
    TestPage& t = pick(2) == 0 ? a : b;
    TestPage& other = &t == &a ? b : a;
    switch (pick(6)) {
      case 0:
      case 1:
        put(t);
        break;
      case 2: {
        const std::size_t y = pick(6), l = pick(12);
        t.page.clear_cells(t.row(y), l, l + pick(12));
        break;
      }
      case 3: {
        const std::size_t ys = pick(6), yd = (ys + 1 + pick(5)) % 6;
        const std::size_t n = 1 + pick(12);
        const std::size_t xs = pick(13 - static_cast<unsigned>(n)), xd = pick(13 - static_cast<unsigned>(n));
        t.page.move_cells(t.row(ys), xs, t.row(yd), xd, n);
        break;
      }
      case 4: {
        const std::size_t ys = pick(6), yd = pick(6);
        if (ys == yd) break;
        const std::size_t l = pick(12);
        (void)t.page.clone_partial_row_from(t.page, t.row(yd), t.row(ys), l, l + pick(13));
        break;
      }
      case 5: {
        const std::size_t l = pick(12);
        if (pick(4) == 0) {
          t.page.clone_partial_row_degraded(other.page, t.row(pick(6)), other.row(pick(6)), l, 12);
        } else {
          (void)t.page.clone_partial_row_from(other.page, t.row(pick(6)), other.row(pick(6)), l, 12);
        }
        break;
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_page(a.page)) << "step " << step;
    ASSERT_NO_FATAL_FAILURE(check_page(b.page)) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PageFuzz, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace vorlen::terminal::page
