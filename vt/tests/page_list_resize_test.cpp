#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/allocator.hpp"
#include "os/mach.hpp"
#include "support/page_check.hpp"
#include "support/page_list_grid.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::terminal {
namespace {

namespace grid = vorlen::test::grid;
using Lines = std::vector<std::string>;

struct PinAt {
  std::uint16_t x;
  std::uint32_t y;  // screen row
};

// The last `rows` rows of a dump: the active area.
Lines active(const PageList& list) {
  Lines all = grid::dump(list);
  return Lines(all.end() - static_cast<std::ptrdiff_t>(list.rows), all.end());
}

std::optional<PinAt> where(const PageList& list, const PageList::Pin& p) {
  auto pt = list.point_from_pin(point::Tag::screen, p);
  if (!pt) return std::nullopt;
  return PinAt{pt->x, pt->y};
}

struct Case {
  const char* name;
  std::uint16_t cols, rows;
  Lines lines;
  PageList::ResizeOptions opts;
  Lines want;          // whole list after the resize
  std::vector<PinAt> pins;       // tracked pins before
  std::vector<PinAt> pins_after;  // ...and after
  std::optional<PinAt> cursor{};  // tracked pin given as the preserved cursor
  std::optional<PinAt> cursor_after{};
};

PageList::ResizeOptions reflow_to(std::uint16_t cols, std::optional<std::uint16_t> rows = {},
                                  bool keeps_rows = false) {
  PageList::ResizeOptions o;
  o.cols = cols;
  o.rows = rows;
  o.reflow = true;
  o.resize_keeps_rows = keeps_rows;
  return o;
}

PageList::ResizeOptions plain_to(std::optional<std::uint16_t> cols,
                                 std::optional<std::uint16_t> rows, bool keeps_rows = false) {
  PageList::ResizeOptions o = reflow_to(0, rows, keeps_rows);
  o.cols = cols;
  o.reflow = false;
  return o;
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  PageList list = grid::make(c.cols, c.rows, c.lines);
  std::vector<PageList::Pin*> pins;
  for (const PinAt& p : c.pins) {
    auto at = list.pin({point::Tag::screen, p.x, p.y});
    ASSERT_TRUE(at.has_value());
    pins.push_back(*list.track_pin(*at));
  }
  PageList::ResizeOptions opts = c.opts;
  if (c.cursor) {
    auto at = list.pin({point::Tag::screen, c.cursor->x, c.cursor->y});
    ASSERT_TRUE(at.has_value());
    auto active_pt = list.point_from_pin(point::Tag::active, *at);
    ASSERT_TRUE(active_pt.has_value());
    opts.cursor = PageList::ResizeOptions::Cursor{*list.track_pin(*at), active_pt->x,
                                                  static_cast<std::uint16_t>(active_pt->y)};
  }
  ASSERT_TRUE(list.resize(opts).has_value());
  EXPECT_EQ(grid::dump(list), c.want);
  EXPECT_EQ(test::list_problems(list), "");
  for (std::size_t i = 0; i < c.pins_after.size(); ++i) {
    auto w = where(list, *pins[i]);
    ASSERT_TRUE(w.has_value()) << "pin " << i;
    EXPECT_EQ(w->x, c.pins_after[i].x) << "pin " << i;
    EXPECT_EQ(w->y, c.pins_after[i].y) << "pin " << i;
  }
  if (c.cursor_after) {
    auto w = where(list, *opts.cursor->pin);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->x, c.cursor_after->x);
    EXPECT_EQ(w->y, c.cursor_after->y);
  }
}

