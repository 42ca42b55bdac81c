#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "page_list_fixture.hpp"

namespace vorlen::test {
namespace {

using Direction = terminal::page_list::Direction;
using terminal::page::SemanticPrompt;
using terminal::page_list::PageIterator;
using terminal::page_list::PromptIterator;

// 80 x 24 with three pages: 578 + 578 + 10 rows, 1142 history rows.
class PinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grow_to_pages(list, 3);
    grow_rows(list, 9);
    ASSERT_EQ(list.total_rows, 1166u);
    a = list.pages.first;
    b = a->next;
    c = b->next;
  }
  PageList list = make_list(80, 24);
  Node* a = nullptr;
  Node* b = nullptr;
  Node* c = nullptr;
};

TEST(PinFresh, ActiveOriginAndWidth) {
  PageList list = make_list(80, 24);
  auto p = list.pin(point::active(0, 0));
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->eql(Pin{list.pages.first, 0, 0}));
  EXPECT_FALSE(p->garbage);
  EXPECT_FALSE(list.pin(point::active(80, 0)).has_value());
  EXPECT_TRUE(list.pin(point::active(79, 23)).has_value());
  EXPECT_FALSE(list.pin(point::active(0, 24)).has_value());
  EXPECT_FALSE(list.get_bottom_right(point::Tag::history).has_value());
  auto br = list.get_bottom_right(point::Tag::active);
  ASSERT_TRUE(br.has_value());
  EXPECT_TRUE(br->eql(Pin{list.pages.first, 23, 79}));
}

TEST_F(PinTest, PointsInEverySpace) {
  // The active top is row 578 - 14 = 564 of the second page.
  EXPECT_TRUE(list.pin(point::active(0, 0))->eql(Pin{b, 564, 0}));
  EXPECT_TRUE(list.pin(point::active(5, 14))->eql(Pin{c, 0, 5}));
  EXPECT_TRUE(list.pin(point::screen(1, 577))->eql(Pin{a, 577, 1}));
  EXPECT_TRUE(list.pin(point::screen(1, 578))->eql(Pin{b, 0, 1}));
  // A history point may resolve into the active area.
  EXPECT_TRUE(list.pin(point::history(0, 1160))->eql(Pin{c, 4, 0}));
  EXPECT_FALSE(list.pin(point::screen(0, 1166)).has_value());
  EXPECT_TRUE(list.pin(point::viewport(0, 0))->eql(Pin{b, 564, 0}));
  list.scroll(PageList::Scroll::to_top());
  EXPECT_TRUE(list.pin(point::viewport(0, 0))->eql(Pin{a, 0, 0}));

  // And back to points.
  const Pin active_pin{c, 4, 9};
  EXPECT_EQ(list.point_from_pin(point::Tag::history, active_pin), point::history(9, 1160));
  EXPECT_EQ(list.point_from_pin(point::Tag::active, active_pin), point::active(9, 18));
  EXPECT_EQ(list.point_from_pin(point::Tag::viewport, active_pin), point::viewport(9, 1160));
  EXPECT_FALSE(list.point_from_pin(point::Tag::active, Pin{b, 100, 0}).has_value());
  EXPECT_FALSE(list.point_from_pin(point::Tag::active, Pin{a, 0, 0}).has_value());

  auto hist = list.get_bottom_right(point::Tag::history);
  ASSERT_TRUE(hist.has_value());
  EXPECT_TRUE(hist->eql(Pin{b, 563, 79}));
  auto vp = list.get_bottom_right(point::Tag::viewport);
  ASSERT_TRUE(vp.has_value());
  EXPECT_TRUE(vp->eql(Pin{a, 23, 79}));
  EXPECT_TRUE(list.get_bottom_right(point::Tag::screen)->eql(Pin{c, 9, 79}));
}

TEST_F(PinTest, MovesByRowsAcrossPagesWithOverflow) {
  const Pin start{a, 570, 33};
  auto m = start.down_overflow(10);
  EXPECT_TRUE(m.pin.eql(Pin{b, 2, 33}));
  EXPECT_EQ(m.overflow, 0u);
  m = start.down_overflow(7 + 578 + 10 + 5);
  EXPECT_TRUE(m.pin.eql(Pin{c, 9, 33}));
  EXPECT_EQ(m.overflow, 5u);
  EXPECT_FALSE(start.down(7 + 578 + 10 + 1).has_value());
  EXPECT_TRUE(start.down(7 + 578 + 10)->eql(Pin{c, 9, 33}));

  const Pin low{c, 3, 2};
  m = low.up_overflow(4);
  EXPECT_TRUE(m.pin.eql(Pin{b, 577, 2}));
  m = low.up_overflow(3 + 578 + 578 + 7);
  EXPECT_TRUE(m.pin.eql(Pin{a, 0, 2}));
  EXPECT_EQ(m.overflow, 7u);
  EXPECT_FALSE(low.up(3 + 578 + 578 + 1).has_value());
  EXPECT_TRUE(low.up(3 + 578 + 578)->eql(Pin{a, 0, 2}));

  EXPECT_TRUE((Pin{a, 577, 79}.right_wrap()->eql(Pin{b, 0, 0})));
  EXPECT_TRUE((Pin{a, 5, 10}.right_wrap()->eql(Pin{a, 5, 11})));
  EXPECT_FALSE((Pin{c, 9, 79}.right_wrap().has_value()));
  EXPECT_TRUE((Pin{b, 0, 0}.left_wrap()->eql(Pin{a, 577, 79})));
  EXPECT_FALSE((Pin{a, 0, 0}.left_wrap().has_value()));

  EXPECT_TRUE((Pin{a, 577, 79}).before(Pin{b, 0, 0}));
  EXPECT_FALSE((Pin{b, 0, 0}).before(Pin{a, 577, 79}));
}

