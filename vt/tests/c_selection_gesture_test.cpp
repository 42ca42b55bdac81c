#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

struct CGesture : ::testing::Test {
  VorlenTerminal t = nullptr;
  VorlenSelectionGesture g = nullptr;
  VorlenSelectionGestureEvent press_ev = nullptr, drag_ev = nullptr, release_ev = nullptr,
                              auto_ev = nullptr, word_ev = nullptr;

  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 20, 5), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_new(nullptr, &g), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_event_new(nullptr, &press_ev, 0), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_event_new(nullptr, &release_ev, 1), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_event_new(nullptr, &drag_ev, 2), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_event_new(nullptr, &auto_ev, 3), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_selection_gesture_event_new(nullptr, &word_ev, 4), VORLEN_SUCCESS);
    const uint64_t interval = 500;
    const double distance = 5;
    ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_MAX_INTERVAL,
                                                 &interval), 0);
    ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_MAX_DISTANCE,
                                                 &distance), 0);
    write_at(0, 0, "hello world foo");
    write_at(0, 1, "second line");
  }
  void TearDown() override {
    for (auto* e : {press_ev, drag_ev, release_ev, auto_ev, word_ev})
      vorlen_selection_gesture_event_free(e);
    vorlen_selection_gesture_free(g, t);
    vorlen_terminal_free(t);
  }

  void write_at(uint16_t x, uint16_t y, const std::string& s) {
    t->terminal.screen().cursor_absolute(x, y);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  VorlenGridRef ref(uint16_t x, uint32_t y, uint32_t tag = VORLEN_POINT_VIEWPORT) {
    VorlenPoint p{};
    p.tag = tag;
    p.coord.x = x;
    p.coord.y = y;
    VorlenGridRef r{};
    EXPECT_EQ(vorlen_terminal_grid_ref(t, &r, p), VORLEN_SUCCESS);
    return r;
  }
  // "x,y-x,y" in screen coordinates, or the result code.
  std::string text(int32_t rc, const VorlenSelection& s) {
    if (rc != VORLEN_SUCCESS) return std::to_string(rc);
    VorlenPointCoordinate a{}, b{};
    EXPECT_EQ(vorlen_terminal_point_from_grid_ref(t, &s.start, VORLEN_POINT_SCREEN, &a), 0);
    EXPECT_EQ(vorlen_terminal_point_from_grid_ref(t, &s.end, VORLEN_POINT_SCREEN, &b), 0);
    return std::to_string(a.x) + "," + std::to_string(a.y) + "-" + std::to_string(b.x) + "," +
           std::to_string(b.y);
  }
  // Drags and autoscroll ticks with the pointer half a pixel below the
  // top edge (autoscroll up), over viewport cell (4, 0).
  void pointer_near_the_top() {
    const VorlenSelectionGestureGeometry geo{20, 10, 0, 50};
    const VorlenPointCoordinate vp{4, 0};
    const VorlenSelectionGesturePosition pos{45, 0.5};
    for (auto* e : {drag_ev, auto_ev}) {
      ASSERT_EQ(vorlen_selection_gesture_event_set(e, VORLEN_SELECTION_GESTURE_KEY_GEOMETRY, &geo), 0);
      ASSERT_EQ(vorlen_selection_gesture_event_set(e, VORLEN_SELECTION_GESTURE_KEY_POSITION, &pos), 0);
    }
    ASSERT_EQ(vorlen_selection_gesture_event_set(auto_ev, VORLEN_SELECTION_GESTURE_KEY_VIEWPORT_POINT, &vp), 0);
  }
  std::string press(uint16_t x, uint32_t y, std::optional<uint64_t> time, double px = 0,
                    double py = 0) {
    const VorlenGridRef r = ref(x, y);
    EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &r), 0);
    const VorlenSelectionGesturePosition pos{px, py};
    EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_POSITION, &pos), 0);
    EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_TIME,
                                                 time ? &*time : nullptr), 0);
    VorlenSelection s{};
    return text(vorlen_selection_gesture_event(g, t, press_ev, &s), s);
  }
};

TEST_F(CGesture, ClickCountsSelectCellWordAndLine) {
  EXPECT_EQ(press(7, 0, 100), "-4");
  EXPECT_EQ(press(7, 0, 200), "6,0-10,0");  // world
  EXPECT_EQ(press(7, 0, 300), "0,0-14,0");  // the line, trimmed
  EXPECT_EQ(press(7, 0, 400), "0,0-14,0");  // stays at three clicks
}