TEST(PageListResize, ReflowGrid) {
  const std::vector<Case> cases = {
      {"soft-wrapped lines join when widening", 4, 3, {"abcd\\", ">ef", "xy"}, reflow_to(8),
       {"abcdef", "xy", ""}},
      {"a joined line longer than the width wraps again", 4, 3, {"abcd\\", ">efgh\\", ">ij"},
       reflow_to(6), {"abcdef\\", ">ghij", ""}},
      {"a hard line end is kept", 4, 3, {"abcd", "ef", ""}, reflow_to(8), {"abcd", "ef", ""}},
      {"narrowing wraps a line", 6, 3, {"abcdef", "", ""}, reflow_to(4), {"abcd\\", ">ef", ""}},
      {"a wide character at the new edge wraps with its spacer", 6, 3, {"ab中_cd", "", ""},
       reflow_to(3), {"ab~\\", ">中_c\\", ">d"}},
      {"a spacer_wrap disappears when the line is joined", 3, 3, {"ab~\\", ">中_c", ""},
       reflow_to(6), {"ab中_c", "", ""}},
      {"narrowing to one column blanks wide characters", 4, 3, {"a中_b", "", ""}, reflow_to(1),
       {"a\\", ">\\", ">b"}},
      {"a blank row that continues adds no row", 4, 3, {"abcd\\", ">", "xy"}, reflow_to(8),
       {"abcd", "xy", ""}},
      {"blank rows between lines are kept", 4, 4, {"ab", "", "cd", ""}, reflow_to(8),
       {"ab", "", "cd", ""}},
      // Tracked pins and the preserved cursor keep their characters.
      {"pins follow their characters when widening", 6, 3, {"abcdef\\", ">gh", "z"},
       reflow_to(10), {"abcdefgh", "z", ""}, {{0, 1}, {0, 2}}, {{6, 0}, {0, 1}}, PinAt{1, 1},
       PinAt{7, 0}},
      {"pins follow their characters when narrowing", 6, 3, {"abcdef\\", ">gh", "z"},
       reflow_to(4), {"abcd\\", ">efgh", "z"}, {{5, 0}}, {{1, 1}}, PinAt{0, 2}, PinAt{0, 2}},
      {"a pin in the blank tail is pulled to the reflowed row's end", 8, 2, {"abc", ""},
       reflow_to(4), {"abc", ""}, {{7, 0}}, {{3, 0}}},
      {"the cursor keeps its column in a blank tail", 8, 2, {"abc", ""}, reflow_to(4),
       {"abc\\", ">"}, {}, {}, PinAt{6, 0}, PinAt{2, 1}},
      {"a pin on a wide character wrapping to the next row stays on the spacer", 6, 2,
       {"ab中_cd", ""}, reflow_to(3), {"ab~\\", ">中_c\\", ">d"}, {{2, 0}}, {{2, 0}}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(PageListResize, PlainGrid) {
  const std::vector<Case> cases = {
      {"narrowing cuts rows and keeps wraps", 5, 2, {"abcde\\", ">fg"}, plain_to(3, {}),
       {"abc\\", ">fg"}},
      {"narrowing onto a wide character clears it", 5, 2, {"ab中_c", ""}, plain_to(3, {}),
       {"ab", ""}},
      {"narrowing moves pins beyond the edge to the last column", 5, 2, {"abcde", "fghij"},
       plain_to(2, {}), {"ab", "fg"}, {{4, 0}, {1, 1}}, {{1, 0}, {1, 1}}},
      {"widening turns an edge spacer_wrap into a narrow cell", 3, 2, {"ab~\\", ">中_c"},
       plain_to(6, {}), {"ab\\", ">中_c"}},
      {"growing rows keeps the top without resize_keeps_rows", 2, 2, {"h1", "h2", "a", "b"},
       plain_to({}, 4), {"h1", "h2", "a", "b", "", ""}},
      {"growing rows pulls history back with resize_keeps_rows", 2, 2, {"h1", "h2", "a", "b"},
       plain_to({}, 4, true), {"h1", "h2", "a", "b"}},
      {"shrinking rows drops blank rows first", 2, 4, {"a", "b", "", ""}, plain_to({}, 2),
       {"a", "b"}},
      {"shrinking rows never trims the cursor row", 2, 4, {"a", "b", "", ""}, plain_to({}, 2),
       {"a", "b", ""}, {}, {}, PinAt{0, 2}, PinAt{0, 2}},
  };
  for (const Case& c : cases) run_case(c);
}

TEST(PageListResize, GrowingRowsKeepsBottomOnlyWithCursorOnBottomRow) {
  PageList list = grid::make(2, 2, {"h1", "h2", "a", "b"});
  auto opts = plain_to({}, 4, true);
  opts.cursor = PageList::ResizeOptions::Cursor{nullptr, 0, 0};  // cursor on the top row
  ASSERT_TRUE(list.resize(opts).has_value());
  EXPECT_EQ(active(list), (Lines{"a", "b", "", ""}));
  EXPECT_EQ(test::list_problems(list), "");
}

TEST(PageListResize, ReflowActiveAreaAnchoring) {
  // Without resize_keeps_rows, unwrapping adds blank rows at the bottom.
  {
    PageList list = grid::make(2, 3, {"h", "ab\\", ">cd", "e"});
    ASSERT_TRUE(list.resize(reflow_to(4)).has_value());
    EXPECT_EQ(active(list), (Lines{"abcd", "e", ""}));
  }
  // With it, the cursor keeps its distance from the bottom and history returns.
  {
    PageList list = grid::make(2, 3, {"h", "ab\\", ">cd", "e"});
    auto opts = reflow_to(4, {}, true);
    opts.cursor = PageList::ResizeOptions::Cursor{nullptr, 0, 2};
    ASSERT_TRUE(list.resize(opts).has_value());
    EXPECT_EQ(active(list), (Lines{"h", "abcd", "e"}));
    EXPECT_EQ(test::list_problems(list), "");
  }
}

TEST(PageListResize, ReflowKeepsStylesAndGraphemes) {
  PageList list = grid::make(4, 2, {"abcd\\", ">ef"});
  auto p = list.pin({point::Tag::screen, 1, 1});  // 'f'
  ASSERT_TRUE(p.has_value());
  page::Page& pg = p->node->data;
  style::Style bold;
  bold.flags = style::Style::kBold;
  auto id = pg.styles.add(pg.base(), pg.style_ctx(), bold);
  ASSERT_TRUE(id.has_value());
  p->cell()->set_style_id(*id);
  p->row()->set_has_style(true);
  ASSERT_TRUE(pg.append_grapheme(p->row(), p->cell(), 0x301).has_value());
  {
    auto heap = hyperlink::Hyperlink::init(lib::allocator::c_allocator(), std::string_view("x1"), 0,
                                           "https://example.test/a");
    ASSERT_TRUE(heap.has_value());
    auto entry = heap->to_page_entry(pg);
    heap->deinit(lib::allocator::c_allocator());
    ASSERT_TRUE(entry.has_value());
    auto link = pg.hyperlink_set.add(pg.base(), pg.hyperlink_ctx(), *entry);
    ASSERT_TRUE(link.has_value());
    ASSERT_TRUE(pg.set_hyperlink(p->row(), p->cell(), *link).has_value());
  }

  ASSERT_TRUE(list.resize(reflow_to(8)).has_value());
  EXPECT_EQ(grid::dump(list)[0], "abcdef");
  auto q = list.pin({point::Tag::screen, 5, 0});
  ASSERT_TRUE(q.has_value());
  page::Page& np = q->node->data;
  const style::Id nid = q->cell()->style_id();
  ASSERT_NE(nid, style::kDefaultId);
  EXPECT_EQ(np.styles.get(np.base(), nid).flags, style::Style::kBold);
  EXPECT_EQ(np.styles.ref_count(np.base(), nid), 1);
  auto g = np.lookup_grapheme(q->cell());
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 1u);
  EXPECT_EQ((*g)[0], 0x301u);
  auto link = np.lookup_hyperlink(q->cell());
  ASSERT_TRUE(link.has_value());
  const hyperlink::PageEntry& e = np.hyperlink_set.get(np.base(), *link);
  EXPECT_EQ(e.uri_text(np), "https://example.test/a");
  EXPECT_EQ(e.id_text(np), "x1");
  EXPECT_TRUE(q->row()->has_hyperlink());
}

TEST(PageListResize, ViewportOnTheActiveAreaReturnsToActive) {
  PageList list = grid::make(4, 2, {"h1", "abcd\\", ">ef", "xy"});
  list.scroll(PageList::Scroll::to_row(1));  // the row that joins the active area
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);
  ASSERT_TRUE(list.resize(reflow_to(8)).has_value());
  EXPECT_EQ(list.viewport, PageList::Viewport::active);
  EXPECT_EQ(test::list_problems(list), "");
}

TEST(PageListResize, TrimmingTheRowOfAnUnusedViewportPinKeepsThePinOnTheList) {
  PageList list = grid::make(2, 2, {"h", "", "", ""});
  list.scroll(PageList::Scroll::to_row(1));
  ASSERT_EQ(list.viewport, PageList::Viewport::pin);
  // Growing brings the pinned row into the active area; the viewport follows it.
  ASSERT_TRUE(list.resize(plain_to({}, 6, true)).has_value());
  ASSERT_EQ(list.viewport, PageList::Viewport::active);
  // Shrinking trims every blank row, the one the pin was left on among them.
  ASSERT_TRUE(list.resize(plain_to({}, 1, true)).has_value());
  EXPECT_EQ(list.total_rows, 1u);
  EXPECT_EQ(test::list_problems(list), "");
}

// Many pages: the reflow writes across page boundaries and returns every page.
TEST(PageListResize, ReflowAcrossPagesRoundTrips) {
  const std::uint16_t rows_per_page = PageList::rows_per_page(20);
  const std::size_t lines = rows_per_page * 3u + 18u;
  Lines text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string row;
    for (std::size_t x = 0; x < 20; ++x) row += static_cast<char>('a' + (i + x) % 26);
    if (i % 3 != 2) row += '\\';
    if (i % 3 != 0) row = ">" + row;
    text.push_back(row);
  }
  PageList list = grid::make(20, 10, text);
  const Lines before = grid::dump(list);
  ASSERT_TRUE(list.resize(reflow_to(33)).has_value());
  EXPECT_EQ(test::list_problems(list), "");
  ASSERT_TRUE(list.resize(reflow_to(20)).has_value());
  EXPECT_EQ(test::list_problems(list), "");
  Lines after = grid::dump(list);
  ASSERT_GE(after.size(), before.size());
  after.resize(before.size());
  EXPECT_EQ(after, before);
}

