#include "terminal/search/sliding_window.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "page_test_util.hpp"

namespace vorlen::terminal {
namespace {

using page::Capacity;
using page::Cell;
using page::Wide;
using page_list::Node;
using search::index_of_ascii_fold;
using search::sliding_window::Direction;
using search::sliding_window::SlidingWindow;
using test::TestPage;

lib::allocator::Allocator heap() { return lib::allocator::c_allocator(); }

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A small page with its own node record.
struct Pg {
  explicit Pg(std::uint16_t cols, std::uint16_t rows, std::uint64_t serial) : tp(cap(cols, rows)) {
    node.serial = serial;
  }
  static Capacity cap(std::uint16_t cols, std::uint16_t rows) {
    Capacity c;
    c.cols = cols;
    c.rows = rows;
    return c;
  }
  Pg& row(std::size_t y, std::string_view text, bool wraps = false) {
    tp.write(y, text);
    tp.row(y)->set_wraps(wraps);
    if (y + 1 < tp.page.size.rows) tp.row(y + 1)->set_continues(wraps);
    return *this;
  }
  void append(SlidingWindow& w) {
    const bool wraps = search::last_row_wraps(tp.page);
    auto r = w.append_page(&node, tp.page, wraps);
    ASSERT_TRUE(r.has_value());
  }
  TestPage tp;
  Node node{};
};

struct Found {
  std::vector<highlight::Chunk> chunks;
  std::uint16_t top_x, bottom_x;
};

std::vector<Found> drain(SlidingWindow& w) {
  std::vector<Found> out;
  while (auto m = w.next()) {
    Found f{{}, m->top_x, m->bottom_x};
    for (std::size_t i = 0; i < m->chunks.len; ++i) f.chunks.push_back(m->chunks.get(i));
    out.push_back(f);
  }
  return out;
}

SlidingWindow make(Direction d, std::string_view needle) {
  auto w = SlidingWindow::init(heap(), d, needle);
  EXPECT_TRUE(w.has_value());
  return std::move(*w);
}

TEST(AsciiFoldSearch, FoldsOnlyAsciiLettersOnBothPaths) {
  struct Case {
    std::string hay, needle;
    std::optional<std::size_t> at;
  };
  const std::string long_hay = std::string(60, '.') + "Needle-Haystack";
  const Case cases[] = {
      {"hello", "LL", 2},
      {"xx HeLLo", "hello", 3},
      {"caf\xC3\xA9", "CAF\xC3\x89", std::nullopt},  // É does not fold to é
      {"caf\xC3\xA9", "caf\xC3\xA9", 0},
      {"[\\]", "{|}", std::nullopt},  // bytes next to the letters do not fold
      {long_hay, "needle-HAYSTACK", 60},
      {long_hay, "needle-haystacks", std::nullopt},
      {std::string(70, 'a') + "ab", "aaab", 68},
      {"short", "longer than it", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(index_of_ascii_fold(bytes(c.hay), bytes(c.needle)), c.at) << c.hay << " / " << c.needle;
}

TEST(SlidingWindow, EmptyNeedleNeverMatches) {
  Pg a(10, 2, 1);
  a.row(0, "anything");
  auto w = make(Direction::forward, "");
  a.append(w);
  EXPECT_FALSE(w.next().has_value());
}

TEST(SlidingWindow, MatchesOnOnePageWithCaseFoldingAndOverlaps) {
  Pg a(12, 3, 5);
  a.row(0, "Hello hello").row(1, "HELLO").row(2, "hellohello");
  auto w = make(Direction::forward, "hello");
  a.append(w);
  auto found = drain(w);
  ASSERT_EQ(found.size(), 5u);
  const std::pair<std::uint16_t, std::uint16_t> at[] = {{0, 0}, {6, 0}, {0, 1}, {0, 2}, {5, 2}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].chunks.size(), 1u);
    EXPECT_EQ(found[i].chunks[0].node, &a.node);
    EXPECT_EQ(found[i].chunks[0].serial, 5u);
    EXPECT_EQ(found[i].top_x, at[i].first);
    EXPECT_EQ(found[i].bottom_x, at[i].first + 4);
    EXPECT_EQ(found[i].chunks[0].start, at[i].second);
    EXPECT_EQ(found[i].chunks[0].end, at[i].second + 1);
  }

  Pg b(6, 1, 1);
  b.row(0, "aaaa");
  auto w2 = make(Direction::forward, "aa");
  b.append(w2);
  found = drain(w2);
  ASSERT_EQ(found.size(), 3u);  // overlapping matches are all reported
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i].top_x, i);
}

