// The handle's header comes first: it names the terminal's namespaces before
// the search's own `terminal` namespace exists.
#include "c/terminal.hpp"
#include "terminal/search/terminal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "log_capture.hpp"
#include "support/host_allocator.hpp"
#include "vorlen.h"

namespace {

namespace vt = vorlen::terminal;
using vt::search::screen::Select;
using vt::search::screen::Status;
using vt::search::terminal::TerminalSearch;

// A C terminal written through the terminal's own operations, so lines end
// with a carriage return and an index whatever the stream handles yet.
struct Term {
  explicit Term(std::uint16_t cols, std::uint16_t rows, bool unlimited = true) {
    EXPECT_EQ(vorlen_terminal_new(nullptr, &handle, cols, rows), VORLEN_SUCCESS);
    if (unlimited) term().screens.primary().pages.set_max_size(std::nullopt);
  }
  ~Term() { vorlen_terminal_free(handle); }

  vt::Terminal& term() const { return handle->terminal; }
  vt::PageList& pages() const { return term().screen().pages; }

  void put(std::u32string_view text) const { term().print_slice(
        {reinterpret_cast<const std::uint32_t*>(text.data()), text.size()}); }
  void put(std::string_view ascii) const {
    const std::u32string cps(ascii.begin(), ascii.end());
    put(std::u32string_view(cps));
  }
  template <class Text>
  void line(Text text) const {
    put(text);
    newline();
  }
  void newline() const {
    vt::Screen& s = term().screen();
    s.cursor_horizontal_absolute(0);
    s.cursor.pending_wrap = false;
    ASSERT_TRUE(term().index().has_value());
  }
  void lines(std::size_t n, std::string_view text) const {
    for (std::size_t i = 0; i < n; ++i) line(text);
  }
  // Page and row of the viewport's top row.
  vt::page_list::Pin viewport_top() const {
    return pages().get_top_left(vt::point::Tag::viewport);
  }

  VorlenTerminal handle = nullptr;
};

// Feeds and ticks as a host does until done; the number of steps, or -1.
int run_search(VorlenSearch h) {
  uint32_t st = VORLEN_SEARCH_STATUS_NEEDS_FEED;
  if (vorlen_search_feed(h) != 0) return -1;
  for (int steps = 0; steps < 10'000'000; ++steps) {
    if (vorlen_search_get(h, VORLEN_SEARCH_DATA_STATUS, &st) != 0) return -1;
    if (st == VORLEN_SEARCH_STATUS_DONE) return steps;
    const int32_t r =
        st == VORLEN_SEARCH_STATUS_WORKING ? vorlen_search_tick(h, &st) : vorlen_search_feed(h);
    if (r != 0) return -1;
  }
  return -1;
}

int32_t set_needle(VorlenSearch h, std::string_view n) {
  const VorlenString text{reinterpret_cast<const uint8_t*>(n.data()), n.size()};
  return vorlen_search_set(h, VORLEN_SEARCH_OPT_NEEDLE, &text);
}

struct Search {
  explicit Search(VorlenTerminal t) { EXPECT_EQ(vorlen_search_new(nullptr, &handle, t), 0); }
  ~Search() { vorlen_search_free(handle); }

  int32_t needle(std::string_view n) const { return set_needle(handle, n); }
  int run() const { return run_search(handle); }
  uint64_t count() const {
    uint64_t n = 99;
    EXPECT_EQ(vorlen_search_get(handle, VORLEN_SEARCH_DATA_MATCH_COUNT, &n), 0);
    return n;
  }
  int32_t selected(uint64_t& idx) const {
    return vorlen_search_get(handle, VORLEN_SEARCH_DATA_SELECTED_INDEX, &idx);
  }
  std::vector<VorlenSelection> matches(uint32_t option = VORLEN_SEARCH_DATA_MATCHES) const {
    VorlenSearchMatches m{nullptr, 0, 0};
    if (vorlen_search_get(handle, option, &m) == VORLEN_OUT_OF_SPACE) {
      std::vector<VorlenSelection> out(m.count);
      m.array = out.data();
      m.capacity = out.size();
      EXPECT_EQ(vorlen_search_get(handle, option, &m), 0);
      out.resize(m.count);
      return out;
    }
    EXPECT_EQ(m.count, 0u);
    return {};
  }