// --- allocation failures

// Counts allocations through both of a list's allocators and fails one.
struct FailingAlloc {
  struct Shared {
    std::uint64_t calls = 0;
    std::uint64_t fail_at = 0;  // 0: never
    bool persistent = false;
  };
  lib::allocator::Allocator inner;
  Shared* shared;

  static void* alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    auto* self = static_cast<FailingAlloc*>(ctx);
    const std::uint64_t n = ++self->shared->calls;
    const std::uint64_t f = self->shared->fail_at;
    if (f != 0 && (n == f || (self->shared->persistent && n > f))) return nullptr;
    return self->inner.vtable->alloc(self->inner.ctx, len, a, ra);
  }
  static bool resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t nl,
                     std::uintptr_t ra) {
    auto* self = static_cast<FailingAlloc*>(ctx);
    return self->inner.vtable->resize(self->inner.ctx, m, len, a, nl, ra);
  }
  static void* remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t nl,
                     std::uintptr_t ra) {
    auto* self = static_cast<FailingAlloc*>(ctx);
    return self->inner.vtable->remap(self->inner.ctx, m, len, a, nl, ra);
  }
  static void free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t ra) {
    auto* self = static_cast<FailingAlloc*>(ctx);
    self->inner.vtable->free(self->inner.ctx, m, len, a, ra);
  }
  static constexpr lib::allocator::VTable kVTable{alloc, resize, remap, free};

  lib::allocator::Allocator get() { return {this, &kVTable}; }
};