TEST_F(CGesture, PressesThatStartANewGesture) {
  struct Case {
    const char* name;
    std::optional<uint64_t> t1, t2, t3;
    double x2;
    const char* third;  // a third press 100 later at the second's position
  };
  const Case cases[] = {
      {"after the interval", 100, 601, 701, 0, "0,0-4,0"},
      {"time going back", 100, 50, 150, 0, "0,0-4,0"},
      {"farther than the distance", 100, 200, 300, 6, "0,0-4,0"},
      {"second press without a time", 100, std::nullopt, 200, 0, "-4"},
      {"first press without a time", std::nullopt, 200, 300, 0, "0,0-4,0"},
  };
  uint64_t base = 0;
  for (const Case& c : cases) {
    base += 10000;
    auto at = [&](std::optional<uint64_t> v) -> std::optional<uint64_t> {
      if (v) return base + *v;
      return std::nullopt;
    };
    EXPECT_EQ(press(1, 0, at(c.t1)), "-4") << c.name;
    EXPECT_EQ(press(1, 0, at(c.t2), c.x2), "-4") << c.name;
    // The restarted gesture counts from one again.
    EXPECT_EQ(press(1, 0, at(c.t3), c.x2), c.third) << c.name;
  }
}

TEST_F(CGesture, ThirdPressMeasuredFromTheFirst) {
  EXPECT_EQ(press(1, 0, 100, 0), "-4");
  EXPECT_EQ(press(1, 0, 200, 4), "0,0-4,0");
  // 4 from the second press but 8 from the first: a new gesture.
  EXPECT_EQ(press(1, 0, 300, 8), "-4");
}

TEST_F(CGesture, AnotherScreenStartsANewGesture) {
  EXPECT_EQ(press(1, 0, 100), "-4");
  ASSERT_TRUE(t->terminal.switch_screen_mode(vorlen::terminal::Terminal::ScreenModeKind::mode_1049,
                                             true));
  write_at(0, 0, "alt text");
  EXPECT_EQ(press(1, 0, 200), "-4");
  EXPECT_EQ(press(1, 0, 300), "0,0-2,0");
}

TEST_F(CGesture, WordBoundaries) {
  VorlenSelectionGestureCodepoints empty{nullptr, 0};
  ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES,
                                               &empty), 0);
  press(1, 0, 100);
  EXPECT_EQ(press(1, 0, 200), "0,0-14,0");  // spaces do not break words

  ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES,
                                               nullptr), 0);
  press(1, 0, 1000);
  EXPECT_EQ(press(1, 0, 1100), "0,0-4,0");

  const uint32_t only_o[] = {'o'};
  VorlenSelectionGestureCodepoints o{only_o, 1};
  ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES,
                                               &o), 0);
  press(1, 0, 2000);
  EXPECT_EQ(press(1, 0, 2100), "0,0-3,0");  // "hell"

  const uint32_t bad[] = {'a', 0x200000};
  VorlenSelectionGestureCodepoints b{bad, 2};
  EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES,
                                               &b), VORLEN_INVALID_VALUE);
  press(1, 0, 3000);
  EXPECT_EQ(press(1, 0, 3100), "0,0-4,0");  // back to the default set
  VorlenSelectionGestureCodepoints null_with_count{nullptr, 2};
  EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES,
                                               &null_with_count), VORLEN_INVALID_VALUE);
}

TEST_F(CGesture, ClickKindsAndSelectWord) {
  VorlenSelectionGestureClickKinds kinds{{1, 2, 3}};
  ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_CLICK_KINDS,
                                               &kinds), 0);
  EXPECT_EQ(press(13, 0, 100), "12,0-14,0");  // one click: the word
  kinds.kinds[2] = 4;
  EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_CLICK_KINDS,
                                               &kinds), VORLEN_INVALID_VALUE);
  ASSERT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_CLICK_KINDS,
                                               nullptr), 0);

  EXPECT_EQ(press(7, 0, 1000), "-4");
  VorlenSelection s{};
  EXPECT_EQ(text(vorlen_selection_gesture_event(g, t, word_ev, &s), s), "6,0-10,0");
  // The gesture ended: the next press counts as a first click.
  EXPECT_EQ(press(7, 0, 1100), "-4");
}

