// Screen: cursor moves, scrolling and clearing.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace vorlen::test {
namespace {

using terminal::page::ContentKind;
using terminal::page::Wide;

TEST(ScreenInit, FreshScreenState) {
  Screen s;
  init_screen(s, {.cols = 80, .rows = 24});
  EXPECT_EQ(s.cursor.x, 0);
  EXPECT_EQ(s.cursor.y, 0);
  EXPECT_EQ(s.cursor.page_pin->node, s.pages.pages.first);
  EXPECT_EQ(s.cursor.page_pin->y, 0);
  EXPECT_EQ(s.cursor.style_id, 0);
  EXPECT_EQ(s.cursor.cursor_style, terminal::screen::CursorStyle::block);
  EXPECT_EQ(s.cursor.hyperlink, nullptr);
  EXPECT_FALSE(s.no_scrollback);
  EXPECT_TRUE(s.pages.tracked_pins.contains(s.cursor.page_pin));
  expect_consistent(s);

  Screen none;
  init_screen(none, {.cols = 80, .rows = 24, .max_bytes = 0});
  EXPECT_TRUE(none.no_scrollback);
}

TEST(ScreenInit, FailedPageAllocationLeavesNothing) {
  FailingPageAllocator pa;
  pa.fail = true;
  auto a = pa.allocator();
  terminal::screen::Options opts;
  opts.page_alloc = a;
  Screen s;
  auto r = s.init(nullptr, lib::allocator::c_allocator(), opts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), terminal::screen::Error::OutOfMemory);
}

TEST(ScreenCursor, AbsoluteMarksRowsDirtyOnlyWhenMoving) {
  Screen s;
  init_screen(s, {.cols = 10, .rows = 5});
  auto clear_dirty = [&] {
    for (std::uint32_t y = 0; y < 5; ++y) s.pages.pin(point::active(0, y))->row()->set_dirty(false);
  };
  auto dirty = [&](std::uint32_t y) { return s.pages.pin(point::active(0, y))->row()->dirty(); };
  s.cursor_absolute(3, 1);
  clear_dirty();
  s.cursor_absolute(3, 1);
  for (std::uint32_t y = 0; y < 5; ++y) EXPECT_FALSE(dirty(y)) << y;
  s.cursor_absolute(7, 4);
  EXPECT_TRUE(dirty(1));
  EXPECT_TRUE(dirty(4));
  EXPECT_FALSE(dirty(2));
  EXPECT_EQ(cursor_text(s), "@7,4");
  expect_consistent(s);

  // The pin's garbage mark survives moves along the row only.
  s.cursor.page_pin->garbage = true;
  s.cursor_absolute(2, 4);
  EXPECT_TRUE(s.cursor.page_pin->garbage);
  s.cursor_absolute(2, 3);
  EXPECT_FALSE(s.cursor.page_pin->garbage);
  expect_consistent(s);
}

// A screen whose active area spans two pages.
struct TwoPageScreen : ::testing::Test {
  static constexpr std::uint16_t kCols = 1000;
  Screen s;
  std::uint16_t per_page = 0;
  void SetUp() override {
    per_page = terminal::PageList::rows_per_page(kCols);
    init_screen(s, {.cols = kCols, .rows = static_cast<std::uint16_t>(per_page + 4)});
    ASSERT_EQ(s.pages.node_count(), 2u);
  }
  terminal::page::Page& first() { return s.pages.pages.first->data; }
  terminal::page::Page& second() { return s.pages.pages.last->data; }
};

TEST_F(TwoPageScreen, CursorMovesCarryStyleReferences) {
  // A cell in the first page shares the pen's style.
  s.cursor.style = rgb_bg(1, 2, 3);
  ASSERT_TRUE(s.manual_style_update().has_value());
  const auto id1 = s.cursor.style_id;
  print(s, 'a');
  EXPECT_EQ(first().styles.ref_count(first().base(), id1), 2);

  s.cursor_down(static_cast<std::uint16_t>(per_page + 1));
  ASSERT_EQ(s.cursor.page_pin->node, s.pages.pages.last);
  EXPECT_EQ(first().styles.ref_count(first().base(), id1), 1);
  EXPECT_EQ(first().styles.living, 1u);
  ASSERT_NE(s.cursor.style_id, 0);
  EXPECT_TRUE(second().styles.get(second().base(), s.cursor.style_id).eql(rgb_bg(1, 2, 3)));
  EXPECT_EQ(second().styles.ref_count(second().base(), s.cursor.style_id), 1);
  expect_consistent(s);

  // Moving back leaves the second page without the style.
  s.cursor_absolute(5, 0);
  EXPECT_EQ(second().styles.living, 0u);
  EXPECT_EQ(s.cursor.style_id, id1);
  EXPECT_EQ(first().styles.ref_count(first().base(), id1), 2);
  expect_consistent(s);
}

