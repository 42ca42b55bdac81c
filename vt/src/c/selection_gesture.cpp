// C interface of the selection gesture tracker and its events.
#include "terminal/selection_gesture.hpp"

#include <cstring>
#include <new>

#include "lib/allocator.hpp"
#include "c/grid.hpp"
#include "c/terminal.hpp"
#include "terminal/selection_codepoints.hpp"
#include "vorlen.h"

namespace gesture = vorlen::terminal::selection_gesture;
namespace tc = vorlen::terminal::c;
namespace lalloc = vorlen::lib::allocator;
using vorlen::terminal::Selection;

struct VorlenSelectionGestureImpl {
  lalloc::KeptAllocator kept;
  gesture::Tracker tracker{};
};

struct VorlenSelectionGestureEventImpl {
  enum class Boundaries : std::uint8_t { defaults, empty, owned };

  lalloc::KeptAllocator kept;
  std::uint32_t type = 0;
  std::optional<gesture::Pin> pin{};
  double x = 0;
  double y = 0;
  double max_distance = 0;
  std::optional<std::uint64_t> time{};
  std::uint64_t max_interval = 0;
  Boundaries boundaries = Boundaries::defaults;
  std::uint32_t* owned = nullptr;
  std::size_t owned_len = 0;
  std::array<gesture::Kind, 3> kinds{gesture::Kind::character, gesture::Kind::word,
                                     gesture::Kind::line};
  bool rectangle = false;
  std::optional<gesture::Geometry> geometry{};
  std::optional<VorlenPointCoordinate> viewport_point{};

  std::span<const std::uint32_t> word_boundaries() const {
    switch (boundaries) {
      case Boundaries::defaults:
        return vorlen::terminal::selection_codepoints::default_word_boundaries;
      case Boundaries::empty: return {};
      case Boundaries::owned: return {owned, owned_len};
    }
    return {};
  }
  void drop_owned() {
    if (owned != nullptr) kept.get().free(std::span<std::uint32_t>(owned, owned_len));
    owned = nullptr;
    owned_len = 0;
    boundaries = Boundaries::defaults;
  }
};

namespace vorlen::terminal::c::selection_gesture {

// Key 5: replaces the event's word boundaries with a copy of `value`; null
// restores the default set.
int32_t try_set_word_boundary_codepoints(VorlenSelectionGestureEventImpl& ev,
                                         const VorlenSelectionGestureCodepoints* value) {
  if (value != nullptr && value->count > 0 && value->codepoints == nullptr)
    return VORLEN_INVALID_VALUE;
  ev.drop_owned();
  if (value == nullptr) return VORLEN_SUCCESS;
  if (value->count == 0) {
    ev.boundaries = VorlenSelectionGestureEventImpl::Boundaries::empty;
    return VORLEN_SUCCESS;
  }
  const lib::allocator::Allocator a = ev.kept.get();
  auto copy = a.alloc<std::uint32_t>(value->count);
  if (!copy) return VORLEN_OUT_OF_MEMORY;
  for (std::size_t i = 0; i < value->count; ++i) {
    if (value->codepoints[i] >= (1u << 21)) {
      a.free(*copy);
      return VORLEN_INVALID_VALUE;
    }
    (*copy)[i] = value->codepoints[i];
  }
  ev.owned = copy->data();
  ev.owned_len = value->count;
  ev.boundaries = VorlenSelectionGestureEventImpl::Boundaries::owned;
  return VORLEN_SUCCESS;
}

}  // namespace vorlen::terminal::c::selection_gesture

namespace {

constexpr std::uint32_t bit(std::uint32_t type) { return 1u << type; }
constexpr std::uint32_t kPress = bit(VORLEN_SELECTION_GESTURE_EVENT_PRESS);
constexpr std::uint32_t kRelease = bit(VORLEN_SELECTION_GESTURE_EVENT_RELEASE);
constexpr std::uint32_t kDrag = bit(VORLEN_SELECTION_GESTURE_EVENT_DRAG);
constexpr std::uint32_t kAutoscroll = bit(VORLEN_SELECTION_GESTURE_EVENT_AUTOSCROLL);
constexpr std::uint32_t kSelectWord = bit(VORLEN_SELECTION_GESTURE_EVENT_SELECT_WORD);

// Event types each key applies to, by key.
constexpr std::uint32_t kKeyTypes[10] = {
    kPress | kDrag | kRelease,                   // grid ref
    kPress | kDrag | kAutoscroll,                // position
    kPress,                                      // max distance
    kPress,                                      // time
    kPress,                                      // max interval
    kPress | kDrag | kAutoscroll | kSelectWord,  // word boundaries
    kPress,                                      // click kinds
    kDrag | kAutoscroll,                         // rectangle
    kDrag | kAutoscroll,                         // geometry
    kAutoscroll,                                 // viewport point
};

template <class T>
T read(const void* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void write_selection(const Selection& s, VorlenSelection* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof *out);
  out->size = sizeof(VorlenSelection);
  out->start = tc::grid_ref_of(s.start());
  out->end = tc::grid_ref_of(s.end());
  out->rectangle = s.rectangle;
}

int32_t result_of(const std::optional<Selection>& s, VorlenSelection* out) {
  if (!s) return VORLEN_NO_VALUE;
  write_selection(*s, out);
  return VORLEN_SUCCESS;
}

}  // namespace