TEST(SlidingWindow, SoftWrappedPageBoundaryGivesTwoChunksInBothDirections) {
  // "...ERR" ends the upper page on a soft-wrapped row, "OR..." starts the
  // lower one.
  Pg up(8, 3, 10), down(8, 3, 11);
  up.row(0, "first").row(1, "x").row(2, "abcdeERR", true);
  down.row(0, "OR tail").row(1, "ERROR");
  down.tp.row(0)->set_continues(true);

  for (Direction d : {Direction::forward, Direction::reverse}) {
    SCOPED_TRACE(d == Direction::forward ? "forward" : "reverse");
    auto w = make(d, "error");
    if (d == Direction::forward) {
      up.append(w);
      down.append(w);
    } else {
      down.append(w);
      up.append(w);
    }
    auto found = drain(w);
    ASSERT_EQ(found.size(), 2u);
    // Forward finds the split match first, reverse finds it last.
    const Found& split = d == Direction::forward ? found[0] : found[1];
    const Found& whole = d == Direction::forward ? found[1] : found[0];
    ASSERT_EQ(split.chunks.size(), 2u);
    EXPECT_EQ(split.chunks[0].node, &up.node);
    EXPECT_EQ(split.chunks[0].serial, 10u);
    EXPECT_EQ(split.chunks[0].start, 2);
    EXPECT_EQ(split.chunks[0].end, 3);  // the upper page's row count
    EXPECT_EQ(split.chunks[1].node, &down.node);
    EXPECT_EQ(split.chunks[1].start, 0);
    EXPECT_EQ(split.chunks[1].end, 1);
    EXPECT_EQ(split.top_x, 5);
    EXPECT_EQ(split.bottom_x, 1);
    ASSERT_EQ(whole.chunks.size(), 1u);
    EXPECT_EQ(whole.chunks[0].node, &down.node);
    EXPECT_EQ(whole.chunks[0].start, 1);
    EXPECT_EQ(whole.chunks[0].end, 2);
    EXPECT_EQ(whole.top_x, 0);
    EXPECT_EQ(whole.bottom_x, 4);
  }
}

TEST(SlidingWindow, MatchOverThreePagesInReverse) {
  Pg a(4, 2, 1), b(4, 1, 2), c(4, 2, 3);
  a.row(0, "zz").row(1, "  ab", true);
  b.row(0, "cdef", true);
  b.tp.row(0)->set_continues(true);
  c.row(0, "gh");
  c.tp.row(0)->set_continues(true);
  auto w = make(Direction::reverse, "abcdefgh");
  c.append(w);
  b.append(w);
  a.append(w);
  auto found = drain(w);
  ASSERT_EQ(found.size(), 1u);
  const Found& f = found[0];
  ASSERT_EQ(f.chunks.size(), 3u);
  EXPECT_EQ(f.chunks[0].node, &a.node);
  EXPECT_EQ(f.chunks[0].start, 1);
  EXPECT_EQ(f.chunks[0].end, 2);
  EXPECT_EQ(f.chunks[1].node, &b.node);
  EXPECT_EQ(f.chunks[1].start, 0);
  EXPECT_EQ(f.chunks[1].end, 1);
  EXPECT_EQ(f.chunks[2].node, &c.node);
  EXPECT_EQ(f.chunks[2].start, 0);
  EXPECT_EQ(f.chunks[2].end, 1);
  EXPECT_EQ(f.top_x, 2);
  EXPECT_EQ(f.bottom_x, 1);
}