  VorlenSearch handle = nullptr;
};

// The text of the row a grid reference names, up to its first empty cell.
std::string row_text(const VorlenGridRef& r) {
  auto* node = static_cast<vt::page_list::Node*>(r.node);
  vt::page::Page& p = node->restore();
  std::string out;
  for (std::size_t x = 0; x < p.size.cols; ++x) {
    const std::uint32_t cp = p.get_cell(x, r.y)->codepoint();
    if (cp == 0) break;
    out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
  }
  return out;
}

TEST(TerminalSearch, HundredThousandLinesReachDoneWithEveryMatch) {
  Term t(80, 24);
  for (std::size_t i = 0; i < 100'000; ++i)
    t.line("line " + std::to_string(i) +
           (i % 100 == 0 ? ": ERROR something failed" : ": all is well here"));
  Search s(t.handle);
  ASSERT_EQ(s.needle("error"), 0);
  ASSERT_GE(s.run(), 0);
  uint32_t st = 0;
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_STATUS, &st), 0);
  EXPECT_EQ(st, VORLEN_SEARCH_STATUS_DONE);
  EXPECT_EQ(s.count(), 1000u);
  // Index 0 is the lowest match, the last one the topmost.
  const auto all = s.matches();
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(row_text(all.front().start), "line 99900: ERROR something failed");
  EXPECT_EQ(row_text(all.back().start), "line 0: ERROR something failed");
  EXPECT_EQ(all.front().start.x, 12u);
  EXPECT_EQ(all.front().end.x, 16u);
}

TEST(TerminalSearch, NeedleWithoutFeedThenStatusSteps) {
  Term t(20, 5);
  t.line("one hit");
  Search s(t.handle);
  uint32_t st = 9;
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_STATUS, &st), 0);
  EXPECT_EQ(st, VORLEN_SEARCH_STATUS_DONE);  // no needle
  ASSERT_EQ(s.needle("hit"), 0);
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_STATUS, &st), 0);
  EXPECT_EQ(st, VORLEN_SEARCH_STATUS_NEEDS_FEED);
  EXPECT_EQ(s.count(), 0u);
  uint64_t idx = 0;
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
  // Building the screen search searches the active area at once.
  ASSERT_EQ(vorlen_search_feed(s.handle), 0);
  EXPECT_EQ(s.count(), 1u);
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 1u);

  // Selecting feeds first, so it needs no feed of its own.
  ASSERT_EQ(s.needle("one"), 0);
  EXPECT_EQ(s.count(), 0u);
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);
  EXPECT_EQ(s.count(), 1u);
  // Nothing to select.
  ASSERT_EQ(s.needle("absent"), 0);
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), VORLEN_NO_VALUE);
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
}

struct Scrolled : ::testing::Test {
  // "hit A" far up in the history, "hit B" just above the active area, and
  // the active area (5 rows) without a match.
  Scrolled() : t(20, 5) {
    t.line("hit A");
    t.lines(40, "x");
    t.line("hit B");
    t.lines(5, "y");
    EXPECT_EQ(s.needle("HIT"), 0);
    EXPECT_GE(s.run(), 0);
  }
  Term t;
  Search s{t.handle};
};

TEST_F(Scrolled, SelectNextFromNoSelectionSelectsTheFirstMatchAndScrollsToIt) {
  ASSERT_EQ(s.count(), 2u);
  uint64_t idx = 9;
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 0u);
  VorlenSelection sel{};
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_SELECTED_MATCH, &sel), 0);
  EXPECT_EQ(sel.size, sizeof(VorlenSelection));
  EXPECT_EQ(sel.start.size, sizeof(VorlenGridRef));
  EXPECT_EQ(row_text(sel.start), "hit B");
  EXPECT_EQ(sel.start.x, 0u);
  EXPECT_EQ(sel.end.x, 2u);
  EXPECT_FALSE(sel.rectangle);
  // The match's row is now the viewport's top row.
  const auto top = t.viewport_top();
  EXPECT_EQ(top.node, sel.start.node);
  EXPECT_EQ(top.y, sel.start.y);

  // After a feed the viewport matches hold every match on the shown page,
  // top to bottom (all rows fit one page here).
  ASSERT_EQ(t.pages().pages.first, t.pages().pages.last);
  ASSERT_EQ(vorlen_search_feed(s.handle), 0);
  const auto shown = s.matches(VORLEN_SEARCH_DATA_VIEWPORT_MATCHES);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(row_text(shown[0].start), "hit A");
  EXPECT_EQ(row_text(shown[1].start), "hit B");

  // Next goes up to "hit A"; previous from there comes back to "hit B"
  // while it is still shown, so the viewport does not move.
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_SELECTED_MATCH, &sel), 0);
  EXPECT_EQ(row_text(sel.start), "hit A");
  EXPECT_EQ(t.viewport_top().node, sel.start.node);
  EXPECT_EQ(t.viewport_top().y, sel.start.y);
  vorlen_terminal_scroll_viewport(t.handle, {VORLEN_SCROLL_VIEWPORT_BOTTOM, 0});
  vorlen_terminal_scroll_viewport(t.handle, {VORLEN_SCROLL_VIEWPORT_DELTA, -3});
  const auto before = t.viewport_top();
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_PREVIOUS, nullptr), 0);
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 0u);
  EXPECT_TRUE(t.viewport_top().eql(before));
}

