#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "page_list_fixture.hpp"
#include "support/page_list_cells.hpp"
#include "terminal/selection.hpp"

namespace vorlen::terminal {
namespace {

using page::SemanticPrompt;
using page_list::Node;
using page_list::Pin;
using test::describe;
using test::make_list;
using test::RowSpec;
using test::write_row;
namespace sc = selection_codepoints;

Pin pin_at(const PageList& list, std::uint16_t x, std::uint32_t y) {
  auto p = list.pin(point::screen(x, y));
  EXPECT_TRUE(p.has_value()) << x << "," << y;
  return p.value_or(Pin{});
}

std::string where(std::uint16_t x, std::uint32_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

// --- word

struct ClickCase {
  std::uint16_t x;
  std::uint32_t y;
  std::string want;
};

TEST(SelectionWord, DefaultBoundaries) {
  PageList list = make_list(20, 3);
  ASSERT_TRUE(write_row(list, 0, {"foo.bar(baz)"}));
  ASSERT_TRUE(write_row(list, 1, {"ab, (cd"}));
  const std::vector<ClickCase> cases = {
      {0, 0, "0,0-6,0"},    // a full stop is not a boundary
      {3, 0, "0,0-6,0"},   {6, 0, "0,0-6,0"},
      {7, 0, "7,0-7,0"},    // the parenthesis alone
      {9, 0, "8,0-10,0"},  {11, 0, "11,0-11,0"},
      {15, 0, "none"},      // empty cell
      {2, 1, "2,1-4,1"},    // a run of boundary characters is one unit
      {0, 1, "0,1-1,1"},   {6, 1, "5,1-6,1"},
  };
  for (const ClickCase& c : cases) {
    auto sel = selection::select_word(list, pin_at(list, c.x, c.y), sc::default_word_boundaries);
    EXPECT_EQ(describe(list, sel), c.want) << "click at " << where(c.x, c.y);
  }
  auto sel = selection::select_word(list, pin_at(list, 1, 0), sc::default_word_boundaries);
  ASSERT_TRUE(sel);
  EXPECT_EQ(test::selected_text(list, *sel), "foo.bar");

  // Without boundaries every cell with text belongs to the word.
  sel = selection::select_word(list, pin_at(list, 1, 0), {});
  EXPECT_EQ(describe(list, sel), "0,0-11,0");
}

TEST(SelectionWord, CrossesSoftWrapsButNotHardLineEnds) {
  PageList list = make_list(10, 4);
  ASSERT_TRUE(write_row(list, 0, {"xx abcdefg", true}));
  ASSERT_TRUE(write_row(list, 1, {"hij yy"}));
  ASSERT_TRUE(write_row(list, 2, {"xx abcdefg"}));
  ASSERT_TRUE(write_row(list, 3, {"hij yy"}));
  const std::vector<ClickCase> cases = {
      {4, 0, "3,0-2,1"}, {1, 1, "3,0-2,1"}, {9, 0, "3,0-2,1"},
      {4, 2, "3,2-9,2"}, {0, 3, "0,3-2,3"},
  };
  for (const ClickCase& c : cases) {
    auto sel = selection::select_word(list, pin_at(list, c.x, c.y), sc::default_word_boundaries);
    EXPECT_EQ(describe(list, sel), c.want) << "click at " << where(c.x, c.y);
  }
}

TEST(SelectionWord, CrossesASoftWrapBetweenPages) {
  PageList list = make_list(10, 4);
  test::grow_to_pages(list, 2);
  const std::uint32_t last = list.pages.first->rows() - 1;
  ASSERT_NE(pin_at(list, 0, last + 1).node, list.pages.first);
  ASSERT_TRUE(write_row(list, last, {"xx abcdefg", true}));
  ASSERT_TRUE(write_row(list, last + 1, {"hij yy"}));
  const std::string want = where(3, last) + "-" + where(2, last + 1);
  for (auto [x, y] : {std::pair{5u, last}, std::pair{0u, last + 1}}) {
    auto sel = selection::select_word(list, pin_at(list, static_cast<std::uint16_t>(x), y),
                                      sc::default_word_boundaries);
    EXPECT_EQ(describe(list, sel), want) << "click at " << where(x, y);
  }
}

TEST(SelectionWord, WideCharactersAndWrapPlaceholders) {
  PageList list = make_list(10, 5);
  ASSERT_TRUE(write_row(list, 0, {"ab  cd"}));
  ASSERT_TRUE(test::write_wide(list, point::screen(2, 0), 0x4E2D));
  // A wide character that did not fit row 1 begins row 2.
  ASSERT_TRUE(write_row(list, 1, {"abcdefghi"}));
  ASSERT_TRUE(test::write_spacer_wrap(list, point::screen(9, 1)));
  ASSERT_TRUE(write_row(list, 2, {"  xy"}));
  ASSERT_TRUE(test::write_wide(list, point::screen(0, 2), 0x4E2D));
  // A placeholder before a row that does not begin with a wide character.
  ASSERT_TRUE(write_row(list, 3, {"abcdefghi"}));
  ASSERT_TRUE(test::write_spacer_wrap(list, point::screen(9, 3)));
  ASSERT_TRUE(write_row(list, 4, {"z"}));

  const std::vector<ClickCase> cases = {
      {2, 0, "0,0-5,0"}, {3, 0, "0,0-5,0"},  // right half behaves as the left
      {9, 1, "0,1-3,2"}, {1, 2, "0,1-3,2"},
      {9, 3, "none"},
  };
  for (const ClickCase& c : cases) {
    auto sel = selection::select_word(list, pin_at(list, c.x, c.y), sc::default_word_boundaries);
    EXPECT_EQ(describe(list, sel), c.want) << "click at " << where(c.x, c.y);
  }
  EXPECT_EQ(selection::select_word_codepoint(list, pin_at(list, 3, 0)), 0x4E2Du);
  EXPECT_EQ(selection::select_word_codepoint(list, pin_at(list, 9, 1)), 0x4E2Du);
  EXPECT_EQ(selection::select_word_codepoint(list, pin_at(list, 9, 3)), std::nullopt);
  EXPECT_EQ(selection::select_word_codepoint(list, pin_at(list, 8, 4)), std::nullopt);
}

TEST(SelectionWord, BetweenTakesTheFirstWordOnTheWay) {
  PageList list = make_list(12, 2);
  ASSERT_TRUE(write_row(list, 0, {"foo     bar"}));
  auto b = sc::default_word_boundaries;
  // A walk over blank cells finds nothing.
  EXPECT_EQ(describe(list, selection::select_word_between(list, pin_at(list, 0, 1),
                                                          pin_at(list, 5, 1), b)),
            "none");
  EXPECT_EQ(describe(list, selection::select_word_between(list, pin_at(list, 11, 0),
                                                          pin_at(list, 4, 0), b)),
            "8,0-10,0");
  EXPECT_EQ(describe(list, selection::select_word_between(list, pin_at(list, 11, 0),
                                                          pin_at(list, 11, 0), b)),
            "none");
  EXPECT_EQ(describe(list, selection::select_word_between(list, pin_at(list, 1, 0),
                                                          pin_at(list, 9, 0), {})),
            "0,0-10,0");
}

// --- line

TEST(SelectionLine, TrimsWhiteSpaceAndStopsAtPromptZones) {
  PageList list = make_list(12, 9);
  ASSERT_TRUE(write_row(list, 0, {"  ls -la"}));
  ASSERT_TRUE(write_row(list, 1, {"            "}));
  ASSERT_TRUE(write_row(list, 2, {"echo one two", true}));
  ASSERT_TRUE(write_row(list, 3, {" three"}));
  // A prompt, then a command that wraps onto the next row.
  ASSERT_TRUE(write_row(list, 4, {"$ echo abcde", true, "pp", 'i', SemanticPrompt::prompt}));
  ASSERT_TRUE(write_row(list, 5, {"fgh", false, "", 'i'}));
  // Input wrapped into a row whose first cell is already output.
  ASSERT_TRUE(write_row(list, 6, {"abc", true, "", 'i'}));
  ASSERT_TRUE(write_row(list, 7, {"out"}));

  const std::span<const std::uint32_t> ws = sc::default_line_whitespace;
  struct Case {
    std::uint16_t x;
    std::uint32_t y;
    bool trim;
    bool boundary;
    std::string want;
  };
  const std::vector<Case> cases = {
      {3, 0, true, false, "2,0-7,0"},    {3, 0, false, false, "0,0-11,0"},
      {3, 1, true, false, "none"},       {3, 1, false, false, "0,1-11,1"},
      {1, 3, true, false, "0,2-5,3"},    {0, 2, false, false, "0,2-11,3"},
      {3, 4, true, true, "2,4-2,5"},     {1, 5, true, true, "2,4-2,5"},
      {3, 4, true, false, "0,4-2,5"},    {0, 4, true, true, "0,4-0,4"},
      {1, 6, true, true, "0,6-2,6"},     {1, 6, false, true, "0,6-11,6"},
      {1, 7, false, true, "0,7-11,7"},   {1, 6, false, false, "0,6-11,7"},
  };
  for (const Case& c : cases) {
    selection::LineOptions opts{pin_at(list, c.x, c.y), std::nullopt, c.boundary};
    if (c.trim) opts.whitespace = ws;
    EXPECT_EQ(describe(list, selection::select_line(list, opts)), c.want)
        << "click at " << where(c.x, c.y) << " trim " << c.trim << " boundary " << c.boundary;
  }
}

TEST(SelectionLine, NoSelectionWhenTheListEndsInsideAWrappedLine) {
  PageList list = make_list(6, 2);
  ASSERT_TRUE(write_row(list, 0, {"top"}));
  ASSERT_TRUE(write_row(list, 1, {"abcdef", true}));
  EXPECT_EQ(describe(list, selection::select_line(list, {pin_at(list, 2, 1)})), "none");
  EXPECT_EQ(describe(list, selection::select_line(list, {pin_at(list, 2, 0)})), "0,0-5,0");
}

// --- output

TEST(SelectionOutput, FromPromptToPrompt) {
  PageList list = make_list(10, 9);
  ASSERT_TRUE(write_row(list, 0, {"boot"}));
  ASSERT_TRUE(write_row(list, 1, {"$ ls", false, "pp", 'i', SemanticPrompt::prompt}));
  ASSERT_TRUE(write_row(list, 2, {"a.txt"}));
  ASSERT_TRUE(write_row(list, 3, {"b.txt"}));
  ASSERT_TRUE(write_row(list, 5, {"$ pwd", false, "pp", 'i', SemanticPrompt::prompt}));
  ASSERT_TRUE(write_row(list, 6, {"/home"}));

  const std::vector<ClickCase> cases = {
      {0, 0, "0,0-3,0"},  // above the first prompt: from the top of the list
      {1, 2, "0,2-4,3"},  {7, 4, "0,2-4,3"},  // stops before the next prompt's row
      {0, 1, "none"},     {3, 1, "none"},     // prompt and input cells
      {2, 6, "0,6-4,6"},  {5, 8, "0,6-4,6"},  // after the last prompt
  };
  for (const ClickCase& c : cases)
    EXPECT_EQ(describe(list, selection::select_output(list, pin_at(list, c.x, c.y))), c.want)
        << "click at " << where(c.x, c.y);
}

TEST(SelectionOutput, WithoutPromptsOrWithOnlyAPromptOnTheFirstRow) {
  PageList list = make_list(10, 3);
  ASSERT_TRUE(write_row(list, 0, {"plain"}));
  EXPECT_EQ(describe(list, selection::select_output(list, pin_at(list, 1, 0))), "none");

  // Blank output above the first prompt has no text to select.
  PageList blank = make_list(10, 3);
  ASSERT_TRUE(write_row(blank, 2, {"$", false, "p", 'i', SemanticPrompt::prompt}));
  EXPECT_EQ(describe(blank, selection::select_output(blank, pin_at(blank, 1, 0))), "none");

  // A prompt spanning two rows: its output begins after the continuation.
  PageList multi = make_list(10, 4);
  ASSERT_TRUE(write_row(multi, 0, {"> a", false, "pp", 'i', SemanticPrompt::prompt}));
  ASSERT_TRUE(write_row(multi, 1, {"> b", false, "pp", 'i', SemanticPrompt::prompt_continuation}));
  ASSERT_TRUE(write_row(multi, 2, {"out"}));
  EXPECT_EQ(describe(multi, selection::select_output(multi, pin_at(multi, 1, 2))), "0,2-2,2");
}

// --- out of range

TEST(SelectionOutOfRange, PinsOutsideTheListGiveNothing) {
  PageList list = make_list(10, 3);
  PageList other = make_list(10, 3);
  ASSERT_TRUE(write_row(list, 0, {"word", false, "", 'o', SemanticPrompt::prompt}));
  const Pin good = pin_at(list, 1, 0);
  const std::vector<std::pair<const char*, Pin>> bad = {
      {"no node", Pin{}},
      {"column past the width", Pin{list.pages.first, 0, 10, false}},
      {"row past the used rows", Pin{list.pages.first, 3, 0, false}},
      {"node of another list", pin_at(other, 1, 0)},
  };
  for (const auto& [name, p] : bad) {
    SCOPED_TRACE(name);
    auto b = sc::default_word_boundaries;
    EXPECT_EQ(selection::select_word_codepoint(list, p), std::nullopt);
    EXPECT_FALSE(selection::select_word(list, p, b));
    EXPECT_FALSE(selection::select_word_between(list, p, good, b));
    EXPECT_FALSE(selection::select_word_between(list, good, p, b));
    EXPECT_FALSE(selection::select_line(list, {p, sc::default_line_whitespace, true}));
    EXPECT_FALSE(selection::select_output(list, p));
    const Selection sel = Selection::init(good, pin_at(list, 3, 0));
    EXPECT_FALSE(sel.contains(list, p));
    EXPECT_FALSE(sel.contained_row(list, p));
  }
  // Points outside the list resolve to no pin at all.
  EXPECT_FALSE(list.pin(point::screen(10, 0)));
  EXPECT_FALSE(list.pin(point::screen(0, 3)));
}

TEST(SelectionOutOfRange, EndsOutsideTheListCountAsTheFirstCell) {
  PageList list = make_list(10, 3);
  PageList other = make_list(10, 3);
  const Pin foreign = pin_at(other, 5, 2);
  const Selection sel = Selection::init(pin_at(list, 3, 1), foreign);
  EXPECT_EQ(selection::absolute(list, foreign).y, 0u);
  EXPECT_FALSE(selection::absolute(list, foreign).found);
  EXPECT_EQ(sel.order(list), Selection::Order::reverse);
  EXPECT_TRUE(sel.top_left(list).eql(foreign));
  EXPECT_TRUE(sel.bottom_right(list).eql(pin_at(list, 3, 1)));
  const Selection rect = Selection::init(foreign, pin_at(list, 1, 2), true);
  EXPECT_EQ(rect.order(list), Selection::Order::forward);
  EXPECT_TRUE(rect.top_left(list).eql(foreign));
  EXPECT_TRUE(Selection::init(pin_at(list, 3, 1), foreign, true).bottom_right(list).eql(
      pin_at(list, 3, 1)));
}

// --- geometry

TEST(SelectionGeometry, OrderAndCornersIncludingMirroredRectangles) {
  PageList list = make_list(10, 5);
  using O = Selection::Order;
  struct Case {
    std::uint16_t sx, sy, ex, ey;
    bool rect;
    O order;
    std::string tl, br;
  };
  const std::vector<Case> cases = {
      {1, 1, 3, 2, false, O::forward, "1,1", "3,2"},
      {3, 2, 1, 1, false, O::reverse, "1,1", "3,2"},
      {5, 1, 2, 1, false, O::reverse, "2,1", "5,1"},
      {2, 1, 2, 1, false, O::forward, "2,1", "2,1"},
      {3, 1, 1, 2, false, O::forward, "3,1", "1,2"},
      {1, 1, 3, 2, true, O::forward, "1,1", "3,2"},
      {3, 2, 1, 1, true, O::reverse, "1,1", "3,2"},
      {3, 1, 1, 2, true, O::mirrored_forward, "1,1", "3,2"},
      {1, 2, 3, 1, true, O::mirrored_reverse, "1,1", "3,2"},
      {3, 1, 1, 1, true, O::reverse, "1,1", "3,1"},
      {1, 2, 1, 1, true, O::reverse, "1,1", "1,2"},
      {1, 1, 1, 2, true, O::forward, "1,1", "1,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(where(c.sx, c.sy) + " to " + where(c.ex, c.ey) + (c.rect ? " rect" : ""));
    const Selection sel =
        Selection::init(pin_at(list, c.sx, c.sy), pin_at(list, c.ex, c.ey), c.rect);
    EXPECT_EQ(sel.order(list), c.order);
    EXPECT_EQ(describe(list, sel.top_left(list)), c.tl);
    EXPECT_EQ(describe(list, sel.bottom_right(list)), c.br);
  }
}

TEST(SelectionGeometry, OrderUsesAbsoluteRowsAcrossPages) {
  PageList list = make_list(10, 4);
  test::grow_to_pages(list, 2);
  const std::uint32_t last = list.pages.first->rows() - 1;
  // Row 0 of the second page lies below the last row of the first.
  const Pin lower = pin_at(list, 2, last + 1);
  const Pin upper = pin_at(list, 7, last);
  ASSERT_LT(lower.y, upper.y);
  EXPECT_EQ(Selection::init(lower, upper).order(list), Selection::Order::reverse);
  EXPECT_EQ(Selection::init(upper, lower).order(list), Selection::Order::forward);
  EXPECT_EQ(Selection::init(lower, upper, true).order(list), Selection::Order::mirrored_reverse);
  EXPECT_EQ(selection::absolute(list, lower).y, last + 1);
}

TEST(SelectionGeometry, Equality) {
  PageList list = make_list(10, 3);
  const Selection a = Selection::init(pin_at(list, 1, 0), pin_at(list, 4, 2));
  Pin garbage_end = pin_at(list, 4, 2);
  garbage_end.garbage = true;
  EXPECT_TRUE(a.eql(Selection::init(pin_at(list, 1, 0), garbage_end)));
  EXPECT_FALSE(a.eql(Selection::init(pin_at(list, 1, 0), pin_at(list, 5, 2))));
  EXPECT_FALSE(a.eql(Selection::init(pin_at(list, 4, 2), pin_at(list, 1, 0))));
  EXPECT_FALSE(a.eql(Selection::init(pin_at(list, 1, 0), pin_at(list, 4, 2), true)));
  auto tracked = a.track(list);
  ASSERT_TRUE(tracked);
  EXPECT_TRUE(tracked->eql(a));
  EXPECT_TRUE(a.eql(*tracked));
  tracked->untrack(list);
}

TEST(SelectionGeometry, Contains) {
  PageList list = make_list(10, 5);
  struct Case {
    Selection sel;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> in, out;
  };
  const std::vector<Case> cases = {
      {Selection::init(pin_at(list, 5, 1), pin_at(list, 2, 3)),
       {{5, 1}, {9, 1}, {0, 2}, {9, 2}, {2, 3}},
       {{4, 1}, {3, 3}, {0, 0}, {5, 4}}},
      {Selection::init(pin_at(list, 2, 3), pin_at(list, 5, 1)),  // reverse
       {{5, 1}, {0, 2}, {2, 3}},
       {{4, 1}, {3, 3}}},
      {Selection::init(pin_at(list, 3, 1), pin_at(list, 1, 3), true),  // mirrored
       {{1, 1}, {3, 1}, {2, 2}, {1, 3}, {3, 3}},
       {{0, 2}, {4, 2}, {2, 0}, {2, 4}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (auto [x, y] : cases[i].in)
      EXPECT_TRUE(cases[i].sel.contains(list, pin_at(list, x, y))) << i << ": " << where(x, y);
    for (auto [x, y] : cases[i].out)
      EXPECT_FALSE(cases[i].sel.contains(list, pin_at(list, x, y))) << i << ": " << where(x, y);
  }
}

TEST(SelectionGeometry, PartOnOneRow) {
  PageList list = make_list(10, 5);
  struct Case {
    Selection sel;
    std::vector<std::string> rows;  // rows 0 to 4
  };
  const std::vector<Case> cases = {
      {Selection::init(pin_at(list, 2, 3), pin_at(list, 5, 1)),
       {"none", "5,1-9,1", "0,2-9,2", "0,3-2,3", "none"}},
      {Selection::init(pin_at(list, 6, 2), pin_at(list, 3, 2)),
       {"none", "none", "3,2-6,2", "none", "none"}},
      {Selection::init(pin_at(list, 1, 3), pin_at(list, 4, 1), true),  // mirrored reverse
       {"none", "1,1-4,1 rect", "1,2-4,2 rect", "1,3-4,3 rect", "none"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Selection& sel = cases[i].sel;
    const Pin tl = sel.top_left(list), br = sel.bottom_right(list);
    const std::uint32_t tly = selection::absolute(list, tl).y;
    const std::uint32_t bry = selection::absolute(list, br).y;
    for (std::uint32_t y = 0; y < 5; ++y) {
      auto part = Selection::contained_row_cached(sel.rectangle, tl, br, pin_at(list, 0, y), tl.x,
                                                  tly, br.x, bry, y);
      EXPECT_EQ(describe(list, part), cases[i].rows[y]) << i << ": row " << y;
      EXPECT_EQ(describe(list, sel.contained_row(list, pin_at(list, 7, y))), cases[i].rows[y]);
    }
  }
}

TEST(SelectionTracking, EndsFollowTheListAndAreGivenBack) {
  PageList list = make_list(10, 3);
  ASSERT_TRUE(write_row(list, 1, {"hello"}));
  const std::uint32_t before = list.tracked_pins.size();
  const Selection plain = Selection::init(pin_at(list, 4, 1), pin_at(list, 1, 1));
  auto sel = plain.track(list);
  ASSERT_TRUE(sel);
  EXPECT_TRUE(sel->is_tracked());
  EXPECT_EQ(list.tracked_pins.size(), before + 2);

  // The page is replaced: the tracked ends move to the new node.
  Node* old_node = list.pages.first;
  auto grown = list.increase_capacity(old_node, PageList::Adjustment::styles);
  ASSERT_TRUE(grown);
  EXPECT_EQ(sel->start().node, *grown);
  EXPECT_EQ(describe(list, *sel), "4,1-1,1");
  EXPECT_EQ(test::selected_text(list, *sel), "ello");

  sel->set_end(pin_at(list, 0, 1));
  EXPECT_EQ(describe(list, *sel), "4,1-0,1");

  sel->untrack(list);
  EXPECT_FALSE(sel->is_tracked());
  EXPECT_EQ(list.tracked_pins.size(), before);
  EXPECT_EQ(describe(list, *sel), "4,1-0,1");
}

// --- gesture

class SelectionGestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_row(list, 0, {"foo bar baz"}));
    ASSERT_TRUE(write_row(list, 1, {"  first  "}));
    ASSERT_TRUE(write_row(list, 2, {"second"}));
  }
  void TearDown() override {
    if (gesture.anchor != nullptr) list.untrack_pin(gesture.anchor);
  }

  // A press at a cell in the given mode, at pixel `press_x`.
  void press(std::uint16_t x, std::uint32_t y, SelectionGesture::Mode mode, double press_x = 0) {
    if (gesture.anchor != nullptr) list.untrack_pin(gesture.anchor);
    auto tracked = list.track_pin(pin_at(list, x, y));
    ASSERT_TRUE(tracked);
    gesture = {};
    gesture.anchor = *tracked;
    gesture.mode = mode;
    gesture.press_x = press_x;
    gesture.click_count = 1;
  }

  SelectionGesture::DragEvent event(std::uint16_t x, std::uint32_t y, double px = 0,
                                    bool rect = false) {
    SelectionGesture::DragEvent ev;
    ev.pin = pin_at(list, x, y);
    ev.x = px;
    ev.y = 50;
    ev.word_boundaries = sc::default_word_boundaries;
    ev.columns = 12;
    ev.cell_width = 10;
    ev.height = 100;
    ev.rectangle = rect;
    return ev;
  }

  std::string drag(const SelectionGesture::DragEvent& ev) {
    return describe(list, gesture.drag(screens, ev));
  }

  PageList list = make_list(12, 6);
  SelectionGesture gesture{};
  SelectionGesture::Screens screens{0, 0, &list};
};

TEST_F(SelectionGestureTest, PreconditionsLeaveTheGestureAlone) {
  struct Case {
    const char* name;
    void (*spoil)(SelectionGesture&, SelectionGesture::Screens&);
  };
  const std::vector<Case> cases = {
      {"no gesture", [](SelectionGesture& g, SelectionGesture::Screens&) { g.click_count = 0; }},
      {"no anchor", [](SelectionGesture& g, SelectionGesture::Screens&) { g.anchor = nullptr; }},
      {"other screen", [](SelectionGesture&, SelectionGesture::Screens& s) { s.active_key = 1; }},
      {"screen replaced",
       [](SelectionGesture&, SelectionGesture::Screens& s) { s.generation = 1; }},
      {"slot empty", [](SelectionGesture&, SelectionGesture::Screens& s) { s.pages = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(1, 0, SelectionGesture::Mode::character, 12);
    Pin* anchor = gesture.anchor;
    SelectionGesture::Screens s = screens;
    c.spoil(gesture, s);
    auto ev = event(5, 0, 56);
    ev.y = 0;
    EXPECT_FALSE(gesture.drag(s, ev));
    EXPECT_FALSE(gesture.dragged);
    EXPECT_EQ(gesture.autoscroll, SelectionGesture::Autoscroll::none);
    gesture.anchor = anchor;
  }
  // Without a recorded generation only the key and the slot count.
  press(1, 0, SelectionGesture::Mode::character, 12);
  screens.generation.reset();
  gesture.screen_generation = 7;
  EXPECT_EQ(drag(event(5, 0, 56)), "1,0-5,0");

  // A pointer cell outside the list gives nothing.
  auto ev = event(5, 0, 56);
  ev.pin.x = 12;
  EXPECT_FALSE(gesture.drag(screens, ev));
}

TEST_F(SelectionGestureTest, AutoscrollZones) {
  using A = SelectionGesture::Autoscroll;
  const std::vector<std::pair<double, A>> cases = {
      {-5, A::up},     {0, A::up},      {1.0, A::up},    {1.01, A::none},
      {50, A::none},   {99, A::none},   {99.5, A::down}, {100, A::down},
      {250, A::down},
  };
  press(2, 1, SelectionGesture::Mode::character, 25);
  for (auto [y, want] : cases) {
    auto ev = event(3, 1, 35);
    ev.y = y;
    gesture.drag(screens, ev);
    EXPECT_EQ(gesture.autoscroll, want) << "y " << y;
  }
}

TEST_F(SelectionGestureTest, CharacterThresholds) {
  struct Case {
    double press_x;
    std::uint16_t x;
    std::uint32_t y;
    double px;
    bool rect;
    std::uint32_t grid_left;
    std::string want;
  };
  // 10-pixel cells: the threshold is 6. The press is on cell 3 of row 0.
  const std::vector<Case> cases = {
      {32, 3, 0, 37, false, 0, "3,0-3,0"},  // same cell, past the threshold
      {32, 3, 0, 35, false, 0, "none"},
      {38, 4, 0, 43, false, 0, "none"},     // only the next cell, not far enough
      {38, 4, 0, 46, false, 0, "4,0-4,0"},
      {32, 6, 0, 61, false, 0, "3,0-5,0"},
      {32, 1, 0, 13, false, 0, "2,0-1,0"},  // backward: anchor cell left out
      {38, 1, 0, 18, false, 0, "3,0-2,0"},
      {38, 3, 0, 31, false, 0, "3,0-3,0"},  // backward within the cell
      {38, 3, 0, 36, false, 0, "none"},
      {38, 0, 1, 2, false, 0, "4,0-11,0"},  // neighbours across rows
      {32, 9, 0, 500, false, 0, "3,0-9,0"}, // past the grid: last pixel of the grid
      {32, 9, 0, 96, false, 0, "3,0-9,0"},
      {32, 9, 0, 91, false, 0, "3,0-8,0"},
      {37, 3, 0, 42, false, 5, "3,0-3,0"},  // offsets from the grid's left edge
      {37, 3, 0, 40, false, 5, "none"},
      {2, 3, 0, 37, false, 5, "none"},      // press left of the grid: offset 0
      {-3, 3, 0, 37, false, 0, "3,0-3,0"},
      {32, 3, 2, 37, true, 0, "3,0-3,2 rect"},  // same column of a rectangle
      {32, 3, 2, 35, true, 0, "none"},
      {32, 1, 2, 13, true, 0, "2,0-1,2 rect"},
      {38, 5, 1, 51, true, 0, "4,0-4,1 rect"},
      {38, 4, 1, 41, true, 0, "none"},      // both moved back onto the column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("press " + std::to_string(c.press_x) + " to " + where(c.x, c.y) + " at " +
                 std::to_string(c.px) + (c.rect ? " rect" : ""));
    press(3, 0, SelectionGesture::Mode::character, c.press_x);
    auto ev = event(c.x, c.y, c.px, c.rect);
    ev.grid_left = c.grid_left;
    EXPECT_EQ(drag(ev), c.want);
    EXPECT_EQ(gesture.dragged, c.want != "none" || !(c.x == 3 && c.y == 0));
  }
}

TEST_F(SelectionGestureTest, CharacterNeedsColumnsAndCellWidth) {
  press(3, 0, SelectionGesture::Mode::character, 32);
  auto ev = event(5, 0, 55);
  ev.columns = 0;
  EXPECT_EQ(drag(ev), "none");
  ev = event(5, 0, 55);
  ev.cell_width = 0;
  EXPECT_EQ(drag(ev), "none");
  EXPECT_TRUE(gesture.dragged);  // the pointer left the anchor's cell
}

TEST_F(SelectionGestureTest, WordLineAndOutputModes) {
  using M = SelectionGesture::Mode;
  struct Case {
    M mode;
    std::uint16_t ax;
    std::uint32_t ay;
    std::uint16_t x;
    std::uint32_t y;
    std::string want;
  };
  ASSERT_TRUE(write_row(list, 3, {"$ ls", false, "pp", 'i', SemanticPrompt::prompt}));
  ASSERT_TRUE(write_row(list, 4, {"a.txt"}));
  ASSERT_TRUE(write_row(list, 5, {"$ pwd", false, "pp", 'i', SemanticPrompt::prompt}));
  const std::vector<Case> cases = {
      {M::word, 1, 0, 9, 0, "0,0-10,0"},
      {M::word, 1, 0, 5, 0, "0,0-6,0"},
      {M::word, 9, 0, 1, 0, "0,0-10,0"},   // backward
      {M::word, 1, 0, 3, 1, "0,0-6,1"},
      {M::word, 1, 0, 0, 1, "0,0-1,1"},    // onto the run of spaces starting row 1
      {M::word, 1, 0, 1, 0, "0,0-2,0"},
      {M::line, 3, 1, 2, 2, "2,1-5,2"},
      {M::line, 3, 2, 4, 1, "2,1-5,2"},    // backward
      {M::line, 3, 1, 0, 1, "2,1-6,1"},
      {M::line, 3, 1, 10, 0, "0,0-6,1"},
      {M::output, 2, 4, 1, 4, "0,4-4,4"},
      {M::output, 2, 4, 0, 3, "0,4-4,4"},  // pointer on a prompt: the anchor's output
      {M::output, 0, 3, 2, 4, "none"},     // press on a prompt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " from " + where(c.ax, c.ay) +
                 " to " + where(c.x, c.y));
    press(c.ax, c.ay, c.mode);
    auto sel = gesture.drag(screens, event(c.x, c.y, 0, true));
    EXPECT_EQ(describe(list, sel), c.want);
    if (sel) {
      EXPECT_FALSE(sel->rectangle);
    }
  }
}

TEST_F(SelectionGestureTest, LineModeFallsBackToUntrimmedLineAtThePointer) {
  press(3, 1, SelectionGesture::Mode::line);
  // Row 5 is blank: trimmed it has no selection, untrimmed it is the row.
  EXPECT_EQ(drag(event(4, 5)), "2,1-11,5");
  // A blank anchor row gives nothing.
  ASSERT_TRUE(write_row(list, 1, {"            "}));
  press(3, 1, SelectionGesture::Mode::line);
  EXPECT_EQ(drag(event(2, 2)), "none");
}

}  // namespace
}  // namespace vorlen::terminal
