#include "terminal/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen::terminal {

using page::Cell;
using page::SemanticContent;
using page::Wide;
using page_list::Direction;
using page_list::Node;
using page_list::Pin;

namespace {

std::uint16_t last_col(const Node* n) {
  return n->cols() == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(n->cols() - 1);
}

std::uint16_t clamp_col(std::uint16_t x, const Node* n) { return std::min(x, last_col(n)); }

Pin at(const Pin& row, std::uint16_t x) { return Pin{row.node, row.y, x, false}; }

const Cell& cell_of(const Pin& p) { return *p.cell(); }

SemanticContent zone(const Pin& p) { return cell_of(p).semantic(); }

bool has_text(const Pin& p) { return cell_of(p).has_text(); }

bool valid(const PageList& list, const Pin& p) {
  return p.node != nullptr && list.pin_is_valid(p);
}

// The first cell of the row below, on whatever page holds it.
std::optional<Pin> next_row(const Pin& p) {
  std::optional<Pin> n = p.down(1);
  if (n) n->x = 0;
  return n;
}

// The last cell of the row above.
std::optional<Pin> prev_row_end(const Pin& p) {
  std::optional<Pin> n = p.up(1);
  if (n) n->x = last_col(n->node);
  return n;
}

std::optional<std::uint32_t> word_cp(const Pin& p) {
  const Cell* c = p.cell();
  switch (c->wide()) {
    case Wide::spacer_right:
      if (p.x == 0) return std::nullopt;
      c = c - 1;
      break;
    case Wide::spacer_wrap: {
      std::optional<Pin> n = next_row(p);
      if (!n) return std::nullopt;
      c = n->cell();
      if (c->wide() != Wide::wide) return std::nullopt;
      break;
    }
    default:
      break;
  }
  if (!c->has_text()) return std::nullopt;
  return c->codepoint();
}

bool listed(std::span<const std::uint32_t> list, std::uint32_t cp) {
  constexpr std::uint32_t kMask = 0x1FFFFF;
  return std::any_of(list.begin(), list.end(),
                     [&](std::uint32_t e) { return (e & kMask) == (cp & kMask); });
}

// The next cell of the same soft-wrapped line.
std::optional<Pin> step_in_line_forward(const Pin& p) {
  if (p.x + 1u < p.node->cols()) return at(p, static_cast<std::uint16_t>(p.x + 1));
  if (!p.row()->wraps()) return std::nullopt;
  return next_row(p);
}

std::optional<Pin> step_in_line_backward(const Pin& p) {
  if (p.x > 0) return at(p, static_cast<std::uint16_t>(p.x - 1));
  std::optional<Pin> prev = prev_row_end(p);
  if (!prev || !prev->row()->wraps()) return std::nullopt;
  return prev;
}

// Positions of two pins from one walk of the list.
std::pair<selection::Absolute, selection::Absolute> absolute_pair(const PageList& list,
                                                                  const Pin& a, const Pin& b) {
  selection::Absolute ra, rb;
  std::uint64_t sum = 0;
  auto place = [&](const Pin& p, selection::Absolute& r) {
    const std::uint64_t y = sum + p.y;
    if (y <= std::numeric_limits<std::uint32_t>::max())
      r = {static_cast<std::uint32_t>(y), p.x, true};
  };
  for (const Node* it = list.pages.first; it != nullptr; it = it->next) {
    if (it == a.node) place(a, ra);
    if (it == b.node) place(b, rb);
    if ((ra.found || it == a.node) && (rb.found || it == b.node)) break;
    sum += it->rows();
  }
  return {ra, rb};
}

Selection::Order order_of(bool rectangle, const selection::Absolute& s,
                          const selection::Absolute& e) {
  using Order = Selection::Order;
  const std::uint32_t sr = s.y, er = e.y;
  const std::uint16_t sc = s.x, ec = e.x;
  if (!rectangle) {
    if (sr < er) return Order::forward;
    if (sr > er) return Order::reverse;
    return sc > ec ? Order::reverse : Order::forward;
  }
  if ((sr > er && sc >= ec) || (sr >= er && sc > ec)) return Order::reverse;
  if (sr > er && sc < ec) return Order::mirrored_reverse;
  if (sr < er && sc > ec) return Order::mirrored_forward;
  return Order::forward;
}

// `row`'s node and row at column `col`, clamped to `row`'s page
// when that page is one of the list's.
Pin corner(const Pin& row, std::uint16_t col, bool row_found) {
  Pin p = row;
  p.x = row_found ? clamp_col(col, row.node) : col;
  return p;
}

}  // namespace