TEST_F(TwoPageScreen, CursorMovesCarryLinks) {
  ASSERT_TRUE(s.start_hyperlink("http://implicit", std::nullopt).has_value());
  EXPECT_EQ(s.cursor.next_implicit_id, 1u);
  const auto id = s.cursor.hyperlink_id;
  print(s, 'x');
  EXPECT_EQ(first().hyperlink_set.ref_count(first().base(), id), 2);

  s.cursor_down(static_cast<std::uint16_t>(per_page + 1));
  EXPECT_EQ(first().hyperlink_set.ref_count(first().base(), id), 1);
  ASSERT_NE(s.cursor.hyperlink_id, 0);
  const auto& e = second().hyperlink_set.get(second().base(), s.cursor.hyperlink_id);
  EXPECT_EQ(e.kind(), terminal::hyperlink::IdKind::implicit);
  EXPECT_EQ(e.implicit_id(), 1u) << "an implicit link gets a new number on another page";
  EXPECT_EQ(e.uri_text(second()), "http://implicit");
  EXPECT_EQ(s.cursor.next_implicit_id, 2u);
  expect_consistent(s);

  ASSERT_TRUE(s.start_hyperlink("http://explicit", "abc").has_value());
  s.cursor_absolute(0, 0);
  const auto& e2 = first().hyperlink_set.get(first().base(), s.cursor.hyperlink_id);
  EXPECT_EQ(e2.kind(), terminal::hyperlink::IdKind::explicit_);
  EXPECT_EQ(e2.id_text(first()), "abc");
  EXPECT_EQ(second().hyperlink_set.living, 0u);
  expect_consistent(s);
}

TEST_F(TwoPageScreen, CellEndOfPrevCrossesPages) {
  auto top = s.pages.pin(point::active(0, per_page));
  ASSERT_TRUE(top.has_value());
  ASSERT_EQ(top->node, s.pages.pages.last);
  ASSERT_EQ(top->y, 0);
  terminal::page::Cell* c = Screen::cursor_cell_end_of_prev(*top);
  EXPECT_EQ(c, first().get_cell(kCols - 1, per_page - 1u));
}

TEST(ScreenCursor, ResetWrapClearsBothRowsAndSpacer) {
  Screen s;
  init_screen(s, {.cols = 5, .rows = 3});
  print(s, "abcd");
  s.cursor.page_cell[0].set_wide(Wide::spacer_wrap);
  s.cursor.page_row->set_wraps(true);
  s.pages.pin(point::active(0, 1))->row()->set_continues(true);
  s.cursor.pending_wrap = true;
  s.cursor_reset_wrap();
  EXPECT_FALSE(s.cursor.pending_wrap);
  EXPECT_FALSE(s.cursor.page_row->wraps());
  EXPECT_FALSE(s.pages.pin(point::active(0, 1))->row()->continues());
  EXPECT_EQ(s.cursor.page_cell->wide(), Wide::narrow);

  s.cursor.pending_wrap = true;
  s.cursor_reset_wrap();
  EXPECT_FALSE(s.cursor.pending_wrap);
}

TEST(ScreenCursor, ReloadAfterHistoryEraseLandsAtTopLeft) {
  Screen s;
  init_screen(s, {.cols = 10, .rows = 3});
  print(s, "a");
  for (int i = 0; i < 4; ++i) newline(s);
  // The list changed under the cursor: its row is now in history.
  *s.cursor.page_pin = *s.pages.pin(point::history(1, 0));
  s.pages.erase_history();
  s.cursor_reload();
  EXPECT_EQ(cursor_text(s), "@0,0");
  EXPECT_EQ(s.pages.point_from_pin(point::Tag::active, *s.cursor.page_pin),
            point::active(0, 0));
  expect_consistent(s);
}

// --- scrolling

struct ScrollCase {
  const char* name;
  std::optional<std::uint64_t> max_bytes;
  std::uint16_t cursor_y;
  const char* active;
  const char* history;
  std::uint64_t total_rows;
};

