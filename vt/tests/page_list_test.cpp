#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_list_fixture.hpp"

namespace vorlen::test {
namespace {

using Mode = PageList::Limits::Mode;
using Adjustment = PageList::Adjustment;
using terminal::page::Capacity;

constexpr std::uint64_t kBlock = terminal::page::kStdSize;

TEST(PageListInit, Standard80x24) {
  PageList list = make_list(80, 24);
  ASSERT_EQ(list.node_count(), 1u);
  EXPECT_EQ(list.pages.first->data.capacity.rows, 578);
  EXPECT_EQ(list.pages.first->rows(), 24);
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(list.page_size, 401408u);
  EXPECT_EQ(list.limits.min_max_size, 802816u);
  EXPECT_EQ(list.limits.min_max_rows, 578u);
  EXPECT_EQ(list.viewport, PageList::Viewport::active);
  EXPECT_EQ(list.tracked_pins.size(), 1u);
  EXPECT_TRUE(list.tracked_pins.contains(list.viewport_pin));
  EXPECT_EQ(list.limits.explicit_max_size, PageList::kUnlimited);
  EXPECT_EQ(list.limits.explicit_max_rows, PageList::kUnlimited);
}

TEST(PageListInit, SizesAcrossWidthsAndHeights) {
  struct Case {
    std::uint16_t cols, rows;
    std::size_t pages;
    std::uint64_t min_max_size;
  };
  // 578 rows per page at 80 columns; 215 columns is the standard width.
  const Case cases[] = {
      {80, 578, 1, 2 * kBlock},
      {80, 579, 2, 3 * kBlock},
      {80, 1200, 3, 4 * kBlock},
      {215, 215, 1, 2 * kBlock},
      {1, 1, 1, 2 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    PageList list = make_list(c.cols, c.rows);
    EXPECT_EQ(list.node_count(), c.pages);
    EXPECT_EQ(list.limits.min_max_size, c.min_max_size);
    EXPECT_EQ(counted_rows(list), c.rows);
    EXPECT_EQ(list.page_size, c.pages * kBlock);
  }
}

TEST(PageListInit, WidthBeyondAStandardBlockGetsUnpooledPages) {
  // Not even one row of 50,000 columns fits a standard block.
  PageList list = make_list(50000, 10, 1);
  ASSERT_EQ(list.node_count(), 1u);
  EXPECT_TRUE(list.pages.first->unpooled);
  EXPECT_EQ(list.pages.first->data.capacity.rows, 215);
  EXPECT_EQ(list.limits.min_max_rows, 215u);
  EXPECT_EQ(list.page_size, list.pages.first->data.memory.size());
  EXPECT_GT(list.page_size, kBlock);
  // Above the byte limit the unpooled first page is freed, not reused.
  grow_rows(list, 2 * 215);
  EXPECT_EQ(list.node_count(), 2u);
  EXPECT_EQ(list.total_rows, counted_rows(list));
  EXPECT_EQ(list.page_size, 2 * list.pages.first->data.memory.size());
}

TEST(PageListGrow, FillsTheLastPageThenAddsOne) {
  PageList list = make_list(80, 24);
  auto r = list.grow();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, nullptr);
  EXPECT_EQ(list.total_rows, 25u);
  grow_rows(list, 578 - 25);
  EXPECT_EQ(list.pages.first->rows(), 578);
  const std::uint64_t serial = list.page_serial;
  r = list.grow();
  ASSERT_TRUE(r.has_value());
  ASSERT_NE(*r, nullptr);
  EXPECT_EQ(*r, list.pages.last);
  EXPECT_EQ((*r)->rows(), 1);
  EXPECT_EQ((*r)->serial, serial);
  EXPECT_EQ(list.page_size, 2 * kBlock);
  EXPECT_EQ(list.total_rows, 579u);
}

TEST(PageListGrow, TakesTheSpareNodeWithoutCountingItsBlockAgain) {
  PageList list = make_list(80, 24);
  Node* spare = list.create_page(PageList::std_capacity(80)).value();
  list.spare_node = spare;
  EXPECT_EQ(list.page_size, 2 * kBlock);  // the spare's block counts
  *spare->data.get_cell(3, 3) = terminal::page::Cell::init('z');
  grow_rows(list, 578 - 24);
  auto r = list.grow();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, spare);
  EXPECT_EQ(list.spare_node, nullptr);
  EXPECT_EQ(list.page_size, 2 * kBlock);
  grow_rows(list, 3);
  EXPECT_EQ(spare->rows(), 4);
  EXPECT_EQ(spare->data.get_cell(3, 3)->raw, 0u);  // zeroed for reuse
}

// An allocator whose n-th allocation fails.
struct FailingAllocator {
  CountingAllocator counter{lib::allocator::c_allocator()};
  std::uint64_t fail_at = 0;
  static void* do_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    auto* self = static_cast<FailingAllocator*>(ctx);
    if (self->counter.allocs == self->fail_at) {
      ++self->counter.allocs;
      return nullptr;
    }
    return CountingAllocator::do_alloc(&self->counter, len, a, ra);
  }
  static bool do_resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t ra) {
    return CountingAllocator::do_resize(&static_cast<FailingAllocator*>(ctx)->counter, m, len, a, n, ra);
  }
  static void* do_remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t ra) {
    return CountingAllocator::do_remap(&static_cast<FailingAllocator*>(ctx)->counter, m, len, a, n, ra);
  }
  static void do_free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    CountingAllocator::do_free(&static_cast<FailingAllocator*>(ctx)->counter, m, len, a, ra);
  }
  static constexpr VorlenAllocatorVtable kTable{do_alloc, do_resize, do_remap, do_free};
  lib::allocator::Allocator allocator() { return {this, &kTable}; }
};