// --- Selection

void Selection::set_start(Pin p) {
  if (is_tracked()) {
    *bounds.tracked.start = p;
  } else {
    bounds.untracked.start = p;
  }
}

void Selection::set_end(Pin p) {
  if (is_tracked()) {
    *bounds.tracked.end = p;
  } else {
    bounds.untracked.end = p;
  }
}

std::expected<Selection, page_list::Error> Selection::track(PageList& list) const {
  auto s = list.track_pin(start());
  if (!s) return std::unexpected(s.error());
  auto e = list.track_pin(end());
  if (!e) {
    list.untrack_pin(*s);
    return std::unexpected(e.error());
  }
  Selection out;
  out.bounds.tag = Bounds::Tag::tracked;
  out.bounds.tracked = {*s, *e};
  out.rectangle = rectangle;
  return out;
}

void Selection::untrack(PageList& list) {
  if (!is_tracked()) return;
  const Pin s = *bounds.tracked.start;
  const Pin e = *bounds.tracked.end;
  list.untrack_pin(bounds.tracked.start);
  list.untrack_pin(bounds.tracked.end);
  bounds = Bounds{};
  bounds.untracked = {s, e};
}

Selection::Order Selection::order(const PageList& list) const {
  const Pin s = start(), e = end();
  auto [as, ae] = absolute_pair(list, s, e);
  return order_of(rectangle, as, ae);
}

Pin Selection::top_left(const PageList& list) const {
  const Pin s = start(), e = end();
  auto [as, ae] = absolute_pair(list, s, e);
  switch (order_of(rectangle, as, ae)) {
    case Order::forward: return s;
    case Order::reverse: return e;
    case Order::mirrored_forward: return corner(s, e.x, as.found);
    case Order::mirrored_reverse: return corner(e, s.x, ae.found);
  }
  return s;
}

Pin Selection::bottom_right(const PageList& list) const {
  const Pin s = start(), e = end();
  auto [as, ae] = absolute_pair(list, s, e);
  switch (order_of(rectangle, as, ae)) {
    case Order::forward: return e;
    case Order::reverse: return s;
    case Order::mirrored_forward: return corner(e, s.x, ae.found);
    case Order::mirrored_reverse: return corner(s, e.x, as.found);
  }
  return e;
}

bool Selection::eql(const Selection& o) const {
  return start().eql(o.start()) && end().eql(o.end()) && rectangle == o.rectangle;
}

bool Selection::contains(const PageList& list, const Pin& p) const {
  if (!valid(list, p)) return false;
  const Pin tl = top_left(list), br = bottom_right(list);
  const selection::Absolute ap = selection::absolute(list, p);
  auto [atl, abr] = absolute_pair(list, tl, br);
  if (ap.y < atl.y || ap.y > abr.y) return false;
  if (rectangle) return p.x >= tl.x && p.x <= br.x;
  if (ap.y == atl.y && p.x < tl.x) return false;
  if (ap.y == abr.y && p.x > br.x) return false;
  return true;
}

std::optional<Selection> Selection::contained_row_cached(
    bool rectangle, const Pin& top_left, const Pin& bottom_right, const Pin& row,
    std::uint16_t top_left_x, std::uint32_t top_left_y, std::uint16_t bottom_right_x,
    std::uint32_t bottom_right_y, std::uint32_t row_y) {
  if (row.node == nullptr || row_y < top_left_y || row_y > bottom_right_y) return std::nullopt;
  if (rectangle)
    return init(at(row, clamp_col(top_left_x, row.node)),
                at(row, clamp_col(bottom_right_x, row.node)), true);
  const bool first = row_y == top_left_y;
  const bool last = row_y == bottom_right_y;
  if (first && last) return init(top_left, bottom_right);
  if (first) return init(top_left, at(row, last_col(row.node)));
  if (last) return init(at(row, 0), bottom_right);
  return init(at(row, 0), at(row, last_col(row.node)));
}