struct FailCase {
  const char* name;
  std::uint16_t cols, rows;
  PageList::ResizeOptions opts;
};

TEST(PageListResize, FailedResizeLeavesAConsistentList) {
  const std::vector<FailCase> cases = {
      {"reflow wider", 20, 10, reflow_to(33, 14, true)},
      {"reflow narrower", 20, 10, reflow_to(7, 6)},
      {"plain wider", 20, 10, plain_to(45, 30)},
      {"plain rows", 20, 10, plain_to({}, 4000)},
  };
  const std::size_t lines = PageList::rows_per_page(20) * 3u + 31u;
  auto build = [&](FailingAlloc& general, FailingAlloc& pages, const FailCase& c) {
    auto list = PageList::init(general.get(), c.cols, c.rows, {}, {}, pages.get());
    EXPECT_TRUE(list.has_value());
    for (std::size_t i = c.rows; i < lines; ++i) EXPECT_TRUE(list->grow().has_value());
    std::uint32_t i = 0;
    for (auto* n = list->pages.first; n != nullptr; n = n->next) {
      for (std::uint16_t y = 0; y < n->rows(); ++y, ++i) {
        page::Row* row = n->data.get_row(y);
        grid::write_row(row, n->data.get_cells(row), c.cols,
                        std::string(i % 4 == 0 ? "" : ">") + "abcdefghij中_klmnopq" +
                            (i % 4 == 3 ? "" : "\\"));
      }
    }
    return std::move(*list);
  };

  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool persistent : {false, true}) {
      SCOPED_TRACE(persistent ? "failing from N on" : "failing the Nth");
      // Count the allocations of a resize that succeeds.
      std::uint64_t count = 0;
      {
        FailingAlloc::Shared shared;
        FailingAlloc general{lib::allocator::c_allocator(), &shared};
        FailingAlloc pages{os::mach::tagged_page_allocator(), &shared};
        PageList list = build(general, pages, c);
        const std::uint64_t before = shared.calls;
        ASSERT_TRUE(list.resize(c.opts).has_value());
        count = shared.calls - before;
      }
      ASSERT_GT(count, 0u);
      std::uint64_t failed = 0;
      for (std::uint64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        FailingAlloc::Shared shared;
        FailingAlloc general{lib::allocator::c_allocator(), &shared};
        FailingAlloc pages{os::mach::tagged_page_allocator(), &shared};
        PageList list = build(general, pages, c);
        auto cursor = list.pin({point::Tag::active, 3, static_cast<std::uint32_t>(c.rows - 1)});
        ASSERT_TRUE(cursor.has_value());
        PageList::Pin* cursor_pin = *list.track_pin(*cursor);
        auto sel = list.pin({point::Tag::screen, 5, 100});
        PageList::Pin* sel_pin = *list.track_pin(*sel);
        list.scroll(PageList::Scroll::to_row(50));
        PageList::ResizeOptions opts = c.opts;
        opts.cursor = PageList::ResizeOptions::Cursor{cursor_pin, 3,
                                                      static_cast<std::uint16_t>(c.rows - 1)};
        const std::uint16_t old_cols = list.cols;
        shared.fail_at = shared.calls + n;
        shared.persistent = persistent;
        auto r = list.resize(opts);
        shared.fail_at = 0;
        failed += r ? 0 : 1;
        const std::string bad = test::list_problems(list);
        EXPECT_EQ(bad, "") << (r ? "succeeded" : "failed");
        if (!r) {
          EXPECT_TRUE(list.cols == old_cols || list.cols == *c.opts.cols);
        }
        (void)sel_pin;
        // The list stays usable.
        ASSERT_TRUE(list.resize(plain_to(old_cols, c.rows)).has_value());
        EXPECT_EQ(test::list_problems(list), "");
      }
      EXPECT_GT(failed, 0u);
    }
  }
}

}  // namespace
}  // namespace vorlen::terminal

