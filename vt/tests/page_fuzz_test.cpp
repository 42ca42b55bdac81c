// Random sequences of page operations, each followed by a full check of the
// page's bookkeeping: map entries match cell bits, reference counts match the
// cells that hold them, and no chunk leaks.
#include <gtest/gtest.h>

#include <random>

#include "page_test_util.hpp"
#include "support/page_check.hpp"

namespace vorlen::terminal::page {
namespace {

using test::TestPage;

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
    ASSERT_EQ(test::page_problems(a.page), "") << "step " << step;
    ASSERT_EQ(test::page_problems(b.page), "") << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PageFuzz, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace vorlen::terminal::page