std::optional<Selection> Selection::contained_row(const PageList& list, const Pin& row) const {
  if (!valid(list, row)) return std::nullopt;
  const Pin tl = top_left(list), br = bottom_right(list);
  auto [atl, abr] = absolute_pair(list, tl, br);
  const selection::Absolute ar = selection::absolute(list, row);
  return contained_row_cached(rectangle, tl, br, row, tl.x, atl.y, br.x, abr.y, ar.y);
}

namespace selection {

Absolute absolute(const PageList& list, const Pin& p) { return absolute_pair(list, p, p).first; }

std::optional<std::uint32_t> select_word_codepoint(const PageList& list, const Pin& p) {
  if (!valid(list, p)) return std::nullopt;
  return word_cp(p);
}

namespace {

std::optional<Selection> word_at(const Pin& p, std::span<const std::uint32_t> boundaries) {
  const std::optional<std::uint32_t> c = word_cp(p);
  if (!c) return std::nullopt;
  const bool boundary = listed(boundaries, *c);
  auto same_class = [&](const Pin& q) {
    const std::optional<std::uint32_t> w = word_cp(q);
    return w && listed(boundaries, *w) == boundary;
  };

  Pin end = p;
  while (true) {
    std::optional<Pin> n = step_in_line_forward(end);
    if (!n || !same_class(*n)) break;
    end = *n;
  }
  Pin start = p;
  while (true) {
    std::optional<Pin> n = step_in_line_backward(start);
    if (!n || !same_class(*n)) break;
    start = *n;
  }
  return Selection::init(start, end);
}

std::optional<Selection> line_at(const LineOptions& opts) {
  const Pin clicked = opts.pin;
  const bool boundary = opts.semantic_prompt_boundary;
  const SemanticContent z = zone(clicked);
  auto other = [&](const Pin& row, std::uint16_t x) { return zone(at(row, x)) != z; };

  // Start: leftwards on the clicked row, then up through soft-wrapped rows.
  std::optional<Pin> start;
  if (boundary) {
    for (int x = clicked.x; x >= 0; --x) {
      if (other(clicked, static_cast<std::uint16_t>(x))) {
        start = at(clicked, static_cast<std::uint16_t>(x + 1));
        break;
      }
    }
  }
  if (!start) {
    Pin cur = at(clicked, 0);
    while (!start) {
      std::optional<Pin> above = prev_row_end(cur);
      if (!above || !above->row()->wraps()) {
        start = cur;
        break;
      }
      if (boundary) {
        if (other(*above, above->x)) {
          start = cur;
          break;
        }
        for (int x = static_cast<int>(above->x) - 1; x >= 0; --x) {
          if (other(*above, static_cast<std::uint16_t>(x))) {
            start = at(*above, static_cast<std::uint16_t>(x + 1));
            break;
          }
        }
      }
      cur = at(*above, 0);
    }
  }

  // End: rightwards on the clicked row, then down while rows wrap.
  std::optional<Pin> end;
  Pin cur = clicked;
  std::optional<Pin> prev;
  std::uint16_t from = clicked.x;
  while (!end) {
    const std::uint16_t cols = cur.node->cols();
    if (boundary) {
      if (prev && other(cur, 0)) {
        end = at(*prev, last_col(prev->node));
        break;
      }
      for (std::uint16_t x = from; x < cols; ++x) {
        if (other(cur, x)) {
          end = at(cur, static_cast<std::uint16_t>(x - 1));
          break;
        }
      }
      if (end) break;
    }
    if (!cur.row()->wraps()) {
      end = at(cur, last_col(cur.node));
      break;
    }
    std::optional<Pin> n = next_row(cur);
    if (!n) return std::nullopt;
    prev = cur;
    cur = *n;
    from = 0;
  }

  Pin s = *start, e = *end;
  if (opts.whitespace) {
    const std::span<const std::uint32_t> ws = *opts.whitespace;
    auto blank = [&](const Pin& q) {
      const Cell& c = cell_of(q);
      return !c.has_text() || listed(ws, c.codepoint());
    };
    while (blank(s)) {
      if (s.eql(e)) return std::nullopt;
      std::optional<Pin> n = s.right_wrap();
      if (!n) return std::nullopt;
      s = *n;
    }
    while (blank(e) && !e.eql(s)) {
      std::optional<Pin> n = e.left_wrap();
      if (!n) break;
      e = *n;
    }
  }
  return Selection::init(s, e);
}

std::optional<Selection> output_at(const PageList& list, const Pin& p) {
  if (zone(p) != SemanticContent::output) return std::nullopt;

  std::optional<Pin> prompt = list.prompt_iterator(Direction::up, p, std::nullopt).next();
  if (!prompt) {
    std::optional<Pin> below = list.prompt_iterator(Direction::down, p, std::nullopt).next();
    if (!below) return std::nullopt;
    const Pin first = list.get_top_left(point::Tag::screen);
    if (below->same_row(first)) return std::nullopt;
    std::optional<Pin> e = prev_row_end(*below);
    if (!e) return std::nullopt;
    while (!has_text(*e)) {
      if (e->eql(first)) return std::nullopt;
      e = e->left_wrap();
      if (!e) return std::nullopt;
    }
    return Selection::init(first, *e);
  }

  page_list::PromptIterator down = list.prompt_iterator(Direction::down, *prompt, std::nullopt);
  (void)down.next();  // the prompt itself
  std::optional<Pin> range_end;
  if (std::optional<Pin> next = down.next()) {
    range_end = prev_row_end(*next);
  } else {
    range_end = list.get_bottom_right(point::Tag::screen);
  }
  if (!range_end) return std::nullopt;

  Pin q = at(*prompt, 0);
  while (zone(q) != SemanticContent::output || !has_text(q)) {
    if (q.eql(*range_end)) return std::nullopt;
    std::optional<Pin> n = q.right_wrap();
    if (!n) return std::nullopt;
    q = *n;
  }
  const Pin start = q;
  Pin end = q;
  while (!q.eql(*range_end)) {
    std::optional<Pin> n = q.right_wrap();
    if (!n || zone(*n) != SemanticContent::output) break;
    q = *n;
    if (has_text(q)) end = q;
  }
  return Selection::init(start, end);
}

std::optional<Selection> word_between(const Pin& start, const Pin& end,
                                      std::span<const std::uint32_t> boundaries) {
  const bool forward = start.before(end);
  std::optional<Pin> cur = start;
  while (cur) {
    if (std::optional<Selection> s = word_at(*cur, boundaries)) return s;
    if (cur->eql(end)) return std::nullopt;
    cur = forward ? cur->right_wrap() : cur->left_wrap();
  }
  return std::nullopt;
}

}  // namespace

std::optional<Selection> select_word(const PageList& list, const Pin& p,
                                     std::span<const std::uint32_t> boundaries) {
  if (!valid(list, p)) return std::nullopt;
  return word_at(p, boundaries);
}

std::optional<Selection> select_word_between(const PageList& list, const Pin& start,
                                             const Pin& end,
                                             std::span<const std::uint32_t> boundaries) {
  if (!valid(list, start) || !valid(list, end)) return std::nullopt;
  return word_between(start, end, boundaries);
}

std::optional<Selection> select_line(const PageList& list, const LineOptions& opts) {
  if (!valid(list, opts.pin)) return std::nullopt;
  return line_at(opts);
}

std::optional<Selection> select_output(const PageList& list, const Pin& p) {
  if (!valid(list, p)) return std::nullopt;
  return output_at(list, p);
}

}  // namespace selection