TEST(PageListInit, FailureAtAnyAllocationLeavesNothingAllocated) {
  for (std::uint64_t n = 0; n < 12; ++n) {
    SCOPED_TRACE(n);
    FailingAllocator general;
    general.fail_at = n;
    FailingAllocator blocks;
    blocks.counter.inner = os::mach::tagged_page_allocator();
    blocks.fail_at = 1000;
    {
      auto l = PageList::init(general.allocator(), 80, 1200, std::nullopt, std::nullopt,
                              blocks.allocator());
      if (l) {
        EXPECT_EQ(l->total_rows, 1200u);
        // Later failures come from grow and leave the list consistent.
        for (int i = 0; i < 600; ++i) {
          auto r = l->grow();
          if (!r) {
            EXPECT_EQ(r.error(), PageList::Error::OutOfMemory);
            break;
          }
        }
        EXPECT_EQ(l->total_rows, counted_rows(*l));
      } else {
        EXPECT_EQ(l.error(), PageList::Error::OutOfMemory);
      }
    }
    EXPECT_EQ(general.counter.allocs - (n < general.counter.allocs ? 1 : 0), general.counter.frees);
    EXPECT_EQ(blocks.counter.allocs, blocks.counter.frees);
  }
}

class PageListRecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A byte limit of 1 is the minimum of two blocks, with scrolling allowed.
    auto l = PageList::init(general.allocator(), 80, 24, 1, std::nullopt, pages.allocator());
    ASSERT_TRUE(l.has_value());
    list = std::move(*l);
  }
  CountingAllocator general{lib::allocator::c_allocator()};
  CountingAllocator pages{os::mach::tagged_page_allocator()};
  PageList list;
};

TEST_F(PageListRecycle, FirstPageIsReusedInPlaceAtTheByteLimit) {
  grow_to_pages(list, 2);
  while (list.pages.last->rows() < list.pages.last->data.capacity.rows) ASSERT_TRUE(list.grow());
  Node* first = list.pages.first;
  Node* second = list.pages.last;
  const std::uint64_t size = list.page_size;
  Pin* on_first = list.track_pin(Pin{first, 100, 7}).value();
  Pin* on_second = list.track_pin(Pin{second, 3, 5}).value();
  list.scroll(PageList::Scroll::to_pin(Pin{first, 10, 0}));
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);

  auto r = list.grow();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, first);
  EXPECT_EQ(list.pages.first, second);
  EXPECT_EQ(list.pages.last, first);
  EXPECT_EQ(first->rows(), 1);
  EXPECT_EQ(first->serial, list.page_serial - 1);
  EXPECT_EQ(list.page_size, size);
  EXPECT_EQ(list.total_rows, 579u);

  EXPECT_EQ(on_first->node, second);
  EXPECT_EQ(on_first->y, 0);
  EXPECT_EQ(on_first->x, 0);
  EXPECT_TRUE(on_first->garbage);
  EXPECT_FALSE(on_second->garbage);
  EXPECT_EQ(on_second->y, 3);
  EXPECT_EQ(list.viewport_pin->node, second);
  EXPECT_FALSE(list.viewport_pin->garbage);
}

