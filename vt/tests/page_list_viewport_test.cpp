#include <gtest/gtest.h>

#include "page_list_fixture.hpp"

namespace vorlen::test {
namespace {

using Scroll = PageList::Scroll;
using Viewport = PageList::Viewport;
using Scrollbar = PageList::Scrollbar;
using terminal::page::SemanticPrompt;

// The viewport's top row as a row number from the list's first row.
std::uint64_t viewport_row(const PageList& list) {
  return list.point_from_pin(point::Tag::screen, list.get_top_left(point::Tag::viewport))->y;
}

TEST(Viewport, WithoutScrollbackItStaysActive) {
  PageList list = make_list(80, 24, 0);
  grow_rows(list, 50);
  for (const Scroll& s : {Scroll::to_top(), Scroll::to_row(3), Scroll::delta_rows(-5),
                          Scroll::delta_prompts(-1), Scroll::to_pin(Pin{list.pages.first, 0, 0})}) {
    list.scroll(s);
    EXPECT_EQ(list.viewport, Viewport::active);
  }
  EXPECT_EQ(list.scrollbar(), (Scrollbar{24, 0, 24}));
}

TEST(Viewport, ScrollTable) {
  struct Case {
    const char* name;
    std::uint64_t history;
    std::optional<Scroll> before;
    Scroll scroll;
    Viewport want;
    std::uint64_t top_row;  // the viewport's first row
  };
  const Case cases[] = {
      {"row 0 is the top", 100, {}, Scroll::to_row(0), Viewport::top, 0},
      {"row at the history end is active", 100, {}, Scroll::to_row(100), Viewport::active, 100},
      {"row far below is active", 100, {}, Scroll::to_row(5000), Viewport::active, 100},
      {"row inside the history pins", 100, {}, Scroll::to_row(40), Viewport::pin, 40},
      {"up from active without history", 0, {}, Scroll::delta_rows(-1), Viewport::active, 0},
      {"down from active does nothing", 100, {}, Scroll::delta_rows(3), Viewport::active, 100},
      {"up from active pins", 100, {}, Scroll::delta_rows(-5), Viewport::pin, 95},
      {"up past the first row is the top", 100, {}, Scroll::delta_rows(-500), Viewport::top, 0},
      {"down from the top pins", 100, Scroll::to_top(), Scroll::delta_rows(7), Viewport::pin, 7},
      {"down from the top past the history", 3, Scroll::to_top(), Scroll::delta_rows(5),
       Viewport::active, 3},
      {"up from the top does nothing", 100, Scroll::to_top(), Scroll::delta_rows(-5),
       Viewport::top, 0},
      {"down from a pin into the active area", 100, Scroll::to_row(90), Scroll::delta_rows(10),
       Viewport::active, 100},
      {"down from a pin past the end", 100, Scroll::to_row(90), Scroll::delta_rows(10000),
       Viewport::active, 100},
      {"up from a pin", 100, Scroll::to_row(90), Scroll::delta_rows(-30), Viewport::pin, 60},
      {"up from a pin to the first row", 100, Scroll::to_row(90), Scroll::delta_rows(-90),
       Viewport::top, 0},
      {"up from a pin past the first row", 100, Scroll::to_row(90), Scroll::delta_rows(-91),
       Viewport::top, 0},
      {"row from a pin moves by the difference", 100, Scroll::to_row(90), Scroll::to_row(20),
       Viewport::pin, 20},
      {"to active", 100, Scroll::to_row(90), Scroll::to_active(), Viewport::active, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageList list = make_list(80, 24);
    grow_rows(list, c.history);
    if (c.before) list.scroll(*c.before);
    list.scroll(c.scroll);
    EXPECT_EQ(list.viewport, c.want);
    EXPECT_EQ(viewport_row(list), c.top_row);
    EXPECT_EQ(list.scrollbar(), (Scrollbar{24 + c.history, c.top_row, 24}));
  }
}

TEST(Viewport, PinnedViewportAcrossPages) {
  PageList list = make_list(80, 24);
  grow_rows(list, 2000);
  list.scroll(Scroll::to_row(1500));  // walked from the bottom
  EXPECT_EQ(viewport_row(list), 1500u);
  list.scroll(Scroll::to_active());
  list.scroll(Scroll::to_row(300));  // walked from the top
  EXPECT_EQ(viewport_row(list), 300u);
  list.scroll(Scroll::delta_rows(600));
  EXPECT_EQ(viewport_row(list), 900u);
  EXPECT_EQ(list.viewport_pin_row_offset, 900u);
  // Output does not move a pinned viewport.
  grow_rows(list, 50);
  EXPECT_EQ(viewport_row(list), 900u);
  EXPECT_EQ(list.scrollbar(), (Scrollbar{2074, 900, 24}));
}

TEST(Viewport, ScrollbarIsTheSameBeforeAndAfterItsCacheIsFilled) {
  PageList list = make_list(80, 24);
  grow_rows(list, 1000);
  list.scroll(Scroll::to_pin(Pin{list.pages.first->next, 100, 0}));
  ASSERT_EQ(list.viewport, Viewport::pin);
  ASSERT_FALSE(list.viewport_pin_row_offset.has_value());
  const Scrollbar first = list.scrollbar();
  EXPECT_EQ(first, (Scrollbar{1024, 578 + 100, 24}));
  ASSERT_TRUE(list.viewport_pin_row_offset.has_value());
  EXPECT_EQ(list.scrollbar(), first);
  // The cache follows row scrolling.
  list.scroll(Scroll::delta_rows(-8));
  EXPECT_EQ(list.scrollbar().offset, 670u);
  list.viewport_pin_row_offset.reset();
  EXPECT_EQ(list.scrollbar().offset, 670u);
}

class PromptScroll : public ::testing::Test {
 protected:
  void SetUp() override { grow_rows(list, 200); }
  void mark(std::uint32_t screen_row, SemanticPrompt m) {
    list.pin(point::screen(0, screen_row))->row()->set_prompt(m);
  }
  PageList list = make_list(80, 24);
};

TEST_F(PromptScroll, UpToThePromptAboveAndNothingWithoutOne) {
  list.scroll(Scroll::delta_prompts(-1));
  EXPECT_EQ(list.viewport, Viewport::active);  // no prompt above

  // A two-row prompt 40 rows above the active area.
  mark(160, SemanticPrompt::prompt);
  mark(161, SemanticPrompt::prompt_continuation);
  list.scroll(Scroll::delta_prompts(-1));
  EXPECT_EQ(list.viewport, Viewport::pin);
  EXPECT_EQ(viewport_row(list), 160u);
  EXPECT_EQ(list.scrollbar().offset, 160u);

  // No prompt further up: nothing changes.
  list.scroll(Scroll::delta_prompts(-1));
  EXPECT_EQ(viewport_row(list), 160u);
}

TEST_F(PromptScroll, DownSkipsTheCurrentPromptsRowsAndCountsSteps) {
  mark(10, SemanticPrompt::prompt);
  mark(11, SemanticPrompt::prompt_continuation);
  mark(12, SemanticPrompt::prompt_continuation);
  mark(50, SemanticPrompt::prompt);
  mark(90, SemanticPrompt::prompt);
  list.scroll(Scroll::to_row(10));
  list.scroll(Scroll::delta_prompts(1));
  EXPECT_EQ(viewport_row(list), 50u);
  list.scroll(Scroll::delta_prompts(-1));
  EXPECT_EQ(viewport_row(list), 10u);
  // Two steps; more steps than prompts take the last one found.
  list.scroll(Scroll::delta_prompts(2));
  EXPECT_EQ(viewport_row(list), 90u);
  list.scroll(Scroll::delta_prompts(-10));
  EXPECT_EQ(viewport_row(list), 10u);
  // A prompt inside the active area makes the viewport active.
  mark(210, SemanticPrompt::prompt);
  list.scroll(Scroll::delta_prompts(3));
  EXPECT_EQ(list.viewport, Viewport::active);
}

}  // namespace
}  // namespace vorlen::test