TEST_F(Scrolled, NoScrollLeavesTheViewportAndSurvivesANewNeedle) {
  const uint32_t on = 1;
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_NO_SCROLL, &on), 0);
  const auto before = t.viewport_top();
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_PREVIOUS, nullptr), 0);
  uint64_t idx = 0;
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 1u);  // previous from no selection: the topmost
  EXPECT_TRUE(t.viewport_top().eql(before));

  // The same needle in other letters changes nothing.
  ASSERT_EQ(s.needle("hIt"), 0);
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 1u);
  VorlenString n{};
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_NEEDLE, &n), 0);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(n.ptr), n.len), "HIT");

  // A new needle drops the results and the selection, not no scroll.
  ASSERT_EQ(s.needle("hit a"), 0);
  EXPECT_EQ(s.count(), 0u);
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
  uint32_t ns = 0;
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_NO_SCROLL, &ns), 0);
  EXPECT_EQ(ns, 1u);
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 1u);

  // Clearing the needle.
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_NEEDLE, nullptr), 0);
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_NEEDLE, &n), VORLEN_NO_VALUE);
  EXPECT_EQ(s.count(), 0u);
}

TEST(TerminalSearch, MatchAcrossASoftWrappedPageBoundaryHasTwoChunks) {
  Term t(20, 5);
  const std::uint16_t per_page = vt::PageList::rows_per_page(20);
  // Fill until the cursor is on the last row of a full page, then write a
  // line that soft-wraps with "ERROR" split over the two pages.
  while (t.term().screen().cursor.page_pin->y != per_page - 1) t.line("x");
  t.put(std::string(17, '.') + "ERROR");
  t.newline();
  t.lines(2, "z");

  auto search = TerminalSearch::init(vorlen::lib::allocator::c_allocator(), "error");
  ASSERT_TRUE(search.has_value());
  search->feed(t.term(), true);
  while (search->status() != Status::done) {
    if (search->status() == Status::working) {
      search->tick();
    } else {
      search->feed(t.term(), false);
    }
  }
  const auto* ss = search->current();
  ASSERT_NE(ss, nullptr);
  ASSERT_EQ(ss->match_count(), 1u);
  const auto& m = ss->match(0);
  ASSERT_EQ(m.chunks.len, 2u);
  EXPECT_EQ(m.chunks.nodes[0]->next, m.chunks.nodes[1]);
  EXPECT_EQ(m.chunks.starts[0], per_page - 1);
  EXPECT_EQ(m.chunks.ends[0], per_page);
  EXPECT_EQ(m.chunks.starts[1], 0);
  EXPECT_EQ(m.chunks.ends[1], 1);
  EXPECT_EQ(m.top_x, 17);
  EXPECT_EQ(m.bottom_x, 1);

  // The viewport shows both pages' rows: one viewport match, also in two
  // chunks.
  ASSERT_TRUE(search->update_viewport_matches().has_value());
  ASSERT_EQ(search->viewport_matches().size(), 1u);
  EXPECT_EQ(search->viewport_matches()[0].chunks.len, 2u);
  search->deinit(&t.term());
}