TEST_F(PageListRecycle, SteadyScrollingAllocatesNothingAfterWarmUp) {
  // Warm up past the first recycle (two pages of 578 rows fill the limit).
  grow_rows(list, 2000);
  ASSERT_EQ(list.node_count(), 2u);
  Pin* stale = list.track_pin(Pin{list.pages.first, 5, 5}).value();
  list.scroll(PageList::Scroll::delta_rows(-100));
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);
  const std::size_t pages_before = list.node_count();
  const std::uint64_t size_before = list.page_size;
  const std::uint64_t general_calls = general.calls();
  const std::uint64_t page_calls = pages.calls();

  std::uint64_t recycles = 0;
  for (std::uint64_t i = 0; i < 1'000'000; ++i) {
    auto r = list.grow();
    ASSERT_TRUE(r.has_value());
    if (*r != nullptr) ++recycles;
    Node* last = list.pages.last;
    *last->data.get_cell(i % 80, last->rows() - 1u) = terminal::page::Cell::init('x');
    ASSERT_EQ(list.node_count(), pages_before);
  }
  EXPECT_GE(recycles, 1'000'000u / 578);
  EXPECT_EQ(list.page_size, size_before);
  EXPECT_EQ(list.total_rows, counted_rows(list));
  EXPECT_EQ(pages.calls(), page_calls);
  EXPECT_EQ(general.calls(), general_calls);
  EXPECT_TRUE(stale->garbage);
  EXPECT_FALSE(list.viewport_pin->garbage);
  EXPECT_EQ(list.viewport, PageList::Viewport::pin);
}

// Adds a row whose first `n` cells hold two code points each; the number of
// times the last page had to grow for them.
std::size_t add_grapheme_row(PageList& list, std::uint16_t n) {
  EXPECT_TRUE(list.grow().has_value());
  std::size_t grown = 0;
  for (std::uint16_t x = 0; x < n; ++x) {
    Node* node = list.pages.last;
    const std::uint16_t y = static_cast<std::uint16_t>(node->rows() - 1);
    *node->data.get_cell(x, y) = terminal::page::Cell::init('e');
    if (node->data.append_grapheme(node->data.get_row(y), node->data.get_cell(x, y), 0x301))
      continue;
    ++grown;
    auto r = list.increase_capacity(node, Adjustment::grapheme_bytes);
    EXPECT_TRUE(r.has_value());
    if (!r) return grown;
    node = *r;
    EXPECT_TRUE(node->data.append_grapheme(node->data.get_row(y), node->data.get_cell(x, y), 0x301));
  }
  return grown;
}

std::uint64_t block_total(const PageList& list) {
  std::uint64_t total = 0;
  for (const Node* n = list.pages.first; n != nullptr; n = n->next)
    total += PageList::MemoryPool::block_bytes(*n);
  return total;
}

TEST(PageListGrow, NewPagesTakeOverTheGraphemeRoomTheirPredecessorNeeded) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_size;
    std::uint16_t per_row;  // graphemes on each row
    bool inherits;
  };
  // Eight graphemes a row need 578 * 8 * 16 bytes, well above the standard
  // 8,192.
  const Case cases[] = {
      {"heavy output, row limit only", std::nullopt, 8, true},
      {"plain output, row limit only", std::nullopt, 0, false},
      {"heavy output under a byte limit", 40 * kBlock, 8, false},
  };
  const std::uint32_t std_bytes = PageList::std_capacity(80).grapheme_bytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageList list = make_list(80, 24, c.max_size, 1200);
    // The first pages grow as they fill up.
    for (std::uint64_t i = 0; i < 2 * 578; ++i) add_grapheme_row(list, c.per_row);
    const std::uint32_t needed = list.pages.last->data.capacity.grapheme_bytes;
    if (c.inherits) { EXPECT_GT(needed, std_bytes); }
    std::size_t pages = 0;
    std::size_t growths = 0;
    for (std::uint64_t i = 0; i < 4 * 578; ++i) {
      growths += add_grapheme_row(list, c.per_row);
      if (list.pages.last->rows() != 1) continue;
      ++pages;
      const Node* fresh = list.pages.last;
      EXPECT_EQ(fresh->data.capacity.grapheme_bytes,
                c.inherits ? needed : std_bytes);
      // The row limit still prunes, and the byte count follows the blocks.
      EXPECT_LE(list.total_rows - list.rows, 1200u + 578u);
      EXPECT_EQ(list.page_size, block_total(list));
      if (c.max_size) { EXPECT_LE(list.page_size, *c.max_size); }
    }
    EXPECT_GE(pages, 3u);
    if (c.inherits || c.per_row == 0) {
      EXPECT_EQ(growths, 0u);
    } else {
      EXPECT_GE(growths, pages);
    }
  }
}