TEST(SlidingWindow, PagesWithoutWrapAreSeparatedByALineFeed) {
  Pg up(6, 2, 1), down(6, 1, 2);
  up.row(0, "ab").row(1, "xyz");
  down.row(0, "uvw");
  {
    auto w = make(Direction::forward, "zu");
    up.append(w);
    down.append(w);
    EXPECT_TRUE(drain(w).empty());
  }
  auto w = make(Direction::forward, "z\nu");
  up.append(w);
  down.append(w);
  auto found = drain(w);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].chunks.size(), 2u);
  EXPECT_EQ(found[0].top_x, 2);
  EXPECT_EQ(found[0].chunks[0].start, 1);
  EXPECT_EQ(found[0].chunks[0].end, 2);
  EXPECT_EQ(found[0].chunks[1].end, 1);
  EXPECT_EQ(found[0].bottom_x, 0);
}

TEST(SlidingWindow, WideCharactersAndGraphemesMapToTheirCells) {
  Pg a(10, 2, 1);
  // "a中b" with the wide character at 1-2, then "e" + U+0301 at 4.
  *a.tp.cell(0, 0) = Cell::init('a');
  *a.tp.cell(1, 0) = Cell::init(0x4E2D);
  a.tp.cell(1, 0)->set_wide(Wide::wide);
  a.tp.cell(2, 0)->set_wide(Wide::spacer_right);
  *a.tp.cell(3, 0) = Cell::init('b');
  *a.tp.cell(4, 0) = Cell::init('e');
  ASSERT_TRUE(a.tp.page.append_grapheme(a.tp.row(0), a.tp.cell(4, 0), 0x301));
  *a.tp.cell(5, 0) = Cell::init('!');

  struct Case {
    std::string_view needle;
    std::uint16_t top_x, bottom_x;
  };
  const Case cases[] = {
      {"\xE4\xB8\xAD" "b", 1, 3},     // wide character then the next cell
      {"a\xE4\xB8\xAD", 0, 1},        // ends on the wide character's cell
      {"\xB8\xAD" "b", 1, 3},         // any byte of a character maps to its cell
      {"be\xCC\x81!", 3, 5},          // the whole grapheme cluster
      {"e\xCC\x81", 4, 4},
  };
  for (Direction d : {Direction::forward, Direction::reverse}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.needle);
      auto w = make(d, c.needle);
      a.append(w);
      auto found = drain(w);
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].top_x, c.top_x);
      EXPECT_EQ(found[0].bottom_x, c.bottom_x);
    }
  }
  // The combining mark is part of the text: a needle without it does not
  // match across it.
  auto w = make(Direction::forward, "be!");
  a.append(w);
  EXPECT_TRUE(drain(w).empty());
}

TEST(SlidingWindow, OneByteNeedleWithoutMatchEmptiesTheWindow) {
  Pg a(6, 1, 1);
  a.row(0, "abcabc");
  auto w = make(Direction::forward, "c");
  a.append(w);
  EXPECT_EQ(drain(w).size(), 2u);
  EXPECT_EQ(w.data_len(), 0u);
  EXPECT_EQ(w.meta_len(), 0u);
}