TEST(TerminalSearch, CaseFoldingIsAsciiOnly) {
  Term t(20, 6);
  t.line(std::u32string_view(U"CAF\u00C9 one"));
  t.line(std::u32string_view(U"caf\u00E9 two"));
  t.line(std::u32string_view(U"Caf\u00C9 three"));
  Search s(t.handle);
  struct Case {
    std::string needle;
    std::vector<std::string> rows;  // index order: lowest first
  };
  const Case cases[] = {
      {"caf\xC3\x89", {"Caf? three", "CAF? one"}},
      {"CAF\xC3\xA9", {"caf? two"}},
      {"cafe", {}},
      {"ONE", {"CAF? one"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.needle(c.needle), 0);
    ASSERT_GE(s.run(), 0);
    std::vector<std::string> rows;
    for (const auto& m : s.matches()) rows.push_back(row_text(m.start));
    EXPECT_EQ(rows, c.rows) << c.needle;
  }
}

TEST(TerminalSearch, AlternateScreenKeepsItsOwnResults) {
  Term t(20, 5);
  t.line("hit primary");
  t.line("hit again");
  Search s(t.handle);
  ASSERT_EQ(s.needle("hit"), 0);
  ASSERT_GE(s.run(), 0);
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);

  using Kind = vt::Terminal::ScreenModeKind;
  ASSERT_TRUE(t.term().switch_screen_mode(Kind::mode_1049, true).has_value());
  t.line("hit alt");
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 1u);
  uint64_t idx = 0;
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
  EXPECT_EQ(row_text(s.matches().at(0).start), "hit alt");

  ASSERT_TRUE(t.term().switch_screen_mode(Kind::mode_1049, false).has_value());
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 2u);
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 0u);
}

TEST(TerminalSearch, DestroyedAlternateScreenLosesItsSearch) {
  Term t(20, 5);
  t.line("hit primary");
  using Kind = vt::Terminal::ScreenModeKind;
  using vt::search::terminal::ScreenKey;
  ASSERT_TRUE(t.term().switch_screen_mode(Kind::mode_1049, true).has_value());
  t.line("hit old alt");
  auto search = TerminalSearch::init(vorlen::lib::allocator::c_allocator(), "hit");
  ASSERT_TRUE(search.has_value());
  search->feed(t.term(), true);
  ASSERT_TRUE(search->screen_search(ScreenKey::alternate).has_value());
  ASSERT_TRUE(search->screen_search(ScreenKey::primary).has_value());

  // A full reset destroys the alternate screen: its search goes without
  // touching the freed page list.
  t.term().full_reset();
  search->feed(t.term(), true);
  EXPECT_FALSE(search->screen_search(ScreenKey::alternate).has_value());
  EXPECT_EQ(search->current_key(), ScreenKey::primary);

  // A later alternate screen, possibly at the same address, gets a new one.
  ASSERT_TRUE(t.term().switch_screen_mode(Kind::mode_1049, true).has_value());
  t.line("hit new alt");
  search->feed(t.term(), true);
  const auto* alt = search->current();
  ASSERT_NE(alt, nullptr);
  ASSERT_EQ(alt->match_count(), 1u);
  EXPECT_EQ(row_text({24, alt->match(0).chunks.nodes[0], 0, alt->match(0).chunks.starts[0]}),
            "hit new alt");
  search->deinit(&t.term());
}

TEST_F(Scrolled, ResizeRecomputesTheMatchesAndDropsTheSelection) {
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);
  ASSERT_EQ(vorlen_terminal_resize(t.handle, 10, 4, 0, 0), 0);
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 2u);
  uint64_t idx = 0;
  EXPECT_EQ(s.selected(idx), VORLEN_NO_VALUE);
  for (const auto& m : s.matches())
    EXPECT_EQ(static_cast<vt::page_list::Node*>(m.start.node)->cols(), 10);
}

TEST(TerminalSearch, OutlivesItsTerminal) {
  auto* t = new Term(20, 5);
  t->line("hit one");
  t->lines(30, "x");
  t->line("hit two");
  Search s(t->handle);
  Search idle(t->handle);  // never given a needle
  ASSERT_EQ(s.needle("hit"), 0);
  ASSERT_GE(s.run(), 0);
  ASSERT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_PREVIOUS, nullptr), 0);
  delete t;  // frees the terminal

  uint32_t st = 0;
  EXPECT_EQ(vorlen_search_feed(s.handle), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_tick(s.handle, &st), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_tick(idle.handle, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(s.needle("other"), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_NEEDLE, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_SELECT_PREVIOUS, nullptr),
            VORLEN_INVALID_VALUE);
  const uint32_t on = 1;
  EXPECT_EQ(vorlen_search_set(s.handle, VORLEN_SEARCH_OPT_NO_SCROLL, &on), 0);
  // The getters report what the search holds.
  EXPECT_EQ(s.count(), 2u);
  uint64_t idx = 0;
  ASSERT_EQ(s.selected(idx), 0);
  EXPECT_EQ(idx, 1u);
  ASSERT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_STATUS, &st), 0);
  EXPECT_EQ(st, VORLEN_SEARCH_STATUS_DONE);
  // The freeing of both searches is checked by the sanitizers.
}