extern "C" int32_t vorlen_selection_gesture_new(const VorlenAllocator* host,
                                                VorlenSelectionGesture* out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = lalloc::make<VorlenSelectionGestureImpl>(
      lalloc::host_or_default(host), VorlenSelectionGestureImpl{lalloc::KeptAllocator(host)});
  return *out == nullptr ? VORLEN_OUT_OF_MEMORY : VORLEN_SUCCESS;
}

extern "C" void vorlen_selection_gesture_free(VorlenSelectionGesture g, VorlenTerminal t) {
  if (g == nullptr) return;
  g->tracker.reset(t != nullptr ? &t->terminal : nullptr);
  lalloc::unmake(g);
}

extern "C" int32_t vorlen_selection_gesture_event_new(const VorlenAllocator* host,
                                                      VorlenSelectionGestureEvent* out,
                                                      uint32_t type) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = nullptr;
  if (type > VORLEN_SELECTION_GESTURE_EVENT_SELECT_WORD) return VORLEN_INVALID_VALUE;
  VorlenSelectionGestureEventImpl init{lalloc::KeptAllocator(host)};
  init.type = type;
  *out = lalloc::make<VorlenSelectionGestureEventImpl>(lalloc::host_or_default(host), init);
  return *out == nullptr ? VORLEN_OUT_OF_MEMORY : VORLEN_SUCCESS;
}

extern "C" void vorlen_selection_gesture_event_free(VorlenSelectionGestureEvent ev) {
  if (ev == nullptr) return;
  ev->drop_owned();
  lalloc::unmake(ev);
}