TEST(PageListGrow, APageThatNoLongerNeedsTheRoomHandsOnTheStandardCapacity) {
  PageList list = make_list(80, 24, std::nullopt, 5000);
  for (std::uint64_t i = 0; i < 2 * 578; ++i) add_grapheme_row(list, 8);
  while (list.pages.last->rows() < 578) add_grapheme_row(list, 8);
  const std::uint32_t needed = list.pages.last->data.capacity.grapheme_bytes;
  const std::uint32_t std_bytes = PageList::std_capacity(80).grapheme_bytes;
  ASSERT_GT(needed, std_bytes);
  // Plain rows from here: the page started on them still inherits, the one
  // after it does not.
  grow_to_pages(list, list.node_count() + 1);
  EXPECT_EQ(list.pages.last->data.capacity.grapheme_bytes, needed);
  grow_to_pages(list, list.node_count() + 1);
  EXPECT_EQ(list.pages.last->data.capacity.grapheme_bytes, std_bytes);
  EXPECT_EQ(list.page_size, block_total(list));
}

// Adds a row whose first `n` cells each take a style of their own (a fresh
// direct colour); the number of times the last page had to grow for them.
std::size_t add_styled_row(PageList& list, std::uint16_t n, std::uint32_t& colour) {
  EXPECT_TRUE(list.grow().has_value());
  std::size_t grown = 0;
  for (std::uint16_t x = 0; x < n; ++x) {
    terminal::style::Style st;
    st.fg_color = terminal::style::Color::rgb(static_cast<std::uint8_t>(colour >> 16),
                                             static_cast<std::uint8_t>(colour >> 8),
                                             static_cast<std::uint8_t>(colour));
    ++colour;
    for (;;) {
      Node* node = list.pages.last;
      terminal::page::Page& p = node->data;
      auto id = p.styles.add(p.base(), p.style_ctx(), st);
      if (id) {
        const std::uint16_t y = static_cast<std::uint16_t>(node->rows() - 1);
        terminal::page::Cell c = terminal::page::Cell::init('s');
        c.set_style_id(*id);
        *p.get_cell(x, y) = c;
        p.get_row(y)->set_has_style(true);
        break;
      }
      ++grown;
      auto r = list.increase_capacity(node, Adjustment::styles);
      EXPECT_TRUE(r.has_value());
      if (!r) return grown;
    }
  }
  return grown;
}

TEST(PageListGrow, NewPagesTakeOverTheStyleRoomTheirPredecessorNeeded) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> max_size;
    bool inherits;
  };
  // Two new colours a row: over a thousand styles a page against the
  // standard table's hundred or so.
  const Case cases[] = {
      {"row limit only", std::nullopt, true},
      {"under a byte limit", 40 * kBlock, false},
  };
  const std::uint16_t std_styles = PageList::std_capacity(80).styles;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageList list = make_list(80, 24, c.max_size, 1200);
    std::uint32_t colour = 0;
    for (std::uint64_t i = 0; i < 2 * 578; ++i) add_styled_row(list, 2, colour);
    std::size_t pages = 0;
    std::size_t growths = 0;
    for (std::uint64_t i = 0; i < 4 * 578; ++i) {
      growths += add_styled_row(list, 2, colour);
      if (list.pages.last->rows() != 1) continue;
      ++pages;
      const Node* fresh = list.pages.last;
      if (c.inherits) {
        EXPECT_GT(fresh->data.capacity.styles, std_styles);
        EXPECT_EQ(fresh->data.capacity.styles, fresh->prev->data.capacity.styles);
      } else {
        EXPECT_EQ(fresh->data.capacity.styles, std_styles);
      }
      EXPECT_EQ(list.page_size, block_total(list));
      if (c.max_size) { EXPECT_LE(list.page_size, *c.max_size); }
    }
    EXPECT_GE(pages, 3u);
    if (c.inherits) {
      EXPECT_EQ(growths, 0u);
    } else {
      EXPECT_GE(growths, pages);
    }
  }
}

TEST(PageListGrow, RecyclingNeverCutsIntoTheActiveArea) {
  PageList list = make_list(80, 600, 0);
  list.limits.min_max_size = 0;  // every grow is above the byte limit
  ASSERT_EQ(list.node_count(), 2u);
  grow_rows(list, 578 - 22);
  ASSERT_EQ(list.total_rows, 1156u);
  // Dropping the first page would leave 578 + 1 < 600 rows: allocate instead.
  auto r = list.grow();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(list.node_count(), 3u);
  EXPECT_EQ(list.total_rows, 1157u);
  EXPECT_EQ(list.page_size, 3 * kBlock);
}