// Counts the host allocator's calls; can refuse allocations.
using vorlen::test::CountingAllocator;

TEST(TerminalSearch, AllocatesThroughTheHostAllocatorKeptByValue) {
  Term t(20, 5);
  t.line("hit one");
  t.lines(10, "x");
  CountingAllocator counter;
  VorlenSearch s = nullptr;
  {
    VorlenAllocator a = counter.record();
    ASSERT_EQ(vorlen_search_new(&a, &s, t.handle), 0);
    a = {nullptr, nullptr};  // the record need not outlive the call
  }
  ASSERT_EQ(set_needle(s, "hit"), 0);
  ASSERT_GE(run_search(s), 0);
  ASSERT_EQ(vorlen_search_set(s, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr), 0);

  // A needle that cannot be allocated leaves the old search as it was.
  counter.fail = true;
  EXPECT_EQ(set_needle(s, "other"), VORLEN_OUT_OF_MEMORY);
  counter.fail = false;
  VorlenString n{};
  ASSERT_EQ(vorlen_search_get(s, VORLEN_SEARCH_DATA_NEEDLE, &n), 0);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(n.ptr), n.len), "hit");
  uint64_t idx = 9;
  ASSERT_EQ(vorlen_search_get(s, VORLEN_SEARCH_DATA_SELECTED_INDEX, &idx), 0);
  EXPECT_EQ(idx, 0u);

  vorlen_search_free(s);
  EXPECT_GT(counter.allocs, 1);
  EXPECT_EQ(counter.allocs, counter.frees);

  counter.fail = true;
  const VorlenAllocator a = counter.record();
  s = reinterpret_cast<VorlenSearch>(&counter);
  EXPECT_EQ(vorlen_search_new(&a, &s, t.handle), VORLEN_OUT_OF_MEMORY);
  EXPECT_EQ(s, nullptr);
}

TEST(TerminalSearch, FailuresInsideAFeedAreLoggedAndTheNextFeedTriesAgain) {
  Term t(20, 5);
  t.line("hit one");
  CountingAllocator counter;
  const VorlenAllocator a = counter.record();
  VorlenSearch s = nullptr;
  ASSERT_EQ(vorlen_search_new(&a, &s, t.handle), 0);
  ASSERT_EQ(set_needle(s, "hit"), 0);

  vorlen::test::LogCapture log;
  counter.fail = true;
  EXPECT_EQ(vorlen_search_feed(s), 0);
  uint32_t st = 9;
  EXPECT_EQ(vorlen_search_tick(s, &st), 0);
  EXPECT_EQ(st, VORLEN_SEARCH_STATUS_NEEDS_FEED);
  const std::vector<vorlen::test::LogLine> want{
      {1, "search_terminal",
       "error initializing screen search for key=primary err=error.OutOfMemory"},
      {1, "search_terminal", "error updating viewport search err=error.OutOfMemory"},
  };
  EXPECT_EQ(log.lines, want);

  counter.fail = false;
  ASSERT_GE(run_search(s), 0);
  uint64_t n = 0;
  ASSERT_EQ(vorlen_search_get(s, VORLEN_SEARCH_DATA_MATCH_COUNT, &n), 0);
  EXPECT_EQ(n, 1u);
  VorlenSelection one{};
  VorlenSearchMatches m{&one, 1, 0};
  ASSERT_EQ(vorlen_search_get(s, VORLEN_SEARCH_DATA_VIEWPORT_MATCHES, &m), 0);
  EXPECT_EQ(m.count, 1u);
  vorlen_search_free(s);
}

TEST(TerminalSearch, NewOutputOnTheShownPageRefreshesTheViewportMatches) {
  Term t(20, 5);
  t.line("hit 1");
  Search s(t.handle);
  ASSERT_EQ(s.needle("hit"), 0);
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.matches(VORLEN_SEARCH_DATA_VIEWPORT_MATCHES).size(), 1u);
  t.line("hit 2");
  ASSERT_GE(s.run(), 0);
  const auto shown = s.matches(VORLEN_SEARCH_DATA_VIEWPORT_MATCHES);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(row_text(shown[1].start), "hit 2");
  EXPECT_EQ(s.count(), 2u);
}