class ScrollAbove : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollAbove, MovesRowsAtAndAboveTheCursor) {
  const ScrollCase& c = GetParam();
  Screen s;
  init_screen(s, {.cols = 10, .rows = 5, .max_bytes = c.max_bytes});
  for (char ch : std::string_view("abcde")) {
    print(s, static_cast<unsigned char>(ch));
    if (ch != 'e') newline(s);
  }
  s.cursor_absolute(1, c.cursor_y);
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  EXPECT_EQ(dump_screen(s), c.active);
  EXPECT_EQ(dump_history(s), c.history);
  EXPECT_EQ(s.pages.total_rows, c.total_rows);
  expect_consistent(s);
}

INSTANTIATE_TEST_SUITE_P(
    Screen, ScrollAbove,
    ::testing::Values(
        ScrollCase{"LastRowWithHistory", {}, 4, "b\nc\nd\ne\n@1,4", "a", 6},
        ScrollCase{"LastRowNoHistory", 0, 4, "b\nc\nd\ne\n@1,4", "", 5},
        ScrollCase{"MiddleRowWithHistory", {}, 2, "b\nc\n\nd\ne\n@1,2", "a", 6},
        ScrollCase{"TopRowWithHistory", {}, 0, "\nb\nc\nd\ne\n@1,0", "a", 6}),
    [](const ::testing::TestParamInfo<ScrollCase>& c) { return std::string(c.param.name); });

TEST(ScreenScroll, SingleRowWithoutHistoryBlanksTheRow) {
  Screen s;
  init_screen(s, {.cols = 10, .rows = 1, .max_bytes = 0});
  print(s, "hello");
  s.cursor.page_row->set_wraps(true);
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  EXPECT_EQ(dump_screen(s), "@5,0");
  EXPECT_FALSE(s.cursor.page_row->wraps());
}

TEST(ScreenScroll, BackgroundPenGivesColouredBlankRow) {
  for (bool history : {true, false}) {
    Screen s;
    init_screen(s, {.cols = 4, .rows = 3, .max_bytes = history ? std::nullopt
                                                               : std::optional<std::uint64_t>(0)});
    Style pen;
    pen.bg_color = Color::palette(5);
    s.cursor.style = pen;
    ASSERT_TRUE(s.manual_style_update().has_value());
    s.cursor_absolute(0, 2);
    ASSERT_TRUE(s.cursor_scroll_above().has_value());
    for (int x = 0; x < 4; ++x) {
      const Cell& c = s.pages.pin(point::active(0, 2))->cell()[x];
      EXPECT_EQ(c.content_kind(), ContentKind::bg_palette) << x;
      EXPECT_EQ(c.palette(), 5);
      EXPECT_EQ(c.style_id(), 0);
    }
    expect_consistent(s);
  }
  // The default pen leaves zero cells.
  Screen s;
  init_screen(s, {.cols = 4, .rows = 3});
  s.cursor_absolute(0, 2);
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  for (int x = 0; x < 4; ++x) EXPECT_EQ(s.pages.pin(point::active(0, 2))->cell()[x].raw, 0u);
}

TEST_F(TwoPageScreen, ScrollAboveAcrossPagesKeepsRowsBelow) {
  // Mark the rows around the page boundary and the rows at the bottom.
  const std::uint16_t rows = s.pages.rows;
  for (std::uint16_t y : {std::uint16_t(per_page - 1), per_page, std::uint16_t(rows - 1)}) {
    s.cursor_absolute(0, y);
    print(s, std::to_string(y));
  }
  s.cursor_absolute(0, 2);
  print(s, "cur");
  s.cursor.style = rgb_bg(9, 9, 9);
  ASSERT_TRUE(s.manual_style_update().has_value());
  print(s, "S");
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  EXPECT_EQ(cursor_text(s), "@4,2");
  EXPECT_EQ(text_at(s.pages, point::active(0, 1)), "curS");
  EXPECT_EQ(text_at(s.pages, point::active(0, 2)), "");
  for (std::uint16_t y : {std::uint16_t(per_page - 1), per_page, std::uint16_t(rows - 1)})
    EXPECT_EQ(text_at(s.pages, point::active(0, y)), std::to_string(y)) << y;
  expect_consistent(s);
}