TEST_F(PinTest, PageIteratorLimits) {
  auto collect = [](PageIterator it) {
    std::vector<std::tuple<Node*, int, int>> out;
    while (auto ch = it.next()) out.emplace_back(ch->node, ch->start, ch->end);
    return out;
  };
  using V = std::vector<std::tuple<Node*, int, int>>;
  EXPECT_EQ(collect(PageIterator::counted(Pin{a, 5, 0}, Direction::down, 0)), V{});
  EXPECT_EQ(collect(PageIterator::until(Pin{a, 5, 0}, Direction::down, Pin{a, 4, 0})), V{});
  EXPECT_EQ(collect(PageIterator::until(Pin{a, 5, 0}, Direction::up, Pin{a, 6, 0})), V{});
  EXPECT_EQ(collect(PageIterator::counted(Pin{a, 570, 0}, Direction::down, 600)),
            (V{{a, 570, 578}, {b, 0, 578}, {c, 0, 10}}));
  EXPECT_EQ(collect(PageIterator::counted(Pin{c, 2, 0}, Direction::up, 10)),
            (V{{c, 0, 3}, {b, 571, 578}}));
  EXPECT_EQ(collect(PageIterator::unlimited(Pin{b, 7, 0}, Direction::down)),
            (V{{b, 7, 578}, {c, 0, 10}}));
  EXPECT_EQ(collect(PageIterator::unlimited(Pin{b, 7, 0}, Direction::up)),
            (V{{b, 0, 8}, {a, 0, 578}}));
  EXPECT_EQ(collect(list.page_iterator(Direction::up, Pin{a, 10, 0}, Pin{b, 3, 0})),
            (V{{b, 0, 4}, {a, 10, 578}}));
}

TEST_F(PinTest, RowAndCellIterators) {
  std::uint64_t n = 0;
  auto rows = list.row_iterator(Direction::down, Pin{a, 0, 0}, std::nullopt);
  std::optional<Pin> last;
  while (auto p = rows.next()) {
    if (last) {
      EXPECT_TRUE(last->before(*p));
    }
    last = p;
    ++n;
  }
  EXPECT_EQ(n, list.total_rows);

  auto up = list.row_iterator(Direction::up, Pin{b, 576, 0}, Pin{c, 1, 0});
  std::vector<Pin> got;
  while (auto p = up.next()) got.push_back(*p);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].eql(Pin{c, 1, 0}));
  EXPECT_TRUE(got[3].eql(Pin{b, 576, 0}));

  // Cells from (77, b 577) to (2, c 0), both included.
  auto cells = list.cell_iterator(Direction::down, Pin{b, 577, 77}, Pin{c, 0, 2});
  std::vector<Pin> seen;
  while (auto p = cells.next()) seen.push_back(*p);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_TRUE(seen.front().eql(Pin{b, 577, 77}));
  EXPECT_TRUE(seen[3].eql(Pin{c, 0, 0}));
  EXPECT_TRUE(seen.back().eql(Pin{c, 0, 2}));

  auto back = list.cell_iterator(Direction::up, Pin{b, 577, 77}, Pin{c, 0, 2});
  std::vector<Pin> rev;
  while (auto p = back.next()) rev.push_back(*p);
  std::reverse(rev.begin(), rev.end());
  ASSERT_EQ(rev.size(), seen.size());
  for (std::size_t i = 0; i < rev.size(); ++i) EXPECT_TRUE(rev[i].eql(seen[i])) << i;
}