TEST(TerminalSearch, BadInput) {
  Term t(20, 5);
  t.line("ab ab ab");
  Search s(t.handle);

  VorlenSearch out = reinterpret_cast<VorlenSearch>(&t);
  EXPECT_EQ(vorlen_search_new(nullptr, &out, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vorlen_search_new(nullptr, nullptr, t.handle), VORLEN_INVALID_VALUE);
  vorlen_search_free(nullptr);

  const VorlenString null_bytes{nullptr, 3};
  const VorlenString empty{nullptr, 0};
  const uint32_t two = 2;
  uint64_t u64 = 0;
  struct SetCase {
    const char* what;
    VorlenSearch search;
    uint32_t option;
    const void* value;
    int32_t want;
  };
  const SetCase sets[] = {
      {"null search", nullptr, VORLEN_SEARCH_OPT_NO_SCROLL, nullptr, VORLEN_INVALID_VALUE},
      {"null needle bytes with a length", s.handle, VORLEN_SEARCH_OPT_NEEDLE, &null_bytes,
       VORLEN_INVALID_VALUE},
      {"empty needle clears", s.handle, VORLEN_SEARCH_OPT_NEEDLE, &empty, VORLEN_SUCCESS},
      {"select without needle", s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, nullptr,
       VORLEN_NO_VALUE},
      {"select with a value", s.handle, VORLEN_SEARCH_OPT_SELECT_NEXT, &two,
       VORLEN_INVALID_VALUE},
      {"no scroll 2", s.handle, VORLEN_SEARCH_OPT_NO_SCROLL, &two, VORLEN_INVALID_VALUE},
      {"unknown option", s.handle, 4, nullptr, VORLEN_INVALID_VALUE},
  };
  for (const SetCase& c : sets)
    EXPECT_EQ(vorlen_search_set(c.search, c.option, c.value), c.want) << c.what;

  EXPECT_EQ(vorlen_search_get(nullptr, VORLEN_SEARCH_DATA_STATUS, &u64), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_STATUS, nullptr),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_get(s.handle, 8, &u64), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_feed(nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_search_tick(nullptr, nullptr), VORLEN_INVALID_VALUE);

  // Without a needle: no matches, no viewport matches.
  VorlenSearchMatches m{nullptr, 0, 7};
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_MATCHES, &m), 0);
  EXPECT_EQ(m.count, 0u);
  m.count = 7;
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_VIEWPORT_MATCHES, &m), 0);
  EXPECT_EQ(m.count, 0u);

  // Three matches of "ab": an array of two is too small.
  ASSERT_EQ(s.needle("ab"), 0);
  ASSERT_GE(s.run(), 0);
  VorlenSelection arr[3]{};
  for (uint32_t option : {VORLEN_SEARCH_DATA_MATCHES, VORLEN_SEARCH_DATA_VIEWPORT_MATCHES}) {
    m = {arr, 2, 0};
    EXPECT_EQ(vorlen_search_get(s.handle, option, &m), VORLEN_OUT_OF_SPACE);
    EXPECT_EQ(m.count, 3u);
    m = {nullptr, 3, 0};
    EXPECT_EQ(vorlen_search_get(s.handle, option, &m), VORLEN_INVALID_VALUE);
    m = {arr, 3, 0};
    ASSERT_EQ(vorlen_search_get(s.handle, option, &m), 0);
    ASSERT_EQ(m.count, 3u);
  }
  // Viewport matches run top to bottom, left to right here.
  EXPECT_EQ(arr[0].start.x, 0u);
  EXPECT_EQ(arr[1].start.x, 3u);
  EXPECT_EQ(arr[2].start.x, 6u);
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_SELECTED_INDEX, &u64),
            VORLEN_NO_VALUE);
  VorlenSelection sel{};
  EXPECT_EQ(vorlen_search_get(s.handle, VORLEN_SEARCH_DATA_SELECTED_MATCH, &sel),
            VORLEN_NO_VALUE);
}

// The alternate screen keeps no scrollback; a match in its first cell lies in
// the active area like any other.
TEST(TerminalSearch, MatchInTheFirstCellOfAScreenWithoutScrollback) {
  Term t(12, 3);
  Search s(t.handle);
  ASSERT_EQ(s.needle("a"), 0);
  const std::string out = "\x1b[?1047ha\r\nxa";
  vorlen_terminal_vt_write(t.handle, reinterpret_cast<const uint8_t*>(out.data()), out.size());
  ASSERT_GE(s.run(), 0);
  EXPECT_EQ(s.count(), 2u);
  EXPECT_EQ(s.matches(VORLEN_SEARCH_DATA_VIEWPORT_MATCHES).size(), 2u);
}

}  // namespace