TEST(ScreenScroll, RegionUpNeverTouchesHistory) {
  struct Case {
    std::uint16_t cursor_y, n;
    const char* active;
  };
  const Case cases[] = {
      {2, 0, "a\nb\n\nd\ne\n@0,2"},
      {3, 2, "a\nc\nd\n\ne\n@0,3"},
      {4, 4, "b\nc\nd\ne\n@0,4"},
  };
  for (const Case& c : cases) {
    Screen s;
    init_screen(s, {.cols = 10, .rows = 5});
    for (char ch : std::string_view("abcde")) {
      print(s, static_cast<unsigned char>(ch));
      if (ch != 'e') newline(s);
    }
    s.cursor_absolute(0, c.cursor_y);
    s.cursor_scroll_region_up(c.n);
    EXPECT_EQ(dump_screen(s), c.active) << c.cursor_y << "," << c.n;
    EXPECT_EQ(s.pages.total_rows, 5u);
    EXPECT_EQ(dump_history(s), "");
    expect_consistent(s);
  }
}

TEST(ScreenScroll, RegionUpMovesTrackedPinsInTheRegion) {
  Screen s;
  init_screen(s, {.cols = 10, .rows = 5});
  Pin* in_region = *s.pages.track_pin(*s.pages.pin(point::active(3, 2)));
  Pin* on_row0 = *s.pages.track_pin(*s.pages.pin(point::active(3, 0)));
  Pin* below = *s.pages.track_pin(*s.pages.pin(point::active(3, 4)));
  s.cursor_absolute(0, 3);
  s.cursor_scroll_region_up(3);
  EXPECT_EQ(in_region->y, 1);
  EXPECT_EQ(on_row0->y, 0);
  EXPECT_EQ(on_row0->x, 0);
  EXPECT_EQ(below->y, 4);
  s.pages.untrack_pin(in_region);
  s.pages.untrack_pin(on_row0);
  s.pages.untrack_pin(below);
}

TEST_F(TwoPageScreen, RegionUpAcrossPages) {
  const std::uint16_t top = static_cast<std::uint16_t>(per_page - 2);
  for (std::uint16_t i = 0; i < 5; ++i) {
    s.cursor_absolute(0, static_cast<std::uint16_t>(top + i));
    print(s, std::string(1, static_cast<char>('a' + i)));
  }
  s.cursor_absolute(0, static_cast<std::uint16_t>(top + 3));
  const auto total = s.pages.total_rows;
  s.cursor_scroll_region_up(3);
  EXPECT_EQ(text_at(s.pages, point::active(0, top)), "b");
  EXPECT_EQ(text_at(s.pages, point::active(0, top + 1u)), "c");
  EXPECT_EQ(text_at(s.pages, point::active(0, top + 2u)), "d");
  EXPECT_EQ(text_at(s.pages, point::active(0, top + 3u)), "");
  EXPECT_EQ(text_at(s.pages, point::active(0, top + 4u)), "e");
  EXPECT_EQ(s.pages.total_rows, total);
  EXPECT_EQ(cursor_text(s), "@0," + std::to_string(top + 3));
  expect_consistent(s);
}

// --- clearing

TEST(ScreenClear, ErasingWithBackgroundPen) {
  Screen s;
  init_screen(s, {.cols = 6, .rows = 2});
  print(s, "abcdef");
  s.cursor.style = rgb_bg(10, 20, 30);
  ASSERT_TRUE(s.manual_style_update().has_value());
  terminal::page::Page& p = s.cursor.page_pin->node->restore();
  terminal::page::Cell* cells = p.get_cells(s.cursor.page_row);
  s.clear_cells(p, s.cursor.page_row, cells + 1, 3);
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)), "a   ef");
  for (int x = 1; x < 4; ++x) {
    EXPECT_EQ(cells[x].content_kind(), ContentKind::bg_rgb);
    EXPECT_EQ(cells[x].rgb(), 10u | (20u << 8) | (30u << 16));
    EXPECT_EQ(cells[x].style_id(), 0);
  }
  // A pen whose style failed to intern erases to plain cells.
  s.cursor.style_id = 0;
  p.styles.release(p.base(), p.styles.lookup(p.base(), p.style_ctx(), s.cursor.style).value());
  s.clear_cells(p, s.cursor.page_row, cells, 6);
  EXPECT_EQ(cells[2].raw, 0u);
}

