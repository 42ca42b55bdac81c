// Screen: pen styles, hyperlinks and graphemes against page capacity.
#include <gtest/gtest.h>

#include "screen_fixture.hpp"

namespace vorlen::test {
namespace {

using terminal::PageList;
using terminal::screen::Error;

Style fg(std::uint32_t i) {
  Style st;
  st.fg_color = Color::rgb(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                           static_cast<std::uint8_t>(i >> 16));
  return st;
}

void set_pen(Screen& s, const Style& st) {
  s.cursor.style = st;
  ASSERT_TRUE(s.manual_style_update().has_value());
}

TEST(ScreenStyle, DefaultPenHoldsNoReference) {
  Screen s;
  init_screen(s, {});
  set_pen(s, fg(1));
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  const auto id = s.cursor.style_id;
  EXPECT_EQ(p.styles.ref_count(p.base(), id), 1);
  set_pen(s, Style{});
  EXPECT_EQ(s.cursor.style_id, 0);
  EXPECT_EQ(p.styles.living, 0u);
}

TEST(ScreenStyle, FullStyleSetGrowsAndKeepsTheCursor) {
  Screen s;
  init_screen(s, {.cols = 80, .rows = 24});
  s.cursor_absolute(0, 3);
  const std::uint16_t before = s.pages.pages.first->data.capacity.styles;
  for (std::uint32_t i = 1; i <= 300; ++i) {
    set_pen(s, fg(i));
    print(s, 'x');
    if (s.cursor.pending_wrap) newline(s);
  }
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  EXPECT_GT(p.capacity.styles, before);
  EXPECT_EQ(s.pages.node_count(), 1u);
  EXPECT_EQ(cursor_text(s), "@60,6");
  ASSERT_NE(s.cursor.style_id, 0);
  EXPECT_TRUE(p.styles.get(p.base(), s.cursor.style_id).eql(fg(300)));
  EXPECT_EQ(p.styles.living, 300u);
  expect_consistent(s);
}

TEST(ScreenStyle, PageReplacedWithoutRoomFallsBackToDefaultPen) {
  Screen s;
  init_screen(s, {});
  LogRecorder log;
  set_pen(s, fg(7));
  // The replacement page cannot take the pen: a page with no style storage.
  Node* n = s.cursor.page_pin->node;
  terminal::page::Page& p = n->data;
  p.styles.release(p.base(), s.cursor.style_id);
  terminal::page::Capacity cap = p.capacity;
  cap.styles = 0;
  auto fresh = s.pages.create_page(cap);
  ASSERT_TRUE(fresh.has_value());
  (*fresh)->data.size = p.size;
  s.pages.insert_after(n, *fresh);
  s.pages.for_pins_on(n, [&](Pin& t) { t.node = *fresh; });
  s.pages.unlink(n);
  s.pages.destroy_node_ext(n, &s.pages.page_size);
  s.cursor_page_replaced();
  EXPECT_EQ(s.cursor.style_id, 0);
  EXPECT_TRUE(s.cursor.style.is_default());
  EXPECT_TRUE(log.has(
      "(Screen.cursorPageReplaced) Failed to add cursor style back to page, err=error.OutOfMemory"));
  expect_consistent(s);
}

// A page whose style set is at its largest and full of living styles.
struct MaxStyles : ::testing::Test {
  static constexpr std::uint16_t kCols = 200;
  static constexpr std::uint16_t kRows = 100;
  Screen s;
  std::vector<terminal::style::Id> held;