TEST(SlidingWindow, KeepsOnlyThePagesANeedleCouldStillNeed) {
  Pg a(10, 1, 1), b(10, 1, 2), c(10, 1, 3);
  a.row(0, "aaaaaaaaa");
  b.row(0, "bbbbbbbbb");
  c.row(0, "cc");
  auto w = make(Direction::forward, "needle");  // 5 bytes kept
  a.append(w);
  b.append(w);
  EXPECT_FALSE(w.next().has_value());
  EXPECT_EQ(w.meta_len(), 1u);  // b alone holds 10 bytes
  EXPECT_EQ(w.data_len(), 10u);
  EXPECT_EQ(w.data_offset(), 5u);
  c.append(w);  // 3 bytes: b is still needed
  EXPECT_FALSE(w.next().has_value());
  EXPECT_EQ(w.meta_len(), 2u);
  EXPECT_EQ(w.data_offset(), w.data_len() - 5);

  // A needle longer than everything appended: nothing is found or dropped.
  auto big = make(Direction::forward, std::string(40, 'b'));
  a.append(big);
  b.append(big);
  EXPECT_FALSE(big.next().has_value());
  EXPECT_EQ(big.meta_len(), 2u);
  EXPECT_EQ(big.data_len(), 20u);
}

TEST(SlidingWindow, EmptyWrappedPageAddsNothing) {
  Pg a(6, 2, 1);
  a.tp.row(1)->set_wraps(true);
  auto w = make(Direction::forward, "x");
  auto r = w.append_page(&a.node, a.tp.page, true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->bytes, 0u);
  EXPECT_EQ(w.meta_len(), 0u);
  EXPECT_EQ(w.data_len(), 0u);
  // Not wrapped: the line feed alone, mapped to (0, 0).
  r = w.append_page(&a.node, a.tp.page, false);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->bytes, 1u);
  EXPECT_EQ(w.meta_at(0).cell_map.data[0], (point::Coordinate{0, 0}));
}

TEST(SlidingWindow, MatchStraddlingTheRingEndIsFoundThroughTheOverlap) {
  // a (11 bytes) then b (9 bytes, soft-wrapped into c): the ring is exactly
  // 20 bytes. Dropping a frees its head, and c (4 bytes) lands at index 0.
  Pg a(10, 1, 1), b(9, 1, 2), c(9, 1, 3);
  a.row(0, "aaaaaaaaaa");
  b.row(0, "bbbbbbXYZ", true);
  c.row(0, "WVbb");
  c.tp.row(0)->set_continues(true);
  auto w = make(Direction::forward, "xyzwv");
  a.append(w);
  b.append(w);
  EXPECT_FALSE(w.next().has_value());
  ASSERT_EQ(w.meta_len(), 1u);
  const std::size_t cap = w.data_capacity();
  c.append(w);
  EXPECT_EQ(w.data_capacity(), cap);  // no growth: the bytes wrapped around
  auto found = drain(w);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].chunks.size(), 2u);
  EXPECT_EQ(found[0].chunks[0].node, &b.node);
  EXPECT_EQ(found[0].chunks[1].node, &c.node);
  EXPECT_EQ(found[0].top_x, 6);
  EXPECT_EQ(found[0].bottom_x, 1);
}

TEST(SlidingWindow, ClearKeepsStorageAndAppendIfWrappedChecksTheLastRow) {
  auto list = PageList::init(heap(), 10, 5);
  ASSERT_TRUE(list.has_value());
  Node* n = list->pages.first;
  page::Page& p = n->data;
  *p.get_cell(0, 4) = Cell::init('q');
  auto w = make(Direction::forward, "q");
  auto r = w.append_if_wrapped(n);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
  p.get_row(4)->set_wraps(true);
  r = w.append_if_wrapped(n);
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->bytes, 5u);  // four line feeds for the blank rows above, then "q"
  EXPECT_TRUE((*r)->wrapped);
  const std::size_t cap = w.data_capacity();
  w.clear_and_retain_capacity();
  EXPECT_EQ(w.data_len(), 0u);
  EXPECT_EQ(w.data_capacity(), cap);

  // A compressed node is read through a copy and stays compressed.
  ASSERT_TRUE(list->pool.compress(*n));
  r = w.append_if_wrapped(n);
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_TRUE(n->is_compressed);
  auto found = drain(w);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].chunks[0].start, 4);
  n->restore();
}

}  // namespace
}  // namespace vorlen::terminal