TEST(ScreenClear, ProtectedCellsSurviveProtectedClear) {
  Screen s;
  init_screen(s, {.cols = 6, .rows = 3});
  print(s, "ab");
  s.cursor.protected_ = true;
  print(s, "PP");
  s.cursor.protected_ = false;
  s.cursor.style = rgb_bg(1, 1, 1);
  ASSERT_TRUE(s.manual_style_update().has_value());
  print(s, "cd");
  s.pages.pin(point::active(0, 0))->row()->set_wraps(true);
  newline(s);
  print(s, "xyz");

  s.clear_rows(point::active(0, 0), std::nullopt, true);
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)), "  PP");
  EXPECT_EQ(text_at(s.pages, point::active(0, 1)), "");
  EXPECT_TRUE(s.pages.pin(point::active(0, 0))->row()->wraps());
  EXPECT_TRUE(s.pages.pin(point::active(0, 0))->row()->dirty());
  expect_consistent(s);

  s.clear_rows(point::active(0, 0), point::active(0, 0), false);
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)), "");
  EXPECT_FALSE(s.pages.pin(point::active(0, 0))->row()->wraps());
  expect_consistent(s);
}

TEST(ScreenClear, PromptForRedraw) {
  auto setup = [](Screen& s) {
    init_screen(s, {.cols = 10, .rows = 5});
    print(s, "out");
    newline(s);
    s.cursor.page_row->set_prompt(terminal::page::SemanticPrompt::prompt);
    print(s, "p1");
    newline(s);
    print(s, "p2");
    newline(s);
    print(s, "$ ls");
    s.cursor.semantic_content = terminal::page::SemanticContent::input;
  };
  {
    Screen s;
    setup(s);
    s.clear_prompt_for_redraw(0);
    EXPECT_EQ(dump_screen(s), "out\n@4,3");
  }
  {
    Screen s;
    setup(s);
    s.clear_prompt_for_redraw(2);
    EXPECT_EQ(dump_screen(s), "out\np1\np2\n@4,3");
  }
  {
    Screen s;
    setup(s);
    s.clear_prompt_for_redraw(1);
    EXPECT_EQ(dump_screen(s), "out\np1\np2\n$ ls\n@4,3");
    s.cursor.semantic_content = terminal::page::SemanticContent::output;
    s.clear_prompt_for_redraw(0);
    EXPECT_EQ(dump_screen(s), "out\np1\np2\n$ ls\n@4,3");
  }
}

TEST(ScreenClear, SplitCellBoundary) {
  Screen s;
  init_screen(s, {.cols = 8, .rows = 2});
  print(s, "abcdWSgh");
  terminal::page::Cell* cells = s.pages.pin(point::active(0, 0))->cell();
  cells[4].set_wide(Wide::wide);
  cells[5].set_wide(Wide::spacer_right);
  s.cursor_absolute(0, 0);
  s.split_cell_boundary(5);
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)), "abcd  gh");
  cells[7].set_wide(Wide::spacer_wrap);
  s.cursor.page_row->set_wraps(true);
  s.split_cell_boundary(8);
  EXPECT_EQ(cells[7].raw, 0u);
}

}  // namespace
}  // namespace vorlen::test

namespace vorlen::test {
namespace {

TEST(ScreenScroll, LastRowWithoutHistoryAcrossPages) {
  constexpr std::uint16_t kCols = 1000;
  const std::uint16_t per_page = terminal::PageList::rows_per_page(kCols);
  const std::uint16_t rows = static_cast<std::uint16_t>(per_page + 4);
  Screen s;
  init_screen(s, {.cols = kCols, .rows = rows, .max_bytes = 0});
  ASSERT_EQ(s.pages.node_count(), 2u);
  for (std::uint16_t y : {std::uint16_t(0), std::uint16_t(per_page - 1), per_page,
                          std::uint16_t(rows - 1)}) {
    s.cursor_absolute(0, y);
    print(s, "r" + std::to_string(y));
  }
  Pin* boundary = *s.pages.track_pin(*s.pages.pin(point::active(1, per_page)));
  s.cursor.style = rgb_bg(3, 3, 3);
  ASSERT_TRUE(s.manual_style_update().has_value());
  s.cursor_absolute(2, static_cast<std::uint16_t>(rows - 1));
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  EXPECT_EQ(s.pages.total_rows, rows);
  EXPECT_EQ(dump_history(s), "");
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)), "");
  EXPECT_EQ(text_at(s.pages, point::active(0, per_page - 2u)), "r" + std::to_string(per_page - 1));
  EXPECT_EQ(text_at(s.pages, point::active(0, per_page - 1u)), "r" + std::to_string(per_page));
  EXPECT_EQ(text_at(s.pages, point::active(0, rows - 2u)), "r" + std::to_string(rows - 1));
  EXPECT_EQ(cursor_text(s), "@2," + std::to_string(rows - 1));
  EXPECT_EQ(s.cursor.page_cell[0].content_kind(), terminal::page::ContentKind::bg_rgb);
  // The pin on the second page's first row followed its row into the first page.
  EXPECT_EQ(boundary->node, s.pages.pages.first);
  EXPECT_EQ(boundary->y, per_page - 1);
  expect_consistent(s);
  s.pages.untrack_pin(boundary);
}

