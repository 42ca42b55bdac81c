// Pages laid out in blocks that held earlier pages: the old contents must
// never show, and every operation must give what it gives on a zeroed block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/mach.hpp"
#include "page_list_fixture.hpp"
#include "support/page_check.hpp"
#include "support/page_list_grid.hpp"
#include "terminal/page.hpp"

namespace vorlen::test {
namespace {

using terminal::page::Capacity;
using terminal::page::Cell;
using terminal::page::Page;
using terminal::page::Row;
namespace style = terminal::style;
namespace hyperlink = terminal::hyperlink;
using Adjustment = PageList::Adjustment;

// A block of the standard size from the page allocator (zeroed).
class Block {
 public:
  Block() : mem_(static_cast<std::uint8_t*>(alloc_.raw_alloc(terminal::page::kStdSize, 12))) {}
  ~Block() { alloc_.raw_free(mem_, terminal::page::kStdSize, 12); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  std::span<std::uint8_t> span() { return {mem_, terminal::page::kStdSize}; }

 private:
  lib::allocator::Allocator alloc_ = os::mach::tagged_page_allocator();
  std::uint8_t* mem_;
};

void put_link(Page& p, std::size_t x, std::size_t y, std::string_view uri) {
  auto heap = hyperlink::Hyperlink::init(lib::allocator::c_allocator(), std::nullopt, 7, uri);
  ASSERT_TRUE(heap.has_value());
  auto entry = heap->to_page_entry(p);
  heap->deinit(lib::allocator::c_allocator());
  if (!entry) return;  // no room for the string: same on both pages
  auto id = p.hyperlink_set.add(p.base(), p.hyperlink_ctx(), *entry);
  if (!id) return;
  if (!p.set_hyperlink(p.get_row(y), p.get_cell(x, y), *id)) {
    p.hyperlink_set.release(p.base(), *id);
  }
}

void put_style(Page& p, std::size_t x, std::size_t y, std::uint32_t seed) {
  style::Style s;
  s.flags = static_cast<std::uint16_t>(seed & 0x3F);
  auto id = p.styles.add(p.base(), p.style_ctx(), s);
  if (!id) return;
  Cell* c = p.get_cell(x, y);
  if (c->style_id() != style::kDefaultId) p.styles.release(p.base(), c->style_id());
  c->set_style_id(*id);
  p.get_row(y)->set_has_style(true);
}

// Fills every row of the page's capacity with text, styles, graphemes and
// links, as a page full of output leaves its block.
void soil(Page& p) {
  p.set_rows(p.capacity.rows);
  for (std::size_t y = 0; y < p.size.rows; ++y) {
    Row* row = p.get_row(y);
    for (std::size_t x = 0; x < p.size.cols; ++x) *p.get_cell(x, y) = Cell::init('#');
    row->set_wraps(true);
    put_style(p, y % p.size.cols, y, static_cast<std::uint32_t>(y + 1));
    (void)p.append_grapheme(row, p.get_cell((y + 1) % p.size.cols, y), 0x301);
    if (y % 16 == 0) put_link(p, (y + 2) % p.size.cols, y, "http://x/" + std::to_string(y));
  }
}

// The same random operations on a page in a zeroed block and on one laid out
// over a soiled block give the same rows, and the same block once the reused
// page's untouched rows are zeroed.
TEST(PageReuse, RandomOperationsMatchAPageInAZeroedBlock) {
  struct Case {
    Capacity before, after;
  };
  const Capacity c80 = terminal::page::kStdCapacity.adjust(80).value();
  const Capacity c30 = terminal::page::kStdCapacity.adjust(30).value();
  const Case cases[] = {
      {c80, c80},
      {terminal::page::kStdCapacity, c80},
      {c80, c30},
      {c30, terminal::page::kStdCapacity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.cols << " -> " << c.after.cols);
    Block fresh_block, reused_block;
    Page old = Page::init(reused_block.span(), c.before);
    soil(old);
    Page pages[2] = {Page::init(fresh_block.span(), c.after),
                     Page::init_reused(reused_block.span(), c.after)};
    pages[0].size.rows = 0;
    EXPECT_EQ(pages[1].size.rows, 0);

    std::mt19937 rng(1234);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int step = 0; step < 1500; ++step) {
      const int op = static_cast<int>(pick(9));
      const std::size_t rows = pages[0].size.rows;
      const std::size_t cols = pages[0].size.cols;
      const std::size_t a = pick(1 << 16), b = pick(1 << 16), v = pick(1 << 16);
      for (Page& p : pages) {
        const std::size_t y = rows == 0 ? 0 : a % rows;
        const std::size_t x = b % cols;
        switch (op) {
          case 0:
          case 1: {  // hand out rows
            const std::size_t room = p.capacity.rows - rows;
            if (room > 0) p.set_rows(static_cast<std::uint16_t>(rows + 1 + v % std::min<std::size_t>(room, 40)));
            break;
          }
          case 2: {  // give back rows from the bottom, blanked
            if (rows == 0) break;
            const std::size_t k = 1 + v % std::min<std::size_t>(rows, 30);
            for (std::size_t r = rows - k; r < rows; ++r) {
              Row* row = p.get_row(r);
              p.clear_cells(row, 0, cols);
              const auto cells = row->cells();
              row->raw = 0;
              row->set_cells(cells);
            }
            p.size.rows = static_cast<std::uint16_t>(rows - k);
            break;
          }
          case 3:
            if (rows > 0) *p.get_cell(x, y) = Cell::init(static_cast<std::uint32_t>('a' + v % 26));
            break;
          case 4:
            if (rows > 0) put_style(p, x, y, static_cast<std::uint32_t>(v));
            break;
          case 5:
            if (rows > 0 && p.get_cell(x, y)->has_text())
              (void)p.append_grapheme(p.get_row(y), p.get_cell(x, y), 0x300 + v % 64);
            break;
          case 6:
            if (rows > 0) put_link(p, x, y, "u" + std::to_string(v % 9));
            break;
          case 7: {  // copy a row over another
            if (rows < 2) break;
            const std::size_t src = v % rows;
            if (src != y)
              (void)p.clone_partial_row_from(p, p.get_row(y), p.get_row(src), 0, cols);
            break;
          }
          case 8:
            if (rows > 0) p.clear_cells(p.get_row(y), std::min(x, v % cols), std::max(x, v % cols) + 1);
            break;
        }
      }
      ASSERT_EQ(pages[0].size.rows, pages[1].size.rows) << "step " << step;
      for (std::size_t y = 0; y < pages[0].size.rows; ++y) {
        const Row* r0 = pages[0].get_row(y);
        const Row* r1 = pages[1].get_row(y);
        ASSERT_EQ(r0->raw, r1->raw) << "step " << step << " row " << y;
        ASSERT_EQ(0, std::memcmp(pages[0].get_cells(r0), pages[1].get_cells(r1),
                                 pages[0].capacity.cols * sizeof(Cell)))
            << "step " << step << " row " << y;
      }
      ASSERT_EQ(pages[0].styles.living, pages[1].styles.living);
      ASSERT_EQ(pages[0].hyperlink_set.living, pages[1].hyperlink_set.living);
      ASSERT_EQ(pages[0].grapheme_map.count(pages[0].base()),
                pages[1].grapheme_map.count(pages[1].base()));
    }
    for (std::size_t y = 0; y < pages[0].size.rows; ++y) {
      EXPECT_EQ(row_text(pages[0], pages[0].get_row(y)), row_text(pages[1], pages[1].get_row(y)));
      for (std::size_t x = 0; x < pages[0].size.cols; ++x) {
        EXPECT_EQ(pages[0].lookup_hyperlink(pages[0].get_cell(x, y)),
                  pages[1].lookup_hyperlink(pages[1].get_cell(x, y)));
      }
    }
    // Rows, cells and the style set match byte for byte.
    pages[1].zero_unused_rows();
    const auto l = Page::layout(c.after);
    EXPECT_EQ(0, std::memcmp(pages[0].base(), pages[1].base(), l.meta_start));
    EXPECT_EQ(0, std::memcmp(pages[0].base() + l.meta_start, pages[1].base() + l.meta_start,
                             l.meta.styles_layout.total_size));
  }
}

// Every row a list hands out, whichever way its block was reused, is blank and
// its page holds no managed memory when new.
TEST(PageListReuse, RowsHandedOutAreBlankOnEveryReusePath) {
  enum class Path { first_page_at_byte_limit, warm_block, spare_node };
  struct Case {
    const char* name;
    Path path;
  };
  const Case cases[] = {
      {"first page at the byte limit", Path::first_page_at_byte_limit},
      {"warm block of a pruned page", Path::warm_block},
      {"spare node", Path::spare_node},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageList list = c.path == Path::first_page_at_byte_limit ? make_list(80, 24, 1)
                    : c.path == Path::warm_block            ? make_list(80, 24, {}, 1200)
                                                             : make_list(80, 24);
    if (c.path == Path::spare_node) {
      Node* spare = list.create_page(PageList::std_capacity(80)).value();
      soil(spare->data);
      spare->data.size.rows = 0;
      list.spare_node = spare;
    }
    bool warm_taken = false;
    std::size_t new_pages = 0;
    for (int i = 0; i < 4000; ++i) {
      const bool warm = list.pool.warm_block != nullptr;
      auto r = list.grow();
      ASSERT_TRUE(r.has_value());
      Node* last = list.pages.last;
      Page& p = last->data;
      if (*r != nullptr) {
        ++new_pages;
        warm_taken |= warm && list.pool.warm_block == nullptr;
        ASSERT_EQ(p.styles.living, 0u);
        ASSERT_EQ(p.hyperlink_set.living, 0u);
        ASSERT_EQ(p.grapheme_map.count(p.base()), 0u);
      }
      const auto y = static_cast<std::uint16_t>(last->rows() - 1);
      Row* row = p.get_row(y);
      ASSERT_FALSE(row->managed_memory()) << "row " << i;
      ASSERT_FALSE(row->wraps());
      for (std::size_t x = 0; x < p.capacity.cols; ++x)
        ASSERT_EQ(p.get_cell(x, y)->raw, 0u) << "row " << i << " col " << x;
      // Leave the row as output would.
      for (std::size_t x = 0; x < p.size.cols; ++x) *p.get_cell(x, y) = Cell::init('#');
      row->set_wraps(true);
      put_style(p, y % 80, y, y + 1u);
      (void)p.append_grapheme(row, p.get_cell((y + 1) % 80, y), 0x301);
      if (y % 16 == 0) put_link(p, 5, y, "http://x/" + std::to_string(i));
    }
    EXPECT_GE(new_pages, 6u);
    if (c.path == Path::warm_block) { EXPECT_TRUE(warm_taken); }
    EXPECT_EQ(list.total_rows, counted_rows(list));
  }
}

// Resizes and copies of a list whose blocks were all reused read like those of
// a list holding the same lines in fresh blocks, also for the rows added after.
TEST(PageListReuse, ResizedListsMatchAFreshList) {
  struct Case {
    const char* name;
    PageList::ResizeOptions opts;
  };
  auto opts = [](std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows,
                 bool reflow) {
    PageList::ResizeOptions o;
    o.cols = cols;
    o.rows = rows;
    o.reflow = reflow;
    return o;
  };
  const Case cases[] = {
      {"reflow wider", opts(130, {}, true)},
      {"reflow narrower", opts(33, {}, true)},
      {"wider without reflow", opts(250, {}, false)},
      {"narrower without reflow", opts(40, 50, false)},
      {"more rows", opts({}, 70, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Soil every block of a list at its byte limit, then write the lines.
    PageList used = make_list(80, 24, 1);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(used.grow().has_value());
      Node* last = used.pages.last;
      const auto y = static_cast<std::uint16_t>(last->rows() - 1);
      for (std::size_t x = 0; x < 80; ++x) *last->data.get_cell(x, y) = Cell::init('#');
      put_style(last->data, 3, y, 9);
      (void)last->data.append_grapheme(last->data.get_row(y), last->data.get_cell(4, y), 0x301);
      put_link(last->data, 6, y, "http://soil");
    }
    std::vector<std::string> lines;
    for (std::uint64_t i = 0; i < used.total_rows; ++i) {
      std::string s = "line " + std::to_string(i) + " ";
      s += std::string(i * 7 % 90, static_cast<char>('a' + i % 26));
      if (s.size() > 80) s.resize(80);
      if (i % 5 == 0) s += '\\';
      lines.push_back(s);
    }
    auto rewrite = [&](PageList& list) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        auto p = list.pin({point::Tag::screen, 0, static_cast<std::uint32_t>(i)});
        ASSERT_TRUE(p.has_value());
        Page& page = p->node->data;
        page.clear_cells(p->row(), 0, page.size.cols);
        p->row()->raw = p->row()->cells();
        grid::write_row(p->row(), page.get_cells(p->row()), page.size.cols, lines[i]);
      }
    };
    rewrite(used);
    PageList fresh = make_list(80, 24, 1);
    grow_rows(fresh, used.total_rows - 24);
    ASSERT_EQ(fresh.total_rows, used.total_rows);
    rewrite(fresh);
    ASSERT_EQ(grid::dump(used), grid::dump(fresh));

    ASSERT_TRUE(used.resize(c.opts).has_value());
    ASSERT_TRUE(fresh.resize(c.opts).has_value());
    EXPECT_EQ(test::list_problems(used), "");
    EXPECT_EQ(grid::dump(used), grid::dump(fresh));

    // Copies into pages of a larger capacity.
    for (PageList* l : {&used, &fresh})
      ASSERT_TRUE(l->increase_capacity(l->pages.last, Adjustment::styles).has_value());
    EXPECT_EQ(grid::dump(used), grid::dump(fresh));

    grow_rows(used, 700);
    grow_rows(fresh, 700);
    EXPECT_EQ(grid::dump(used), grid::dump(fresh));
  }
}

}  // namespace
}  // namespace vorlen::test