  void SetUp() override {
    init_screen(s, {.cols = kCols, .rows = kRows});
    ASSERT_EQ(s.pages.node_count(), 1u);
    for (std::uint16_t y = 0; y < kRows; ++y) {
      s.cursor_absolute(0, y);
      print(s, "row" + std::to_string(y));
    }
    for (;;) {
      auto g = s.increase_capacity(s.cursor.page_pin->node, terminal::page_list::Adjustment::styles);
      if (!g) {
        ASSERT_EQ(g.error(), Error::OutOfSpace);
        break;
      }
    }
    terminal::page::Page& p = s.cursor.page_pin->node->data;
    ASSERT_EQ(p.capacity.styles, 65535);
  }
  // Adds distinct styles without cells until the set is full.
  void fill_held(terminal::page::Page& p) {
    for (std::uint32_t i = 1;; ++i) {
      auto id = p.styles.add(p.base(), p.style_ctx(), fg(1000000 + i));
      if (!id) {
        ASSERT_EQ(id.error(), terminal::ref_counted_set::Error::OutOfMemory);
        break;
      }
      held.push_back(*id);
    }
  }
  void release_held(terminal::page::Page& p) {
    for (auto id : held) p.styles.release(p.base(), id);
    held.clear();
  }
};

TEST_F(MaxStyles, SplitMovesCursorRowToSmallerLowerHalf) {
  s.cursor_absolute(7, kRows - 3);
  const std::string before = dump(s.pages, point::Tag::active);
  Node* old = s.cursor.page_pin->node;
  fill_held(old->data);
  set_pen(s, fg(42));
  ASSERT_EQ(s.pages.node_count(), 2u);
  EXPECT_EQ(old->data.size.rows, kRows - 3);
  Node* fresh = s.pages.pages.last;
  EXPECT_EQ(s.cursor.page_pin->node, fresh);
  EXPECT_EQ(s.cursor.page_pin->y, 0);
  EXPECT_EQ(fresh->data.size.rows, 3);
  EXPECT_EQ(cursor_text(s), "@7," + std::to_string(kRows - 3));
  EXPECT_EQ(s.cursor.page_row, fresh->data.get_row(0));
  EXPECT_EQ(s.cursor.page_cell, fresh->data.get_cell(7, 0));
  ASSERT_NE(s.cursor.style_id, 0);
  EXPECT_TRUE(fresh->data.styles.get(fresh->data.base(), s.cursor.style_id).eql(fg(42)));
  EXPECT_EQ(dump(s.pages, point::Tag::active), before);
  release_held(old->data);
  expect_consistent(s);
}

TEST_F(MaxStyles, SplitKeepsCursorRowInSmallerUpperHalf) {
  // Rows below the cursor carry many styles, so the upper part is smaller.
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  std::uint32_t n = 0;
  for (std::uint16_t y = 10; y < kRows; ++y) {
    for (std::uint16_t x = 0; x < kCols; ++x) {
      auto id = p.styles.add(p.base(), p.style_ctx(), fg(++n));
      ASSERT_TRUE(id.has_value());
      p.get_cell(x, y)->set_style_id(*id);
      p.get_row(y)->set_has_style(true);
    }
  }
  fill_held(p);
  s.cursor_absolute(3, 4);
  const std::string before = dump(s.pages, point::Tag::active);
  LogRecorder log;
  set_pen(s, fg(3000000));
  ASSERT_EQ(s.pages.node_count(), 2u);
  Node* top = s.pages.pages.first;
  EXPECT_EQ(s.cursor.page_pin->node, top);
  EXPECT_EQ(s.cursor.page_pin->y, 4);
  EXPECT_EQ(top->data.size.rows, 5);
  EXPECT_EQ(s.pages.pages.last->data.size.rows, kRows - 5);
  EXPECT_EQ(cursor_text(s), "@3,4");
  ASSERT_NE(s.cursor.style_id, 0) << "the upper page is rebuilt for the pen";
  EXPECT_FALSE(log.has("style rehash resulted in needs rehash"));
  EXPECT_EQ(dump(s.pages, point::Tag::active), before);
  expect_consistent(s);
}

TEST(ScreenStyle, SplitOfSingleRowPageIsOutOfSpace) {
  Screen one;
  init_screen(one, {.cols = 10, .rows = 1});
  auto r = one.split_for_capacity(*one.cursor.page_pin);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::OutOfSpace);
}

// --- hyperlinks

TEST(ScreenHyperlink, ImplicitIdsAdvanceExplicitIdsAreShared) {
  Screen s;
  init_screen(s, {});
  ASSERT_TRUE(s.start_hyperlink("http://a", std::nullopt).has_value());
  const auto first = s.cursor.hyperlink_id;
  print(s, 'a');
  ASSERT_TRUE(s.start_hyperlink("http://a", std::nullopt).has_value());
  const auto second = s.cursor.hyperlink_id;
  print(s, 'b');
  EXPECT_EQ(s.cursor.next_implicit_id, 2u);
  EXPECT_NE(first, second);
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  EXPECT_EQ(p.lookup_hyperlink(p.get_cell(0, 0)), first);
  EXPECT_EQ(p.lookup_hyperlink(p.get_cell(1, 0)), second);

  ASSERT_TRUE(s.start_hyperlink("http://b", "id").has_value());
  const auto e1 = s.cursor.hyperlink_id;
  ASSERT_TRUE(s.start_hyperlink("http://b", "id").has_value());
  EXPECT_EQ(s.cursor.hyperlink_id, e1);
  EXPECT_EQ(s.cursor.next_implicit_id, 2u);
  expect_consistent(s);

  s.end_hyperlink();
  EXPECT_EQ(s.cursor.hyperlink_id, 0);
  EXPECT_EQ(s.cursor.hyperlink, nullptr);
  s.end_hyperlink();
  expect_consistent(s);
}

TEST(ScreenHyperlink, FailedStartRollsBackImplicitId) {
  FailingPageAllocator pa;
  auto a = pa.allocator();
  Screen s;
  init_screen(s, {.cols = 80, .rows = 24, .page_alloc = &a});
  ASSERT_TRUE(s.start_hyperlink("http://ok", std::nullopt).has_value());
  ASSERT_EQ(s.cursor.next_implicit_id, 1u);
  // A URI larger than the page's string storage needs a bigger page.
  const std::string huge(5000, 'u');
  pa.fail = true;
  auto r = s.start_hyperlink(huge, std::nullopt);
  pa.fail = false;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Error::OutOfMemory);
  EXPECT_EQ(s.cursor.next_implicit_id, 1u);
  EXPECT_EQ(s.cursor.hyperlink, nullptr) << "the previous link has ended";
  EXPECT_EQ(s.cursor.hyperlink_id, 0);
  expect_consistent(s);