// --- SelectionGesture

namespace {

// Pixel to cell offset: whole pixels from the grid's left edge, capped at
// the grid's last pixel, within a cell.
std::uint32_t cell_offset(double x, std::uint32_t grid_left, std::uint32_t limit,
                          std::uint32_t cell_width) {
  std::uint32_t px = 0;
  if (x >= 4294967295.0) {
    px = 0xFFFFFFFFu;
  } else if (x > 0) {
    px = static_cast<std::uint32_t>(x);
  }
  px = px > grid_left ? px - grid_left : 0;
  px = std::min(px, limit);
  return px % cell_width;
}

}  // namespace

std::optional<Selection> SelectionGesture::drag(const Screens& screens, const DragEvent& ev) {
  if (click_count == 0 || anchor == nullptr) return std::nullopt;
  if (screens.active_key != screen_key) return std::nullopt;
  if (screens.generation && *screens.generation != screen_generation) return std::nullopt;
  if (screens.pages == nullptr) return std::nullopt;
  const PageList& list = *screens.pages;
  if (!valid(list, *anchor) || !valid(list, ev.pin)) return std::nullopt;

  const Pin a = *anchor;
  if (!ev.pin.eql(a)) dragged = true;
  if (ev.y <= 1.0) {
    autoscroll = Autoscroll::up;
  } else if (ev.y > static_cast<double>(ev.height) - 1.0) {
    autoscroll = Autoscroll::down;
  } else {
    autoscroll = Autoscroll::none;
  }

  // Two selections joined in the direction of the drag.
  const bool forward = !ev.pin.before(a);
  auto join = [&](const Selection& at_anchor, const Selection& at_pointer) {
    return forward ? Selection::init(at_anchor.start(), at_pointer.end())
                   : Selection::init(at_pointer.start(), at_anchor.end());
  };

  switch (mode) {
    case Mode::word: {
      auto fwd = selection::word_between(a, ev.pin, ev.word_boundaries);
      auto back = selection::word_between(ev.pin, a, ev.word_boundaries);
      if (!fwd || !back) return std::nullopt;
      return join(*fwd, *back);
    }
    case Mode::line: {
      const std::span<const std::uint32_t> ws = selection_codepoints::default_line_whitespace;
      auto l1 = selection::line_at({a, ws, true});
      if (!l1) return std::nullopt;
      auto l2 = selection::line_at({ev.pin, ws, true});
      if (!l2) l2 = selection::line_at({ev.pin, std::nullopt, true});
      if (!l2) return std::nullopt;
      return join(*l1, *l2);
    }
    case Mode::output: {
      auto o1 = selection::output_at(list, a);
      if (!o1) return std::nullopt;
      auto o2 = selection::output_at(list, ev.pin);
      if (!o2) return o1;
      return join(*o1, *o2);
    }
    case Mode::character:
      return drag_character(a, ev);
  }
  return std::nullopt;
}