TEST(PageListLimits, RowLimitPrunesWholePagesAndMarksTheirPins) {
  PageList list = make_list(80, 24);
  grow_to_pages(list, 3);
  while (list.pages.last->rows() < 578) ASSERT_TRUE(list.grow());
  ASSERT_EQ(list.total_rows, 3u * 578);
  Node* second = list.pages.first->next;
  Pin* p = list.track_pin(Pin{list.pages.first, 9, 9}).value();

  // A limit inside the second page prunes only the first.
  list.set_max_rows(1500);
  EXPECT_EQ(list.node_count(), 2u);
  EXPECT_EQ(list.total_rows, 2u * 578);
  EXPECT_EQ(list.page_size, 2 * kBlock);
  EXPECT_EQ(p->node, second);
  EXPECT_EQ(p->y, 0);
  EXPECT_TRUE(p->garbage);
  EXPECT_FALSE(list.viewport_pin->garbage);

  // A limit below a page of rows counts as one page of rows.
  list.set_max_rows(10);
  EXPECT_EQ(list.node_count(), 1u);
  EXPECT_EQ(list.total_rows, 578u);
  EXPECT_EQ(list.total_rows - list.rows, 554u);
}

TEST(PageListLimits, ByteLimitKeepsThePageOfTheActiveTop) {
  PageList list = make_list(80, 24);
  grow_to_pages(list, 4);
  Pin* p = list.track_pin(Pin{list.pages.first->next, 7, 7}).value();
  list.set_max_size(0);  // the minimum: two blocks
  EXPECT_EQ(list.page_size, 2 * kBlock);
  EXPECT_EQ(list.node_count(), 2u);
  EXPECT_EQ(list.total_rows, 578u + 1);
  EXPECT_TRUE(p->garbage);
  EXPECT_EQ(p->node, list.pages.first);
  // The last page holds one row: the active top lies in the page above it,
  // which stays even below any limit.
  list.limits.min_max_size = 0;
  list.enforce_limits(Mode::bytes);
  EXPECT_EQ(list.node_count(), 2u);
  EXPECT_EQ(list.total_rows, counted_rows(list));
}

TEST(PageListLimits, PruningCorrectsTheViewport) {
  PageList list = make_list(80, 24);
  grow_to_pages(list, 3);
  // Ten rows into history, with the offset cache set.
  list.scroll(PageList::Scroll::to_row(10));
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);
  ASSERT_EQ(list.viewport_pin_row_offset, 10u);
  list.set_max_rows(578);
  EXPECT_EQ(list.viewport, PageList::Viewport::top);
  EXPECT_FALSE(list.viewport_pin->garbage);

  // A pin viewport with a cache above the pruned rows keeps its rows.
  list.set_max_rows(std::nullopt);
  grow_to_pages(list, 4);
  list.scroll(PageList::Scroll::to_row(700));
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);
  list.set_max_rows(1200);
  EXPECT_EQ(list.viewport, PageList::Viewport::pin);
  EXPECT_EQ(list.scrollbar().offset, 700u - 578u);
}

// --- capacity

class PageListCapacity : public ::testing::Test {
 protected:
  // Replaces the first page by one of `cap` with the same rows.
  Node* replace_first(Capacity cap) {
    Node* old = list.pages.first;
    Node* n = list.create_page(cap).value();
    n->data.set_rows(old->rows());
    list.insert_after(old, n);
    list.for_pins_on(old, [&](Pin& p) { p.node = n; });
    list.unlink(old);
    list.destroy_node_ext(old, &list.page_size);
    return n;
  }
  PageList list = make_list(80, 24);
};