  // With memory the same start grows the string storage and succeeds.
  ASSERT_TRUE(s.start_hyperlink(huge, std::nullopt).has_value());
  EXPECT_EQ(s.cursor.next_implicit_id, 2u);
  EXPECT_GT(s.cursor.page_pin->node->data.capacity.string_bytes, 2048u);
  expect_consistent(s);
}

TEST(ScreenHyperlink, SetHyperlinkMovesReferences) {
  Screen s;
  init_screen(s, {});
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  ASSERT_TRUE(s.start_hyperlink("http://one", "1").has_value());
  const auto one = s.cursor.hyperlink_id;
  ASSERT_TRUE(s.cursor_set_hyperlink().has_value());
  EXPECT_EQ(p.hyperlink_set.ref_count(p.base(), one), 2);
  ASSERT_TRUE(s.cursor_set_hyperlink().has_value());
  EXPECT_EQ(p.hyperlink_set.ref_count(p.base(), one), 2);
  ASSERT_TRUE(s.start_hyperlink("http://two", "2").has_value());
  const auto two = s.cursor.hyperlink_id;
  ASSERT_TRUE(s.cursor_set_hyperlink().has_value());
  EXPECT_EQ(p.hyperlink_set.ref_count(p.base(), one), 0);
  EXPECT_EQ(p.hyperlink_set.ref_count(p.base(), two), 2);
  EXPECT_EQ(p.lookup_hyperlink(s.cursor.page_cell), two);
}

// --- graphemes

TEST(ScreenGrapheme, SetGraphemesKeepsSixtyFour) {
  Screen s;
  init_screen(s, {});
  print(s, 'e');
  std::vector<std::uint32_t> cps(70);
  for (std::uint32_t i = 0; i < 70; ++i) cps[i] = 0x300 + i;
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  terminal::page::Cell* cell = p.get_cell(0, 0);
  ASSERT_TRUE(s.set_graphemes(cell, cps).has_value());
  auto g = p.lookup_grapheme(cell);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 64u);
  EXPECT_EQ((*g)[63], 0x300u + 63);
  EXPECT_TRUE(s.cursor.page_row->has_grapheme());
}

TEST(ScreenGrapheme, AppendGrowsGraphemeStorage) {
  Screen s;
  init_screen(s, {.cols = 200, .rows = 10});
  const std::uint32_t before = s.cursor.page_pin->node->data.capacity.grapheme_bytes;
  std::uint32_t n = 0;
  for (std::uint16_t y = 0; y < 10; ++y) {
    s.cursor_absolute(0, y);
    s.cursor.pending_wrap = false;
    for (std::uint16_t x = 0; x < 200; ++x) {
      print(s, 'a');
      terminal::page::Page& p = s.cursor.page_pin->node->restore();
      terminal::page::Cell* cell = p.get_cells(s.cursor.page_row) + x;
      ASSERT_TRUE(s.append_grapheme(cell, 0x301).has_value()) << n;
      ++n;
    }
  }
  terminal::page::Page& p = s.cursor.page_pin->node->data;
  EXPECT_GT(p.capacity.grapheme_bytes, before);
  EXPECT_EQ(text_at(s.pages, point::active(0, 9)).size(), 200u * 3);
  EXPECT_EQ(text_at(s.pages, point::active(0, 0)).substr(0, 3), "a\xCC\x81");
  expect_consistent(s);
}

// --- program-like input that exhausts a page

TEST(ScreenCapacity, ThousandsOfDistinctStylesNeverAbort) {
  Screen s;
  init_screen(s, {.cols = 200, .rows = 50});
  for (std::uint32_t i = 1; i <= 30000; ++i) {
    set_pen(s, fg(i));
    print(s, 'a' + i % 26);
  }
  ASSERT_TRUE(s.cursor.style.eql(fg(30000)));
  expect_consistent(s);
  EXPECT_EQ(cursor_text(s), "@199,49 wrap");
}

TEST(ScreenCapacity, ThousandsOfDistinctLinksDegradeToPlainCells) {
  Screen s;
  init_screen(s, {.cols = 200, .rows = 50});
  std::uint32_t failed = 0;
  for (std::uint32_t i = 0; i < 4000; ++i) {
    const std::string uri = "https://example.test/" + std::to_string(i) + std::string(40, 'p');
    auto r = s.start_hyperlink(uri, std::nullopt);
    if (!r) {
      ++failed;
      EXPECT_EQ(r.error(), Error::OutOfSpace);
      EXPECT_EQ(s.cursor.hyperlink_id, 0);
    }
    print(s, 'l');
    if (i % 250 == 0) {
      expect_consistent(s);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(failed, 0u) << "one page holds at most a few thousand distinct links";
  EXPECT_LT(failed, 4000u);
  expect_consistent(s);
}

}  // namespace
}  // namespace vorlen::test
