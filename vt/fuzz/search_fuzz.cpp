// Keeps one search of a small terminal across writes, resizes, viewport
// scrolls and selections, fed and ticked now and then as a host would. At
// the end, fed until done, it must hold the same matches as a search started
// on the final terminal, and the matches it keeps for the viewport must be
// matches and hold every match on a viewport row. The first two bytes choose the size, the third the
// needle; the rest is a list of operations.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "fuzz_support.hpp"
#include "vorlen.h"

namespace {

using vorlen::fuzz::fail;
using vorlen::fuzz::Input;
using vorlen::fuzz::must;

// Needles from pieces that the seeds also print: narrow, wide, a cluster.
std::string needle_for(std::uint8_t b) {
  static const char* const pieces[] = {"a", "b", "ab", "\xe4\xb8\xad", " ", "e\xcc\x81"};
  std::string n = pieces[b % 6];
  if ((b & 0x40) != 0) n += pieces[(b >> 3) % 6];
  return n;
}

struct Search {
  VorlenSearch s = nullptr;
  Search(VorlenTerminal t, const std::string& needle) {
    must(vorlen_search_new(nullptr, &s, t), "vorlen_search_new");
    const VorlenString text{reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size()};
    must(vorlen_search_set(s, VORLEN_SEARCH_OPT_NEEDLE, &text), "needle");
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() { vorlen_search_free(s); }

  std::uint32_t status() {
    std::uint32_t st = 0;
    must(vorlen_search_get(s, VORLEN_SEARCH_DATA_STATUS, &st), "status");
    return st;
  }
  // One feed, then ticks while there is text to search.
  void round() {
    must(vorlen_search_feed(s), "feed");
    for (int i = 0; i < 100000; ++i) {
      std::uint32_t st = 0;
      must(vorlen_search_tick(s, &st), "tick");
      if (st != VORLEN_SEARCH_STATUS_WORKING) return;
    }
    fail("the search keeps working");
  }
  // As a host does after output: feeds at least once, then until done.
  void finish() {
    for (int i = 0; i < 10000; ++i) {
      round();
      if (status() == VORLEN_SEARCH_STATUS_DONE) return;
    }
    fail("the search never finishes");
  }

  struct Match {
    VorlenPointCoordinate start, end;
    std::string text() const { return fmt::format("{},{}-{},{} ", start.x, start.y, end.x, end.y); }
    auto key() const { return std::tuple(start.y, start.x, end.y, end.x); }
    friend bool operator<(const Match& a, const Match& b) { return a.key() < b.key(); }
  };

  // The matches of `code` (all, or the viewport's) as screen coordinates.
  std::vector<Match> matches(VorlenTerminal t, std::uint32_t code) {
    VorlenSearchMatches m{nullptr, 0, 0};
    const std::int32_t rc = vorlen_search_get(s, code, &m);
    if (rc != VORLEN_SUCCESS && rc != VORLEN_OUT_OF_SPACE) fail("matches", fmt::format("result {}", rc));
    std::vector<VorlenSelection> all(m.count);
    m.array = all.data();
    m.capacity = all.size();
    must(vorlen_search_get(s, code, &m), "matches");
    std::vector<Match> out(m.count);
    for (std::size_t i = 0; i < m.count; ++i) {
      must(vorlen_terminal_point_from_grid_ref(t, &all[i].start, VORLEN_POINT_SCREEN, &out[i].start),
           "match start");
      must(vorlen_terminal_point_from_grid_ref(t, &all[i].end, VORLEN_POINT_SCREEN, &out[i].end), "match end");
    }
    return out;
  }
  std::string all_matches(VorlenTerminal t) {
    std::string out;
    for (const Match& m : matches(t, VORLEN_SEARCH_DATA_MATCHES)) out += m.text();
    return out;
  }

  // The viewport's matches are matches, and hold every match on a viewport
  // row.
  void check_viewport(VorlenTerminal t, const char* which) {
    const std::vector<Match> all = matches(t, VORLEN_SEARCH_DATA_MATCHES);
    const std::vector<Match> shown = matches(t, VORLEN_SEARCH_DATA_VIEWPORT_MATCHES);
    VorlenPoint top{};
    top.tag = VORLEN_POINT_VIEWPORT;
    VorlenGridRef ref{};
    ref.size = sizeof ref;
    must(vorlen_terminal_grid_ref(t, &ref, top), "viewport top");
    VorlenPointCoordinate at{};
    must(vorlen_terminal_point_from_grid_ref(t, &ref, VORLEN_POINT_SCREEN, &at), "viewport top point");
    const std::uint32_t first = at.y, last = at.y + t->terminal.screen().pages.rows - 1;
    std::string list;
    for (const Match& m : shown) list += m.text();
    const std::set<Match> all_set(all.begin(), all.end());
    const std::set<Match> shown_set(shown.begin(), shown.end());
    for (const Match& m : shown)
      if (!all_set.contains(m))
        fail(fmt::format("{}: a viewport match is no match", which).c_str(),
             m.text() + "\nviewport: " + list + "\nall: " + all_matches(t));
    for (const Match& m : all)
      if (m.start.y <= last && m.end.y >= first && !shown_set.contains(m))
        fail(fmt::format("{}: a match on viewport rows {}-{} is not among the viewport's", which, first, last).c_str(),
             m.text() + "\nviewport: " + list + "\nall: " + all_matches(t));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  VorlenTerminal t = vorlen::fuzz::new_terminal(data[0], data[1], 40);
  const std::string needle = needle_for(data[2]);
  Input in{data + 3, size - 3};
  {
    Search kept(t, needle);
    while (!in.done()) {
      switch (in.byte() % 8) {
        case 0:
        case 1:
        case 2:
        case 3: vorlen::fuzz::write_op(t, in); break;
        case 4: kept.round(); break;
        case 5: vorlen::fuzz::resize_op(t, in); break;
        case 6: vorlen::fuzz::scroll_op(t, in); break;
        case 7: {
          const std::int32_t rc = vorlen_search_set(
              kept.s, in.byte() % 2 ? VORLEN_SEARCH_OPT_SELECT_NEXT : VORLEN_SEARCH_OPT_SELECT_PREVIOUS, nullptr);
          if (rc != VORLEN_SUCCESS && rc != VORLEN_NO_VALUE) fail("select", fmt::format("result {}", rc));
          break;
        }
      }
      vorlen::fuzz::check_screens(t->terminal);
    }
    kept.finish();
    Search fresh(t, needle);
    fresh.finish();
    const std::string want = fresh.all_matches(t);
    const std::string got = kept.all_matches(t);
    if (got != want) fail("the kept search differs from a fresh one", "want: " + want + "\ngot:  " + got);
    kept.check_viewport(t, "kept");
    fresh.check_viewport(t, "fresh");
  }
  vorlen_terminal_free(t);
  return 0;
}