extern "C" int32_t vorlen_selection_gesture_event_set(VorlenSelectionGestureEvent ev, uint32_t key,
                                                      const void* value) {
  if (ev == nullptr || key >= std::size(kKeyTypes) || (kKeyTypes[key] & bit(ev->type)) == 0)
    return VORLEN_INVALID_VALUE;
  switch (key) {
    case VORLEN_SELECTION_GESTURE_KEY_GRID_REF: {
      if (value == nullptr) {
        ev->pin.reset();
        break;
      }
      const auto ref = read<VorlenGridRef>(value);
      const auto pin = tc::pin_of(ref);
      if (!pin) return VORLEN_INVALID_VALUE;
      ev->pin = *pin;
      break;
    }
    case VORLEN_SELECTION_GESTURE_KEY_POSITION: {
      const auto p = value != nullptr ? read<VorlenSelectionGesturePosition>(value)
                                      : VorlenSelectionGesturePosition{0, 0};
      ev->x = p.x;
      ev->y = p.y;
      break;
    }
    case VORLEN_SELECTION_GESTURE_KEY_MAX_DISTANCE:
      ev->max_distance = value != nullptr ? read<double>(value) : 0;
      break;
    case VORLEN_SELECTION_GESTURE_KEY_TIME:
      if (value != nullptr) {
        ev->time = read<std::uint64_t>(value);
      } else {
        ev->time.reset();
      }
      break;
    case VORLEN_SELECTION_GESTURE_KEY_MAX_INTERVAL:
      ev->max_interval = value != nullptr ? read<std::uint64_t>(value) : 0;
      break;
    case VORLEN_SELECTION_GESTURE_KEY_WORD_BOUNDARIES: {
      std::optional<VorlenSelectionGestureCodepoints> cps;
      if (value != nullptr) cps = read<VorlenSelectionGestureCodepoints>(value);
      return vorlen::terminal::c::selection_gesture::try_set_word_boundary_codepoints(
          *ev, cps ? &*cps : nullptr);
    }
    case VORLEN_SELECTION_GESTURE_KEY_CLICK_KINDS: {
      VorlenSelectionGestureClickKinds k{{0, 1, 2}};
      if (value != nullptr) k = read<VorlenSelectionGestureClickKinds>(value);
      for (std::uint32_t v : k.kinds)
        if (v > VORLEN_SELECTION_GESTURE_CLICK_OUTPUT) return VORLEN_INVALID_VALUE;
      for (std::size_t i = 0; i < 3; ++i) ev->kinds[i] = static_cast<gesture::Kind>(k.kinds[i]);
      break;
    }
    case VORLEN_SELECTION_GESTURE_KEY_RECTANGLE:
      ev->rectangle = value != nullptr && read<std::uint8_t>(value) != 0;
      break;
    case VORLEN_SELECTION_GESTURE_KEY_GEOMETRY: {
      if (value == nullptr) {
        ev->geometry.reset();
        break;
      }
      const auto g = read<VorlenSelectionGestureGeometry>(value);
      if (g.columns == 0 || g.cell_width == 0 || g.viewport_height == 0)
        return VORLEN_INVALID_VALUE;
      ev->geometry = gesture::Geometry{g.columns, g.cell_width, g.left_padding, g.viewport_height};
      break;
    }
    case VORLEN_SELECTION_GESTURE_KEY_VIEWPORT_POINT:
      if (value != nullptr) {
        ev->viewport_point = read<VorlenPointCoordinate>(value);
      } else {
        ev->viewport_point.reset();
      }
      break;
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_selection_gesture_event(VorlenSelectionGesture g, VorlenTerminal t,
                                                  VorlenSelectionGestureEvent ev,
                                                  VorlenSelection* out) {
  if (g == nullptr || t == nullptr || ev == nullptr) return VORLEN_INVALID_VALUE;
  auto& term = t->terminal;
  gesture::Tracker& tr = g->tracker;
  switch (ev->type) {
    case VORLEN_SELECTION_GESTURE_EVENT_PRESS: {
      // A reference made stale by later changes is refused rather than tracked.
      if (!ev->pin || !term.screen().pages.pin_is_valid(*ev->pin)) return VORLEN_INVALID_VALUE;
      gesture::Press p;
      p.pin = *ev->pin;
      p.x = ev->x;
      p.y = ev->y;
      p.max_distance = ev->max_distance;
      p.time = ev->time;
      p.max_interval = ev->max_interval;
      p.word_boundaries = ev->word_boundaries();
      p.kinds = ev->kinds;
      auto r = tr.press(term, p);
      if (!r) return VORLEN_OUT_OF_MEMORY;
      return result_of(*r, out);
    }
    case VORLEN_SELECTION_GESTURE_EVENT_RELEASE: return result_of(tr.release(), out);
    case VORLEN_SELECTION_GESTURE_EVENT_DRAG: {
      if (!ev->pin || !ev->geometry) return VORLEN_INVALID_VALUE;
      return result_of(tr.drag(term, {*ev->pin, ev->x, ev->y, ev->word_boundaries(),
                                      *ev->geometry, ev->rectangle}),
                       out);
    }
    case VORLEN_SELECTION_GESTURE_EVENT_AUTOSCROLL: {
      if (!ev->geometry || !ev->viewport_point) return VORLEN_INVALID_VALUE;
      gesture::AutoscrollTick a;
      a.viewport_x = ev->viewport_point->x;
      a.viewport_y = ev->viewport_point->y;
      a.x = ev->x;
      a.y = ev->y;
      a.word_boundaries = ev->word_boundaries();
      a.geometry = *ev->geometry;
      a.rectangle = ev->rectangle;
      return result_of(tr.autoscroll(term, a), out);
    }
    case VORLEN_SELECTION_GESTURE_EVENT_SELECT_WORD:
      return result_of(tr.select_word(term, ev->word_boundaries()), out);
    default: return VORLEN_INVALID_VALUE;
  }
}

extern "C" int32_t vorlen_terminal_selection_equal(VorlenTerminal t, const VorlenSelection* a,
                                                   const VorlenSelection* b, bool* out) {
  if (t == nullptr || a == nullptr || b == nullptr || out == nullptr ||
      a->start.node == nullptr || a->end.node == nullptr || b->start.node == nullptr ||
      b->end.node == nullptr)
    return VORLEN_INVALID_VALUE;
  auto same = [](const VorlenGridRef& x, const VorlenGridRef& y) {
    return x.node == y.node && x.x == y.x && x.y == y.y;
  };
  *out = same(a->start, b->start) && same(a->end, b->end) && a->rectangle == b->rectangle;
  return VORLEN_SUCCESS;
}
