#include "terminal/search/screen.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace vorlen::terminal {
namespace {

using page::Cell;
using page_list::Node;
using search::screen::ScreenSearch;
using search::screen::Select;
using search::screen::State;
using search::screen::Status;

lib::allocator::Allocator heap() { return lib::allocator::c_allocator(); }

// A screen's page list filled line by line from the bottom.
struct Lines {
  Lines(std::uint16_t cols, std::uint16_t rows, std::optional<std::uint64_t> max_size = {}) {
    auto l = PageList::init(heap(), cols, rows, max_size);
    EXPECT_TRUE(l.has_value());
    list = std::move(*l);
  }
  // A new bottom row holding `text`; `wraps` soft-wraps it into the next one.
  void line(std::string_view text, bool wraps = false) {
    ASSERT_TRUE(list.grow().has_value());
    Node* n = list.pages.last;
    const std::uint16_t y = static_cast<std::uint16_t>(n->rows() - 1);
    page::Page& p = n->restore();
    for (std::size_t x = 0; x < text.size() && x < list.cols; ++x)
      *p.get_cell(x, y) = Cell::init(static_cast<unsigned char>(text[x]));
    p.get_row(y)->set_wraps(wraps);
    p.get_row(y)->set_continues(continues_);
    continues_ = wraps;
  }
  void lines(std::size_t n, std::string_view text) {
    for (std::size_t i = 0; i < n; ++i) line(text);
  }
  std::uint16_t per_page() const { return PageList::rows_per_page(list.cols); }