TEST_F(PageListCapacity, DoublingTable) {
  struct Case {
    Adjustment adj;
    std::uint64_t from;
    std::optional<std::uint64_t> to;  // none: OutOfSpace
  };
  const Case cases[] = {
      {Adjustment::styles, 0, 16},
      {Adjustment::styles, 128, 256},
      {Adjustment::styles, 32768, 65535},
      {Adjustment::styles, 65535, std::nullopt},
      {Adjustment::grapheme_bytes, 0, 1024},
      {Adjustment::grapheme_bytes, 8192, 16384},
      {Adjustment::hyperlink_bytes, 0, 192},
      {Adjustment::hyperlink_bytes, 192, 384},
      {Adjustment::hyperlink_bytes, 40000, 65535},
      {Adjustment::hyperlink_bytes, 65535, std::nullopt},
      {Adjustment::string_bytes, 0, 2048},
      {Adjustment::string_bytes, 2048, 4096},
      // The layout would reach 4 GiB.
      {Adjustment::string_bytes, 0x80000000u, std::nullopt},
      {Adjustment::grapheme_bytes, 0x40000000u, std::nullopt},
      {Adjustment::grapheme_bytes, 0xFFFFFFFFu, std::nullopt},
  };
  auto field = [](const Capacity& c, Adjustment a) -> std::uint64_t {
    switch (a) {
      case Adjustment::styles: return c.styles;
      case Adjustment::grapheme_bytes: return c.grapheme_bytes;
      case Adjustment::hyperlink_bytes: return c.hyperlink_bytes;
      case Adjustment::string_bytes: return c.string_bytes;
    }
    return 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "adjustment " << static_cast<int>(c.adj) << " from "
                                    << c.from);
    Capacity cap = list.pages.first->data.capacity;
    switch (c.adj) {
      case Adjustment::styles: cap.styles = static_cast<std::uint16_t>(c.from); break;
      case Adjustment::grapheme_bytes: cap.grapheme_bytes = static_cast<std::uint32_t>(c.from); break;
      case Adjustment::hyperlink_bytes: cap.hyperlink_bytes = static_cast<std::uint16_t>(c.from); break;
      case Adjustment::string_bytes: cap.string_bytes = static_cast<std::uint32_t>(c.from); break;
    }
    // Refusals happen before any page is made: test them on the capacity
    // record alone instead of mapping gigabytes.
    Node* n = list.pages.first;
    const Capacity real = n->data.capacity;
    if (c.to) {
      n = replace_first(cap);
    } else {
      n->data.capacity = cap;
    }
    const std::uint64_t size = list.page_size;
    auto r = list.increase_capacity(n, c.adj);
    if (!c.to) {
      n->data.capacity = real;
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), PageList::Error::OutOfSpace);
      EXPECT_EQ(list.pages.first, n);
      EXPECT_EQ(list.node_count(), 1u);
      EXPECT_EQ(list.page_size, size);
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(field((*r)->data.capacity, c.adj), *c.to);
    EXPECT_EQ(list.node_count(), 1u);
    EXPECT_EQ(list.page_size, terminal::PageList::MemoryPool::block_bytes(**r));
  }
}

TEST_F(PageListCapacity, KeepsRowsPinsAndDirtyFlagAndTakesANewSerial) {
  Node* n = list.pages.first;
  terminal::page::Page& p = n->data;
  ASSERT_TRUE(write_text(list, point::active(0, 3), "hello", true));
  terminal::style::Style bold;
  bold.flags = terminal::style::Style::kBold;
  auto id = p.styles.add(p.base(), p.style_ctx(), bold).value();
  p.get_cell(1, 3)->set_style_id(id);
  p.get_row(3)->set_has_style(true);
  ASSERT_TRUE(p.append_grapheme(p.get_row(3), p.get_cell(0, 3), 0x301));
  p.dirty = true;
  Pin* pin = list.track_pin(Pin{n, 3, 2}).value();
  const std::uint64_t serial = n->serial;

  auto r = list.increase_capacity(n, Adjustment::styles);
  ASSERT_TRUE(r.has_value());
  Node* m = *r;
  EXPECT_NE(m->serial, serial);
  EXPECT_EQ(m->data.capacity.styles, 256);
  EXPECT_EQ(m->rows(), 24);
  EXPECT_TRUE(m->data.dirty);
  EXPECT_EQ(pin->node, m);
  EXPECT_EQ(pin->y, 3);
  EXPECT_EQ(pin->x, 2);
  EXPECT_EQ(list.viewport_pin->node, m);
  EXPECT_EQ(text_at(list, point::active(0, 3)), "h\xCC\x81" "ello");
  EXPECT_TRUE(m->data.get_row(3)->wraps());
  const terminal::page::Cell* styled = m->data.get_cell(1, 3);
  EXPECT_TRUE(m->data.styles.get(m->data.base(), styled->style_id()).eql(bold));
}