TEST_F(CGesture, DragAndAutoscroll) {
  for (int i = 0; i < 12; ++i) {
    write_at(0, 4, "line " + std::to_string(i));
    ASSERT_TRUE(t->terminal.index());
  }
  VorlenSelection s{};
  const VorlenGridRef start = ref(2, 3);
  ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &start), 0);
  // Geometry is required.
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, drag_ev, &s), VORLEN_INVALID_VALUE);
  const VorlenSelectionGestureGeometry zero{0, 10, 0, 50};
  EXPECT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GEOMETRY, &zero),
            VORLEN_INVALID_VALUE);
  const VorlenSelectionGestureGeometry geo{20, 10, 0, 50};
  ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GEOMETRY, &geo), 0);
  // No gesture yet.
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, drag_ev, &s), VORLEN_NO_VALUE);

  ASSERT_EQ(press(2, 3, 100, 25, 35), "-4");
  const uint32_t screen_top = [&] {
    VorlenPointCoordinate c{};
    const VorlenGridRef top = ref(0, 0);
    EXPECT_EQ(vorlen_terminal_point_from_grid_ref(t, &top, VORLEN_POINT_SCREEN, &c), 0);
    return c.y;
  }();

  // Drag to the top row with the pointer at y = 0.5: selects back to it and
  // asks for upward autoscroll.
  const VorlenGridRef up = ref(4, 0);
  ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &up), 0);
  const VorlenSelectionGesturePosition pos{45, 0.5};
  ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_POSITION, &pos), 0);
  // The press was left of the anchor cell's middle: dragging backwards
  // leaves the anchor cell out.
  const std::string anchor = "1," + std::to_string(screen_top + 3) + "-";
  EXPECT_EQ(text(vorlen_selection_gesture_event(g, t, drag_ev, &s), s),
            anchor + "4," + std::to_string(screen_top));

  // The autoscroll tick needs geometry and a viewport point.
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, auto_ev, &s), VORLEN_INVALID_VALUE);
  ASSERT_EQ(vorlen_selection_gesture_event_set(auto_ev, VORLEN_SELECTION_GESTURE_KEY_GEOMETRY, &geo), 0);
  const VorlenPointCoordinate vp{4, 0};
  ASSERT_EQ(vorlen_selection_gesture_event_set(auto_ev, VORLEN_SELECTION_GESTURE_KEY_VIEWPORT_POINT, &vp), 0);
  ASSERT_EQ(vorlen_selection_gesture_event_set(auto_ev, VORLEN_SELECTION_GESTURE_KEY_POSITION, &pos), 0);
  EXPECT_EQ(text(vorlen_selection_gesture_event(g, t, auto_ev, &s), s),
            anchor + "4," + std::to_string(screen_top - 1));
  // The viewport moved one row towards the scrollback.
  VorlenPointCoordinate c{};
  const VorlenGridRef top = ref(0, 0);
  ASSERT_EQ(vorlen_terminal_point_from_grid_ref(t, &top, VORLEN_POINT_SCREEN, &c), 0);
  EXPECT_EQ(c.y, screen_top - 1);

  // Release stops the autoscroll.
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, release_ev, &s), VORLEN_NO_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, auto_ev, &s), VORLEN_NO_VALUE);
}

TEST_F(CGesture, AutoscrollAfterTheScreenChangedEndsTheGesture) {
  ASSERT_NO_FATAL_FAILURE(pointer_near_the_top());
  press(2, 1, 100);
  const VorlenGridRef r = ref(4, 0);
  ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &r), 0);
  VorlenSelection s{};
  ASSERT_EQ(vorlen_selection_gesture_event(g, t, drag_ev, &s), VORLEN_SUCCESS);

  const auto tracked = t->terminal.screens.primary().pages.tracked_pins.size();
  ASSERT_TRUE(t->terminal.switch_screen_mode(vorlen::terminal::Terminal::ScreenModeKind::mode_47,
                                             true));
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, auto_ev, &s), VORLEN_NO_VALUE);
  // The anchor went back to the primary screen's page list.
  EXPECT_EQ(t->terminal.screens.primary().pages.tracked_pins.size(), tracked - 1);
  ASSERT_TRUE(t->terminal.switch_screen_mode(vorlen::terminal::Terminal::ScreenModeKind::mode_47,
                                             false));
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, drag_ev, &s), VORLEN_NO_VALUE);
}

// A full reset gives the terminal a new primary screen: a gesture pressed on
// the old one selects nothing more, and ends without touching freed pins.
TEST_F(CGesture, FullResetEndsTheGesture) {
  ASSERT_NO_FATAL_FAILURE(pointer_near_the_top());
  uint64_t now = 100;
  for (auto* ev : {drag_ev, auto_ev, word_ev}) {
    press(2, 1, now += 1000);
    vorlen_terminal_vt_write(t, reinterpret_cast<const uint8_t*>("\x1b" "c"), 2);
    write_at(0, 0, "after");
    const VorlenGridRef r = ref(4, 0);
    ASSERT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &r), 0);
    VorlenSelection s{};
    EXPECT_EQ(vorlen_selection_gesture_event(g, t, ev, &s), VORLEN_NO_VALUE);
    // New presses start over on the new screen.
    EXPECT_EQ(press(1, 0, now += 1000), "-4");
    EXPECT_EQ(press(1, 0, now += 100), "0,0-4,0");  // after
  }
}

