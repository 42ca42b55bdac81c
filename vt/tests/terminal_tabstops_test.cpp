#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "terminal/tabstops.hpp"

namespace {

using vorlen::terminal::Tabstops;
const vorlen::lib::allocator::Allocator heap = vorlen::lib::allocator::c_allocator();

std::vector<std::size_t> stops(const Tabstops& t) {
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < t.cols(); ++c)
    if (t.get(c)) out.push_back(c);
  return out;
}

std::vector<std::size_t> every8(std::size_t cols) {
  std::vector<std::size_t> out;
  for (std::size_t c = 8; c + 1 < cols; c += 8) out.push_back(c);
  return out;
}

TEST(Tabstops, DefaultStopsByWidth) {
  struct Case {
    std::uint16_t cols;
    std::size_t extra_bytes;
  };
  for (Case c : {Case{1, 0}, Case{8, 0}, Case{9, 0}, Case{10, 0}, Case{17, 0}, Case{80, 0},
                 Case{512, 0}, Case{513, 1}, Case{520, 1}, Case{521, 2}, Case{600, 11},
                 Case{65535, 8128}}) {
    SCOPED_TRACE(c.cols);
    auto t = Tabstops::init(heap, c.cols);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->cols(), c.cols);
    EXPECT_EQ(t->extra_bytes(), c.extra_bytes);
    EXPECT_EQ(stops(*t), every8(c.cols));
  }
  // Spot checks of the boundary widths.
  EXPECT_TRUE(stops(*Tabstops::init(heap, 9)).empty());
  EXPECT_EQ(stops(*Tabstops::init(heap, 10)), std::vector<std::size_t>{8});
  EXPECT_EQ(stops(*Tabstops::init(heap, 17)), std::vector<std::size_t>{8});
  EXPECT_EQ(stops(*Tabstops::init(heap, 80)).back(), 72u);
}

TEST(Tabstops, ColumnsBeyond512LiveInTheArray) {
  auto t = Tabstops::init(heap, 600);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->get(504));
  EXPECT_TRUE(t->get(512));
  EXPECT_TRUE(t->get(592));
  EXPECT_FALSE(t->get(599));

  t->set(599);
  t->set(513);
  t->unset(512);
  EXPECT_TRUE(t->get(599));
  EXPECT_TRUE(t->get(513));
  EXPECT_FALSE(t->get(512));
  EXPECT_TRUE(t->get(504));  // the inline part is untouched

  // Out-of-range columns are never stops and writes to them are dropped.
  t->set(600);
  t->set(5000);
  EXPECT_FALSE(t->get(600));
  EXPECT_FALSE(t->get(5000));

  t->clear_all();
  EXPECT_TRUE(stops(*t).empty());
  t->reset();
  EXPECT_EQ(stops(*t), every8(600));
  EXPECT_EQ(t->extra_bytes(), 11u);
}

TEST(Tabstops, SetUnsetInline) {
  auto t = Tabstops::init(heap, 80);
  ASSERT_TRUE(t.has_value());
  t->set(3);
  t->unset(8);
  t->unset(9);  // not a stop: no effect
  std::vector<std::size_t> want = every8(80);
  want.erase(want.begin());
  want.insert(want.begin(), 3);
  EXPECT_EQ(stops(*t), want);
  t->set(79);  // the last column may hold a stop when set explicitly
  EXPECT_TRUE(t->get(79));
}

TEST(Tabstops, NextAndPrev) {
  auto t = Tabstops::init(heap, 80);
  ASSERT_TRUE(t.has_value());
  struct Case {
    std::size_t col, limit, next;
  };
  for (Case c : {Case{0, 79, 8}, Case{7, 79, 8}, Case{8, 79, 16}, Case{72, 79, 79},
                 Case{79, 79, 79}, Case{3, 5, 5}, Case{10, 5, 10}}) {
    SCOPED_TRACE(testing::Message() << c.col << " limit " << c.limit);
    EXPECT_EQ(t->next(c.col, c.limit), c.next);
  }
  for (Case c : {Case{20, 0, 16}, Case{16, 0, 8}, Case{8, 0, 0}, Case{5, 0, 0}, Case{0, 0, 0},
                 Case{20, 17, 17}, Case{3, 5, 3}}) {
    SCOPED_TRACE(testing::Message() << c.col << " limit " << c.limit);
    EXPECT_EQ(t->prev(c.col, c.limit), c.next);
  }
  // Across the inline / array boundary.
  auto wide = Tabstops::init(heap, 600);
  ASSERT_TRUE(wide.has_value());
  wide->clear_all();
  wide->set(530);
  EXPECT_EQ(wide->next(100, 599), 530u);
  EXPECT_EQ(wide->prev(598, 0), 530u);
}

TEST(Tabstops, ResizeBuildsAFreshDefaultSet) {
  auto t = Tabstops::init(heap, 80);
  ASSERT_TRUE(t.has_value());
  t->clear_all();
  t->set(5);
  // A width change replaces the set with the default one for the new width.
  auto wider = Tabstops::init(heap, 600);
  ASSERT_TRUE(wider.has_value());
  *t = std::move(*wider);
  EXPECT_EQ(wider->cols(), 0);  // NOLINT: a moved-from set is empty and safe to read
  EXPECT_FALSE(wider->get(599));
  EXPECT_EQ(t->cols(), 600);
  EXPECT_EQ(stops(*t), every8(600));
  auto narrow = Tabstops::init(heap, 9);
  ASSERT_TRUE(narrow.has_value());
  *t = std::move(*narrow);
  EXPECT_EQ(t->extra_bytes(), 0u);
  EXPECT_TRUE(stops(*t).empty());
}

}  // namespace