TEST_F(PageListCapacity, StylesAreProjectedFromHowFullThePageIs) {
  Node* n = list.pages.first;
  terminal::page::Page& p = n->data;
  // 100 live styles in 24 used rows of 578: 100 * 578 / 24 = 2408, plus a quarter.
  for (std::uint16_t i = 0; i < 100; ++i) {
    terminal::style::Style s;
    s.fg_color = terminal::style::Color::rgb(static_cast<std::uint8_t>(i), 1, 2);
    auto id = p.styles.add(p.base(), p.style_ctx(), s).value();
    p.get_cell(i % 80, i / 80)->set_style_id(id);
    p.get_row(i / 80)->set_has_style(true);
  }
  auto r = list.increase_capacity(n, Adjustment::styles);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->data.capacity.styles, 2408 + 602);
  EXPECT_EQ((*r)->data.styles.living, 100u);
}

TEST_F(PageListCapacity, CloneRowGrowsTheDestinationUntilTheRowFits) {
  PageList other = make_list(80, 24);
  Node* src = other.pages.first;
  // Give the source page room for 200 styles and put them all in one row.
  src = other.increase_capacity(src, Adjustment::styles).value();
  terminal::page::Page& sp = src->data;
  for (std::uint16_t i = 0; i < 80; ++i) {
    terminal::style::Style s;
    s.fg_color = terminal::style::Color::palette(static_cast<std::uint8_t>(i));
    s.bg_color = terminal::style::Color::palette(static_cast<std::uint8_t>(i + 1));
    auto id = sp.styles.add(sp.base(), sp.style_ctx(), s).value();
    sp.get_cell(i, 0)->set_style_id(id);
  }
  sp.get_row(0)->set_has_style(true);

  // Leave the destination room for only a few styles.
  Capacity small = list.pages.first->data.capacity;
  small.styles = 4;
  replace_first(small);
  auto r = list.clone_row_grow_capacity(list.pages.first, 5, sp, sp.get_row(0));
  ASSERT_TRUE(r.has_value());
  Node* dst = *r;
  EXPECT_EQ(dst, list.pages.first);
  EXPECT_GE(dst->data.capacity.styles, 80);
  EXPECT_EQ(dst->data.styles.living, 80u);
  for (std::uint16_t x = 0; x < 80; ++x) {
    const auto& want = sp.styles.get(sp.base(), sp.get_cell(x, 0)->style_id());
    const auto& got = dst->data.styles.get(dst->data.base(), dst->data.get_cell(x, 5)->style_id());
    ASSERT_TRUE(got.eql(want)) << "column " << x;
  }
}

TEST_F(PageListCapacity, CloneRowIntoAPageThatCannotGrowDropsWhatDoesNotFit) {
  Capacity big = list.pages.first->data.capacity;
  big.styles = 65535;
  Node* dst = replace_first(big);
  terminal::page::Page& dp = dst->data;
  // Fill the style set to the brim.
  for (std::uint32_t i = 1;; ++i) {
    terminal::style::Style s;
    s.fg_color = terminal::style::Color::rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                             static_cast<std::uint8_t>(i >> 16));
    if (!dp.styles.add(dp.base(), dp.style_ctx(), s)) break;
    ASSERT_LT(i, 70000u);
  }
  PageList other = make_list(80, 24);
  terminal::page::Page& sp = other.pages.first->data;
  ASSERT_TRUE(write_text(other, point::active(0, 0), "styled"));
  terminal::style::Style fresh;
  fresh.flags = terminal::style::Style::kItalic;
  sp.get_cell(0, 0)->set_style_id(sp.styles.add(sp.base(), sp.style_ctx(), fresh).value());
  sp.get_row(0)->set_has_style(true);

  auto r = list.clone_row_grow_capacity(dst, 2, sp, sp.get_row(0));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, list.pages.first);
  EXPECT_EQ((*r)->data.capacity.styles, 65535);
  EXPECT_EQ(text_at(list, point::active(0, 2)), "styled");
  EXPECT_EQ((*r)->data.get_cell(0, 2)->style_id(), 0);
}

// --- history