std::optional<Selection> SelectionGesture::drag_character(const Pin& a, const DragEvent& ev) {
  if (ev.columns == 0 || ev.cell_width == 0) return std::nullopt;
  const Pin& e = ev.pin;

  const std::uint64_t width = ev.cell_width;
  const std::uint32_t threshold = static_cast<std::uint32_t>((width * 6 + 5) / 10);
  const std::uint64_t product = std::uint64_t{ev.columns} * width;
  const std::uint32_t limit =
      product > 0xFFFFFFFFull ? 0xFFFFFFFEu : static_cast<std::uint32_t>(product - 1);
  const std::uint32_t press_off = cell_offset(press_x, ev.grid_left, limit, ev.cell_width);
  const std::uint32_t cur_off = cell_offset(ev.x, ev.grid_left, limit, ev.cell_width);

  const bool same = ev.rectangle ? e.x == a.x : e.eql(a);
  bool backward;
  if (e.eql(a) || (ev.rectangle && e.x == a.x)) {
    backward = cur_off < press_off;
  } else if (ev.rectangle) {
    backward = e.x < a.x;
  } else {
    backward = e.before(a);
  }

  auto next = [&](const Pin& p) -> Pin {
    if (ev.rectangle) {
      return p.x + 1u < p.node->cols() ? at(p, static_cast<std::uint16_t>(p.x + 1)) : p;
    }
    return p.right_wrap().value_or(p);
  };
  auto prev = [&](const Pin& p) -> Pin {
    if (ev.rectangle) return p.x > 0 ? at(p, static_cast<std::uint16_t>(p.x - 1)) : p;
    return p.left_wrap().value_or(p);
  };

  const bool anchor_in = backward ? press_off >= threshold : press_off < threshold;
  const bool pointer_in = backward ? cur_off < threshold : cur_off >= threshold;
  if (same && !(anchor_in && pointer_in)) return std::nullopt;

  const Pin start = anchor_in ? a : (backward ? prev(a) : next(a));
  const Pin end = pointer_in ? e : (backward ? next(e) : prev(e));
  if (!anchor_in && !pointer_in && (ev.rectangle ? end.x == a.x : end.eql(a)))
    return std::nullopt;

  dragged = true;
  return Selection::init(start, end, ev.rectangle);
}

}  // namespace vorlen::terminal