TEST_F(PinTest, PromptIteratorFindsEachPromptOnce) {
  auto mark = [&](Node* n, std::uint16_t y, SemanticPrompt m) {
    n->data.get_row(y)->set_prompt(m);
  };
  // A one-row prompt, a three-row prompt across a page boundary, and a
  // continuation row without a prompt row above it.
  mark(a, 10, SemanticPrompt::prompt);
  mark(a, 577, SemanticPrompt::prompt);
  mark(b, 0, SemanticPrompt::prompt_continuation);
  mark(b, 1, SemanticPrompt::prompt_continuation);
  mark(b, 301, SemanticPrompt::prompt_continuation);

  std::vector<Pin> down;
  PromptIterator it = list.prompt_iterator(Direction::down, Pin{a, 0, 0}, std::nullopt);
  while (auto p = it.next()) down.push_back(*p);
  ASSERT_EQ(down.size(), 3u);
  EXPECT_TRUE(down[0].eql(Pin{a, 10, 0}));
  EXPECT_TRUE(down[1].eql(Pin{a, 577, 0}));
  EXPECT_TRUE(down[2].eql(Pin{b, 301, 0}));

  std::vector<Pin> up;
  it = list.prompt_iterator(Direction::up, Pin{b, 1, 0}, std::nullopt);
  while (auto p = it.next()) up.push_back(*p);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_TRUE(up[0].eql(Pin{a, 577, 0}));
  EXPECT_TRUE(up[1].eql(Pin{a, 10, 0}));

  // The continuation row alone is its own prompt going up.
  it = list.prompt_iterator(Direction::up, Pin{c, 5, 0}, Pin{b, 200, 0});
  auto first = it.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->eql(Pin{b, 301, 0}));
  EXPECT_FALSE(it.next().has_value());  // the final row ends the scan

  // A final row ends a down scan.
  it = list.prompt_iterator(Direction::down, Pin{a, 11, 0}, Pin{a, 500, 0});
  EXPECT_FALSE(it.next().has_value());
}

TEST_F(PinTest, BadInputGivesNothing) {
  const point::Tag tags[] = {point::Tag::active, point::Tag::viewport, point::Tag::screen,
                             point::Tag::history};
  for (point::Tag t : tags) {
    SCOPED_TRACE(static_cast<int>(t));
    EXPECT_FALSE(list.pin({t, 80, 0}).has_value());
    EXPECT_FALSE(list.pin({t, 0xFFFF, 0}).has_value());
    EXPECT_FALSE(list.pin({t, 0, 0xFFFFFFFF}).has_value());
    EXPECT_FALSE(list.get_cell({t, 0, 5000}).has_value());
  }
  // Pins whose node is not in the list, or whose row or column is beyond it.
  Node stranger;
  EXPECT_FALSE(list.point_from_pin(point::Tag::screen, Pin{&stranger, 0, 0}).has_value());
  EXPECT_FALSE(list.point_from_pin(point::Tag::screen, Pin{nullptr, 0, 0}).has_value());
  EXPECT_FALSE(list.point_from_pin(point::Tag::screen, Pin{c, 10, 0}).has_value());
  EXPECT_FALSE(list.point_from_pin(point::Tag::screen, Pin{c, 0, 80}).has_value());
  EXPECT_FALSE(list.pin_is_valid(Pin{&stranger, 0, 0}));
  EXPECT_FALSE(list.pin_is_valid(Pin{c, 10, 0}));
  EXPECT_TRUE(list.pin_is_valid(Pin{c, 9, 79}));

  // Scrolling to such a pin changes nothing.
  list.scroll(PageList::Scroll::to_pin(Pin{&stranger, 0, 0}));
  list.scroll(PageList::Scroll::to_pin(Pin{a, 600, 0}));
  EXPECT_EQ(list.viewport, PageList::Viewport::active);

  // Untracking what is not tracked, twice, or the viewport pin.
  Pin loose{a, 1, 1};
  list.untrack_pin(&loose);
  list.untrack_pin(nullptr);
  list.untrack_pin(list.viewport_pin);
  Pin* p = list.track_pin(Pin{a, 2, 2}).value();
  list.untrack_pin(p);
  list.untrack_pin(p);
  EXPECT_EQ(list.tracked_pins.size(), 1u);
  EXPECT_TRUE(list.tracked_pins.contains(list.viewport_pin));
}

TEST(PinSet, InsertAndRemoveInAnyOrder) {
  PageList list = make_list(80, 24);
  std::vector<Pin*> pins;
  for (int i = 0; i < 300; ++i) {
    const Pin p{list.pages.first, static_cast<std::uint16_t>(i % 24),
                static_cast<std::uint16_t>(i % 80)};
    pins.push_back(list.track_pin(p).value());
  }
  EXPECT_EQ(list.tracked_pins.size(), 301u);
  std::mt19937 rng(7);
  std::shuffle(pins.begin(), pins.end(), rng);
  for (std::size_t i = 0; i < pins.size(); ++i) {
    list.untrack_pin(pins[i]);
    if (i % 37 == 0) {
      for (std::size_t j = 0; j < pins.size(); ++j)
        ASSERT_EQ(list.tracked_pins.contains(pins[j]), j > i) << i << " " << j;
    }
  }
  EXPECT_EQ(list.tracked_pins.size(), 1u);
  // Freed pins are reused without growing the set again.
  const std::uint32_t cap = list.tracked_pins.capacity();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(list.track_pin(Pin{list.pages.first, 0, 0}).has_value());
  EXPECT_EQ(list.tracked_pins.capacity(), cap);
}

}  // namespace
}  // namespace vorlen::test