  PageList list;
  bool continues_ = false;
};

// Feeds and ticks until done; false when it does not finish.
bool run(ScreenSearch& s) {
  for (int i = 0; i < 1'000'000; ++i) {
    switch (s.status()) {
      case Status::working:
        if (!s.tick()) return false;
        break;
      case Status::needs_feed:
        if (!s.feed(false)) return false;
        break;
      case Status::done: return true;
    }
  }
  return false;
}

ScreenSearch make(PageList& list, std::string_view needle, const bool* no_scrollback = nullptr) {
  auto s = ScreenSearch::init(heap(), list, needle, no_scrollback);
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

// First rows of all matches, lowest first, as text of the row they start on.
std::string first_cells(const ScreenSearch& s) {
  std::string out;
  for (std::size_t i = 0; i < s.match_count(); ++i) {
    const page_list::Pin p = s.match(i).start_pin();
    page::Page& pg = p.node->restore();
    for (std::size_t x = 0; x < pg.size.cols; ++x) {
      const std::uint32_t cp = pg.get_cell(x, p.y)->codepoint();
      if (cp == 0) break;
      out.push_back(static_cast<char>(cp));
    }
    out.push_back('|');
  }
  return out;
}

TEST(ScreenSearch, LongScrollbackReachesDoneWithEveryMatch) {
  // 20,000 lines here (the benchmark runs 100,000), ERROR on every 100th.
  constexpr std::size_t kLines = 20'000;
  Lines t(80, 24);
  for (std::size_t i = 0; i < kLines; ++i) {
    if (i % 100 == 0) {
      t.line("line " + std::to_string(i) + ": ERROR something failed");
    } else {
      t.line("line " + std::to_string(i) + ": all is well here");
    }
  }
  ASSERT_GT(t.list.node_count(), 10u);
  auto s = make(t.list, "error");
  EXPECT_EQ(s.state(), State::scan_history);
  ASSERT_TRUE(run(s));
  EXPECT_EQ(s.status(), Status::done);
  ASSERT_EQ(s.match_count(), kLines / 100);
  // Each match once, going up from index 0.
  std::set<std::tuple<Node*, std::uint16_t, std::uint16_t>> seen;
  for (std::size_t i = 0; i < s.match_count(); ++i) {
    const auto p = s.match(i).start_pin();
    EXPECT_TRUE(seen.emplace(p.node, p.y, p.x).second);
    if (i > 0) {
      EXPECT_TRUE(p.before(s.match(i - 1).start_pin()));
    }
  }
}

struct ThreeHits : ::testing::Test {
  // "hit A" in the first page, "hit B" and "hit C" in the active area, which
  // lies wholly on the second page.
  ThreeHits() : t(20, 5) {
    t.line("hit A");
    t.lines(t.per_page() + 5, "x");
    t.line("hit B");
    t.line("y");
    t.line("hit C");
  }
  Lines t;
};

TEST_F(ThreeHits, IndexOrderAndSelectionWrap) {
  auto s = make(t.list, "HIT");
  ASSERT_TRUE(run(s));
  EXPECT_EQ(s.active_results().size(), 2u);
  EXPECT_EQ(s.history_results().size(), 1u);
  EXPECT_EQ(first_cells(s), "hit C|hit B|hit A|");

  struct Step {
    Select which;
    std::size_t idx;
  };
  // From no selection next takes 0; both directions wrap.
  const Step steps[] = {{Select::next, 0}, {Select::next, 1}, {Select::next, 2},
                        {Select::next, 0}, {Select::previous, 2}, {Select::previous, 1}};
  for (const Step& st : steps) {
    auto r = s.select(st.which);
    ASSERT_TRUE(r.has_value() && *r);
    ASSERT_TRUE(s.selected().has_value());
    EXPECT_EQ(s.selected()->idx, st.idx);
    EXPECT_TRUE(s.selected()->start->eql(s.match(st.idx).start_pin()));
    EXPECT_TRUE(s.selected()->end->eql(s.match(st.idx).end_pin()));
  }
  auto fresh = make(t.list, "hit");
  auto r = fresh.select(Select::previous);
  ASSERT_TRUE(r.has_value() && *r);
  EXPECT_EQ(fresh.selected()->idx, 1u);  // only the active area is searched so far

  auto none = make(t.list, "absent");
  ASSERT_TRUE(run(none));
  r = none.select(Select::next);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(*r);
  EXPECT_FALSE(none.selected().has_value());
}

TEST_F(ThreeHits, OutputPushingASelectedMatchIntoHistoryKeepsIt) {
  auto s = make(t.list, "hit");
  ASSERT_TRUE(run(s));
  ASSERT_TRUE(s.select(Select::next).value());
  ASSERT_TRUE(s.select(Select::next).value());
  ASSERT_EQ(s.selected()->idx, 1u);  // hit B

  // A new hit, then enough rows to move the active area onto a new page.
  t.line("hit D");
  t.lines(t.per_page(), "z");
  ASSERT_TRUE(s.feed(true).has_value());
  ASSERT_TRUE(run(s));
  EXPECT_EQ(s.active_results().size(), 0u);
  EXPECT_EQ(first_cells(s), "hit D|hit C|hit B|hit A|");
  ASSERT_TRUE(s.selected().has_value());
  EXPECT_EQ(s.selected()->idx, 2u);
  EXPECT_TRUE(s.selected()->start->eql(s.match(2).start_pin()));
}

TEST(ScreenSearch, HistoryPagesReadBeforeTheFirstTickAreNotCountedTwice) {
  Lines t(20, 5);
  // "hit A" on the first page's last rows, inside the active area.
  t.lines(t.per_page() - 5 - 3, "x");
  t.line("hit A");
  t.lines(2, "x");
  ASSERT_EQ(t.list.node_count(), 1u);
  auto s = make(t.list, "hit");
  EXPECT_EQ(s.match_count(), 1u);
  t.lines(5, "x");  // the active area moves to the second page before any tick
  ASSERT_TRUE(s.feed(true).has_value());
  ASSERT_TRUE(run(s));
  EXPECT_EQ(s.match_count(), 1u);
  EXPECT_EQ(s.history_results().size(), 1u);
}

TEST(ScreenSearch, MatchAcrossASoftWrappedPageBoundary) {
  Lines t(10, 3);
  t.lines(t.per_page() - 3 - 1, "x");
  t.line("abcdefgERR", true);  // the first page's last row
  t.line("OR tail");
  t.lines(10, "y");
  ASSERT_GE(t.list.node_count(), 2u);
  auto s = make(t.list, "error");
  ASSERT_TRUE(run(s));
  ASSERT_EQ(s.match_count(), 1u);
  const auto& m = s.match(0);
  ASSERT_EQ(m.chunks.len, 2u);
  EXPECT_EQ(m.chunks.nodes[0], t.list.pages.first);
  EXPECT_EQ(m.chunks.ends[0], t.list.pages.first->rows());
  EXPECT_EQ(m.chunks.nodes[1], t.list.pages.first->next);
  EXPECT_EQ(m.chunks.starts[1], 0);
  EXPECT_EQ(m.top_x, 7);
  EXPECT_EQ(m.bottom_x, 1);
}

TEST(ScreenSearch, WithoutScrollbackOnlyMatchesReachingTheActiveAreaRemain) {
  Lines t(20, 5);
  t.line("hit A");
  t.lines(6, "x");
  t.line("hit B");
  ASSERT_EQ(t.list.node_count(), 1u);
  bool no_scrollback = true;
  auto s = make(t.list, "hit", &no_scrollback);
  ASSERT_TRUE(run(s));
  EXPECT_FALSE(s.has_history());
  EXPECT_EQ(first_cells(s), "hit B|");

  // With scrollback the rows above the active area on its page are active.
  no_scrollback = false;
  auto k = make(t.list, "hit");
  ASSERT_TRUE(run(k));
  EXPECT_EQ(k.active_results().size(), 2u);
  EXPECT_EQ(k.history_results().size(), 0u);
}

TEST(ScreenSearch, CompressedHistoryPagesAreSearchedAndStayCompressed) {
  Lines t(20, 5);
  t.line("hit A");
  t.lines(2 * t.per_page(), "x");
  Node* first = t.list.pages.first;
  ASSERT_NE(first, t.list.pages.last);
  ASSERT_TRUE(t.list.pool.compress(*first));
  auto s = make(t.list, "hit");
  ASSERT_TRUE(run(s));
  EXPECT_EQ(s.match_count(), 1u);
  EXPECT_TRUE(first->is_compressed);
}

TEST(ScreenSearch, PrunedHistoryDropsItsMatchesAndTheSelection) {
  Lines t(20, 5, 0);  // the smallest byte limit the list allows
  t.line("hit A");
  t.lines(t.per_page() + 10, "x");
  t.line("hit B");
  auto s = make(t.list, "hit");
  ASSERT_TRUE(run(s));
  ASSERT_EQ(first_cells(s), "hit B|hit A|");
  ASSERT_TRUE(s.select(Select::previous).value());
  ASSERT_EQ(s.selected()->idx, 1u);
  const std::uint64_t first_serial = t.list.pages.first->serial;

  // Enough output to free the first page.
  t.lines(t.per_page() + 10, "z");
  ASSERT_GT(t.list.pages.first->serial, first_serial);
  ASSERT_TRUE(s.feed(true).has_value());
  ASSERT_TRUE(run(s));
  s.prune_history();
  EXPECT_EQ(first_cells(s), "hit B|");
  // The selection on the freed page went; selecting again finds hit B.
  EXPECT_FALSE(s.selected().has_value());
  auto r = s.select(Select::next);
  ASSERT_TRUE(r.has_value() && *r);
  EXPECT_EQ(first_cells(s), "hit B|");
}

}  // namespace
}  // namespace vorlen::terminal