namespace vorlen::terminal {
namespace {

namespace grid = vorlen::test::grid;

// Logical lines: rows joined across soft wraps, spacers skipped, trailing
// blanks and trailing empty lines dropped.
std::vector<std::u32string> logical_lines(const PageList& list) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (const auto* n = list.pages.first; n != nullptr; n = n->next) {
    for (std::uint16_t y = 0; y < n->rows(); ++y) {
      const page::Row* row = n->data.get_row(y);
      const page::Cell* cells = n->data.get_cells(row);
      for (std::size_t x = 0; x < n->cols(); ++x) {
        const page::Wide w = cells[x].wide();
        if (w == page::Wide::spacer_right || w == page::Wide::spacer_wrap) continue;
        cur += cells[x].has_text() ? static_cast<char32_t>(cells[x].codepoint()) : U' ';
      }
      if (row->wraps()) continue;
      while (!cur.empty() && cur.back() == U' ') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Rows in the grid notation for text printed at `cols` columns.
std::vector<std::string> layout(const std::vector<std::string>& words, std::uint16_t cols) {
  std::vector<std::string> rows;
  for (const std::string& line : words) {
    std::string cur;
    std::uint16_t x = 0;
    for (std::uint32_t cp : grid::decode_utf8(line)) {
      const std::uint16_t w = cp >= 0x1100 ? 2 : 1;
      if (x + w > cols) {
        if (w == 2 && x + 1 == cols) cur += '~';
        rows.push_back(cur + "\\");
        cur = ">";
        x = 0;
      }
      if (w == 2) {
        test::append_utf8(cur, cp);
        cur += '_';
      } else {
        cur += static_cast<char>(cp);
      }
      x = static_cast<std::uint16_t>(x + w);
    }
    rows.push_back(cur);
  }
  return rows;
}

TEST(PageListResize, RandomReflowsKeepEveryLogicalLine) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&](std::uint64_t bound) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % bound;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto cols = static_cast<std::uint16_t>(2 + next(20));
    const auto rows = static_cast<std::uint16_t>(1 + next(8));
    std::vector<std::string> words;
    for (std::uint64_t i = 0, n = 5 + next(30); i < n; ++i) {
      std::string line;
      for (std::uint64_t k = 0, len = next(3 * cols); k < len; ++k) {
        const std::uint64_t r = next(10);
        if (r == 0) {
          line += "中";
        } else if (r == 1) {
          line += '.';
        } else {
          line += static_cast<char>('a' + next(26));
        }
      }
      words.push_back(line);
    }
    PageList list = grid::make(cols, rows, layout(words, cols));
    const auto want = logical_lines(list);
    auto p1 = list.pin({point::Tag::screen, 0, 0});
    ASSERT_TRUE(p1.has_value());
    ASSERT_TRUE(list.track_pin(*p1).has_value());
    for (int step = 0; step < 6; ++step) {
      PageList::ResizeOptions o;
      o.cols = static_cast<std::uint16_t>(2 + next(30));
      o.rows = static_cast<std::uint16_t>(1 + next(10));
      o.reflow = true;
      o.resize_keeps_rows = next(2) == 0;
      o.cursor = PageList::ResizeOptions::Cursor{nullptr, 0,
                                                 static_cast<std::uint16_t>(next(list.rows))};
      SCOPED_TRACE("to " + std::to_string(*o.cols) + "x" + std::to_string(*o.rows));
      ASSERT_TRUE(list.resize(o).has_value());
      ASSERT_EQ(test::list_problems(list), "");
      ASSERT_EQ(logical_lines(list), want);
    }
  }
}

}  // namespace
}  // namespace vorlen::terminal