TEST(PageListEraseHistory, ActiveRowsMoveToTheTopOfTheirPage) {
  PageList list = make_list(80, 24);
  grow_to_pages(list, 2);
  grow_rows(list, 9);  // the last page holds 10 rows; the active top is in the first
  ASSERT_EQ(list.pages.last->rows(), 10);
  Node* first = list.pages.first;
  Node* last = list.pages.last;
  // Active rows 0..13 are rows 564..577 of the first page.
  ASSERT_TRUE(write_text(list, point::active(0, 0), "top of active"));
  ASSERT_TRUE(write_text(list, point::active(0, 23), "bottom"));
  ASSERT_TRUE(write_text(list, point::screen(0, 0), "history"));
  Pin* erased = list.track_pin(Pin{first, 40, 30}).value();
  Pin* kept = list.track_pin(Pin{first, 570, 12}).value();
  Pin* below = list.track_pin(Pin{last, 4, 4}).value();
  const std::uint64_t serial = first->serial;

  list.erase_history();
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(first->rows(), 14);
  EXPECT_NE(first->serial, serial);
  EXPECT_EQ(list.node_count(), 2u);
  EXPECT_EQ(text_at(list, point::screen(0, 0)), "top of active");
  EXPECT_EQ(text_at(list, point::active(0, 23)), "bottom");
  EXPECT_TRUE(first->data.get_row(0)->dirty());
  // Cleared rows below the used ones are blank.
  EXPECT_EQ(first->data.get_cell(0, 564)->raw, 0u);
  EXPECT_TRUE(erased->eql(Pin{first, 0, 0}));
  EXPECT_EQ(kept->y, 6);
  EXPECT_EQ(kept->x, 12);
  EXPECT_EQ(below->y, 4);
  EXPECT_FALSE(erased->garbage);
  EXPECT_EQ(list.scrollbar(), (PageList::Scrollbar{24, 0, 24}));
}

TEST(PageListEraseHistory, WholePagesAreDestroyedAndViewportReturns) {
  PageList list = make_list(80, 24);
  grow_to_pages(list, 3);
  grow_rows(list, 100);
  Pin* p = list.track_pin(Pin{list.pages.first, 3, 3}).value();
  list.scroll(PageList::Scroll::to_top());
  list.erase_history();
  EXPECT_EQ(list.node_count(), 1u);
  EXPECT_EQ(list.total_rows, 24u);
  EXPECT_EQ(list.page_size, kBlock);
  EXPECT_EQ(list.viewport, PageList::Viewport::active);
  EXPECT_EQ(p->node, list.pages.first);
  EXPECT_EQ(p->y, 0);
  EXPECT_FALSE(p->garbage);
  EXPECT_EQ(counted_rows(list), 24u);

  // Nothing to erase now.
  const std::uint64_t serial = list.pages.first->serial;
  list.erase_history();
  EXPECT_EQ(list.pages.first->serial, serial);
  EXPECT_EQ(list.total_rows, 24u);
}

TEST(PageListScrollClear, BlankRowsStayAndContentGoesToHistory) {
  PageList list = make_list(10, 5);
  // A styled blank cell is still blank.
  list.pages.first->data.get_cell(3, 4)->set_style_id(1);
  ASSERT_TRUE(list.scroll_clear().has_value());
  EXPECT_EQ(list.total_rows, 5u);

  ASSERT_TRUE(write_text(list, point::active(0, 1), "hi"));
  ASSERT_TRUE(list.scroll_clear().has_value());
  // Rows down to and including the one with text move into history.
  EXPECT_EQ(list.total_rows, 7u);
  EXPECT_EQ(text_at(list, point::history(0, 1)), "hi");
  EXPECT_EQ(dump(list, point::Tag::active), "\n\n\n\n");

  // A background colour cell on the bottom row counts as content.
  *list.get_cell(point::active(2, 4))->cell = terminal::page::Cell::bg_palette(3);
  ASSERT_TRUE(list.scroll_clear().has_value());
  EXPECT_EQ(list.total_rows, 12u);

  // So does a wide spacer.
  list.get_cell(point::active(0, 0))->cell->set_wide(terminal::page::Wide::spacer_right);
  ASSERT_TRUE(list.scroll_clear().has_value());
  EXPECT_EQ(list.total_rows, 13u);
}

TEST(PageListDump, RowsAsTextWithWrapMarks) {
  PageList list = make_list(6, 3);
  ASSERT_TRUE(write_text(list, point::active(0, 0), "abcdef", true));
  ASSERT_TRUE(write_text(list, point::active(0, 1), "gh"));
  EXPECT_EQ(dump_rows(list), (std::vector<std::string>{"abcdef\xE2\x8F\x8E", "gh", ""}));
  grow_rows(list, 1);
  EXPECT_EQ(dump(list, point::Tag::history), "abcdef\xE2\x8F\x8E");
  EXPECT_EQ(dump(list, point::Tag::active), "gh\n\n");
}

TEST(PageListMove, MovedListOwnsEverything) {
  PageList a = make_list(80, 24);
  grow_to_pages(a, 2);
  PageList b = std::move(a);
  EXPECT_EQ(a.pages.first, nullptr);
  EXPECT_EQ(b.node_count(), 2u);
  a = std::move(b);
  EXPECT_EQ(a.node_count(), 2u);
  grow_rows(a, 10);
}

}  // namespace
}  // namespace vorlen::test