TEST(ScreenResize, SeamKeepsPenLinkAndSavedCursor) {
  Screen s;
  init_screen(s, {.cols = 10, .rows = 4});
  s.cursor.style = rgb_bg(1, 2, 3);
  ASSERT_TRUE(s.manual_style_update().has_value());
  ASSERT_TRUE(s.start_hyperlink("http://x", std::nullopt).has_value());
  print(s, "ab");
  s.saved_cursor = terminal::screen::SavedCursor{.x = 9, .y = 2, .pending_wrap = true};
  s.cursor_absolute(4, 1);

  auto st = s.resize_begin();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(s.cursor.style_id, 0);
  EXPECT_EQ(s.cursor.hyperlink_id, 0);
  // The list is unchanged here; a real resize moves rows and pins.
  s.resize_end(*st, 1);
  EXPECT_NE(s.cursor.style_id, 0);
  EXPECT_TRUE(s.cursor.style.eql(rgb_bg(1, 2, 3)));
  ASSERT_NE(s.cursor.hyperlink, nullptr);
  EXPECT_EQ(s.cursor.next_implicit_id, 2u);
  EXPECT_EQ(cursor_text(s), "@4,1");
  EXPECT_EQ(s.saved_cursor->x, 9);
  EXPECT_EQ(s.saved_cursor->y, 2);
  EXPECT_TRUE(s.saved_cursor->pending_wrap);
  EXPECT_EQ(s.pages.tracked_pins.size(), 2u);
  expect_consistent(s);

  auto st2 = s.resize_begin();
  ASSERT_TRUE(st2.has_value());
  s.resize_abort(*st2);
  EXPECT_TRUE(s.cursor.style.eql(rgb_bg(1, 2, 3)));
  EXPECT_NE(s.cursor.hyperlink_id, 0);
  EXPECT_EQ(s.pages.tracked_pins.size(), 2u);
  expect_consistent(s);
}

}  // namespace
}  // namespace vorlen::test

namespace vorlen::test {
namespace {

TEST(ScreenImages, StorageStartsEmptyAndZeroLimitEmptiesIt) {
  Screen s;
  terminal::screen::Options opts;
  opts.kitty_image_limit = 1000;
  opts.kitty_settings = {1, 2, 3, 4};
  ASSERT_TRUE(s.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
  auto& k = s.kitty_images;
  EXPECT_EQ(k.limit, 1000u);
  EXPECT_FALSE(k.dirty);
  EXPECT_FALSE(k.has_placements());
  k.set_limit(s.alloc, 5000);
  EXPECT_EQ(k.limit, 5000u);
  EXPECT_FALSE(k.dirty);
  EXPECT_EQ(k.generation, 0u);
  k.set_limit(s.alloc, 0);
  EXPECT_TRUE(k.dirty);
  EXPECT_NE(k.generation, 0u);
  const auto g = k.generation;
  k.set_limit(s.alloc, 0);
  EXPECT_GT(k.generation, g);
  EXPECT_EQ(k.settings, (std::array<std::uint64_t, 4>{1, 2, 3, 4}));

  // Scrolling at the bottom marks the storage dirty.
  k.dirty = false;
  s.cursor_absolute(0, 23);
  ASSERT_TRUE(s.cursor_scroll_above().has_value());
  EXPECT_TRUE(k.dirty);

  Pin* placed = *s.pages.track_pin(*s.cursor.page_pin);
  k.remove_placement(s.pages, 1, 1, placed);
  EXPECT_FALSE(s.pages.tracked_pins.contains(placed));
  k.clear_screen(s.alloc);
  k.remove_orphans();
}

}  // namespace
}  // namespace vorlen::test