// The host applies a gesture's selection with the selection option; the
// render state then shows it on the selected row only.
TEST_F(CGesture, AppliedSelectionReachesTheRenderState) {
  press(7, 0, 100);
  VorlenSelection s{};
  ASSERT_EQ(vorlen_selection_gesture_event(g, t, word_ev, &s), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_SELECTION, &s), VORLEN_SUCCESS);

  VorlenRenderState rs = nullptr;
  VorlenRowIterator it = nullptr;
  ASSERT_EQ(vorlen_render_state_new(nullptr, &rs), 0);
  ASSERT_EQ(vorlen_render_state_row_iterator_new(nullptr, &it), 0);
  ASSERT_EQ(vorlen_render_state_update(rs, t), 0);
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &it), 0);
  std::vector<std::string> ranges;
  while (vorlen_render_state_row_iterator_next(it)) {
    VorlenRenderStateRowSelection r{};
    r.size = sizeof r;
    const int32_t rc = vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &r);
    ranges.push_back(rc == 0 ? std::to_string(r.start) + "-" + std::to_string(r.end)
                             : std::to_string(rc));
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"6-10", "-4", "-4", "-4", "-4"}));

  // Clearing it marks the next update full and leaves no row selected.
  vorlen_render_state_clean(rs);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_SELECTION, nullptr), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_render_state_update(rs, t), 0);
  uint32_t dirty = 0;
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_DIRTY, &dirty), 0);
  EXPECT_EQ(dirty, 2u);
  ASSERT_EQ(vorlen_render_state_get(rs, VORLEN_RENDER_STATE_DATA_ROW_ITERATOR, &it), 0);
  ASSERT_TRUE(vorlen_render_state_row_iterator_next(it));
  VorlenRenderStateRowSelection r{};
  r.size = sizeof r;
  EXPECT_EQ(vorlen_render_state_row_get(it, VORLEN_RENDER_STATE_ROW_DATA_SELECTION, &r),
            VORLEN_NO_VALUE);
  vorlen_render_state_row_iterator_free(it);
  vorlen_render_state_free(rs);
}

TEST_F(CGesture, EventKeysAndEquality) {
  VorlenSelectionGestureEvent ev = nullptr;
  EXPECT_EQ(vorlen_selection_gesture_event_new(nullptr, &ev, 5), VORLEN_INVALID_VALUE);
  EXPECT_EQ(ev, nullptr);
  const double d = 1;
  const bool yes = true;
  EXPECT_EQ(vorlen_selection_gesture_event_set(drag_ev, VORLEN_SELECTION_GESTURE_KEY_MAX_DISTANCE, &d),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_RECTANGLE, &yes),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event_set(release_ev, 10, &d), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event_set(release_ev, 0xFFFFFFFFu, &d), VORLEN_INVALID_VALUE);
  VorlenGridRef none{};
  EXPECT_EQ(vorlen_selection_gesture_event_set(press_ev, VORLEN_SELECTION_GESTURE_KEY_GRID_REF, &none),
            VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event(g, t, press_ev, nullptr), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_selection_gesture_event(nullptr, t, press_ev, nullptr), VORLEN_INVALID_VALUE);

  VorlenSelection a{}, b{};
  press(1, 0, 100);
  ASSERT_EQ(vorlen_selection_gesture_event(g, t, word_ev, &a), 0);
  b = a;
  bool eq = false;
  ASSERT_EQ(vorlen_terminal_selection_equal(t, &a, &b, &eq), 0);
  EXPECT_TRUE(eq);
  b.rectangle = true;
  ASSERT_EQ(vorlen_terminal_selection_equal(t, &a, &b, &eq), 0);
  EXPECT_FALSE(eq);
  b.end.node = nullptr;
  EXPECT_EQ(vorlen_terminal_selection_equal(t, &a, &b, &eq), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_selection_equal(nullptr, &a, &a, &eq), VORLEN_INVALID_VALUE);
}

TEST_F(CGesture, FreeingTheTrackerReleasesTheAnchor) {
  const auto before = t->terminal.screen().pages.tracked_pins.size();
  press(1, 0, 100);
  EXPECT_EQ(t->terminal.screen().pages.tracked_pins.size(), before + 1);
  vorlen_selection_gesture_free(g, t);
  g = nullptr;
  EXPECT_EQ(t->terminal.screen().pages.tracked_pins.size(), before);
}

}  // namespace
