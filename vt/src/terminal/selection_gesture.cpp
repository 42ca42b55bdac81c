#include "terminal/selection_gesture.hpp"

#include <cmath>

#include "terminal/selection_codepoints.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal::selection_gesture {

namespace {

using Key = terminal::ScreenSet::Key;

std::optional<Selection> select_kind(const PageList& list, Kind kind, const Pin& pin,
                                     std::span<const std::uint32_t> boundaries) {
  switch (kind) {
    case Kind::character: return std::nullopt;
    case Kind::word: return selection::select_word(list, pin, boundaries);
    case Kind::line:
      return selection::select_line(
          list, {pin, std::span<const std::uint32_t>(selection_codepoints::default_line_whitespace),
                 true});
    case Kind::output: return selection::select_output(list, pin);
  }
  return std::nullopt;
}

}  // namespace

bool Tracker::same_screen(const Terminal& t) const {
  if (state_.anchor == nullptr) return false;
  const auto key = static_cast<Key>(state_.screen_key);
  return t.screens.active_key == key && t.screens.get(key) != nullptr &&
         t.screens.generations[state_.screen_key & 1] == state_.screen_generation;
}

SelectionGesture::Screens Tracker::screens(const Terminal& t) const {
  const auto key = static_cast<std::uint32_t>(t.screens.active_key);
  return {key, t.screens.generations[key & 1], &t.screen().pages};
}

void Tracker::reset(Terminal* t) {
  if (state_.anchor != nullptr && t != nullptr) {
    const auto key = static_cast<Key>(state_.screen_key);
    Screen* s = t->screens.get(key);
    if (s != nullptr && t->screens.generations[state_.screen_key & 1] == state_.screen_generation)
      s->pages.untrack_pin(state_.anchor);
  }
  state_.anchor = nullptr;
  state_.click_count = 0;
  state_.autoscroll = SelectionGesture::Autoscroll::none;
  state_.dragged = false;
}

std::expected<std::optional<Selection>, Error> Tracker::press(Terminal& t, const Press& ev) {
  const double dx = ev.x - state_.press_x;
  const double dy = ev.y - press_y_;
  const bool continues = state_.click_count > 0 && ev.time && press_time_ &&
                         *ev.time >= *press_time_ &&
                         *ev.time - *press_time_ <= ev.max_interval &&
                         std::sqrt(dx * dx + dy * dy) <= ev.max_distance && same_screen(t);
  if (continues) {
    if (state_.click_count < 3) ++state_.click_count;
    press_time_ = ev.time;
  } else {
    reset(&t);
    auto pin = t.screen().pages.track_pin(ev.pin);
    if (!pin) return std::unexpected(Error::OutOfMemory);
    state_.anchor = *pin;
    state_.screen_key = static_cast<std::uint32_t>(t.screens.active_key);
    state_.screen_generation = t.screens.generations[state_.screen_key & 1];
    state_.click_count = 1;
    state_.press_x = ev.x;
    press_y_ = ev.y;
    press_time_ = ev.time;
  }
  state_.mode = ev.kinds[state_.click_count - 1];
  state_.autoscroll = SelectionGesture::Autoscroll::none;
  return select_kind(t.screen().pages, state_.mode, ev.pin, ev.word_boundaries);
}

std::optional<Selection> Tracker::release() {
  if (state_.click_count > 0) state_.autoscroll = SelectionGesture::Autoscroll::none;
  return std::nullopt;
}

std::optional<Selection> Tracker::drag(Terminal& t, const Drag& ev) {
  SelectionGesture::DragEvent d;
  d.pin = ev.pin;
  d.x = ev.x;
  d.y = ev.y;
  d.word_boundaries = ev.word_boundaries;
  d.columns = ev.geometry.columns;
  d.cell_width = ev.geometry.cell_width;
  d.grid_left = ev.geometry.left_padding;
  d.height = ev.geometry.height;
  d.rectangle = ev.rectangle;
  auto sel = state_.drag(screens(t), d);
  if (sel) sel->rectangle = ev.rectangle;
  return sel;
}

std::optional<Selection> Tracker::autoscroll(Terminal& t, const AutoscrollTick& ev) {
  if (state_.click_count == 0) return std::nullopt;
  if (!same_screen(t)) {
    reset(&t);
    return std::nullopt;
  }
  if (state_.autoscroll == SelectionGesture::Autoscroll::none) return std::nullopt;
  terminal::ScrollViewport sv;
  sv.tag = terminal::ScrollViewport::Tag::delta;
  sv.delta = state_.autoscroll == SelectionGesture::Autoscroll::up ? -1 : 1;
  t.scroll_viewport(sv);
  const auto pin = t.screen().pages.pin(point::viewport(ev.viewport_x, ev.viewport_y));
  if (!pin) return std::nullopt;
  return drag(t, Drag{*pin, ev.x, ev.y, ev.word_boundaries, ev.geometry, ev.rectangle});
}

std::optional<Selection> Tracker::select_word(Terminal& t,
                                              std::span<const std::uint32_t> boundaries) {
  // The anchor is read only while its screen lives.
  if (state_.anchor == nullptr || !same_screen(t) || state_.anchor->garbage) return std::nullopt;
  auto sel = selection::select_word(t.screen().pages, *state_.anchor, boundaries);
  reset(&t);
  return sel;
}

}  // namespace vorlen::terminal::selection_gesture
