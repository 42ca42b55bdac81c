#include "terminal/search/screen.hpp"

#include <algorithm>
#include <cstring>

#include "lib/log.hpp"

namespace vorlen::terminal::search {

using page_list::Node;
using page_list::Pin;
using sliding_window::Appended;
using sliding_window::Direction;
using sliding_window::SlidingWindow;

namespace pagelist {

void PageListSearch::deinit(bool untrack) {
  window.deinit();
  if (untrack && pin != nullptr) list->untrack_pin(pin);
  pin = nullptr;
}

}  // namespace pagelist

namespace screen {
namespace {

// Whether `node` lies above `below` in its list.
bool node_above(const Node* node, const Node* below) {
  for (const Node* p = below->prev; p != nullptr; p = p->prev)
    if (p == node) return true;
  return false;
}

// Whether `node` is in the list; the search starts at `hint` (going up, then
// down) and leaves the hint on the node found.
bool find_node(const PageList& list, Node* node, Node*& hint) {
  Node* from = hint != nullptr ? hint : list.pages.last;
  for (Node* p = from; p != nullptr; p = p->prev) {
    if (p == node) {
      hint = p;
      return true;
    }
  }
  for (Node* p = from != nullptr ? from->next : nullptr; p != nullptr; p = p->next) {
    if (p == node) {
      hint = p;
      return true;
    }
  }
  return false;
}

constexpr std::string_view kScope = "search_screen";

}  // namespace

std::uint64_t min_live_serial(const PageList& list) {
  std::uint64_t m = UINT64_MAX;
  for (const Node* n = list.pages.first; n != nullptr; n = n->next) m = std::min(m, n->serial);
  return list.pages.first == nullptr ? 0 : m;
}

void SelectedMatch::deinit(PageList& list) {
  list.untrack_pin(start);
  list.untrack_pin(end);
  start = end = nullptr;
}

std::expected<ScreenSearch, Error> ScreenSearch::init(lib::allocator::Allocator alloc,
                                                      PageList& pages, std::string_view needle,
                                                      const bool* no_scrollback) {
  ScreenSearch s;
  s.alloc_ = alloc;
  s.pages_ = &pages;
  s.no_scrollback_ = no_scrollback;
  s.live_ = true;
  auto w = SlidingWindow::init(alloc, Direction::forward, needle);
  if (!w) return std::unexpected(w.error());
  s.active_ = std::move(*w);
  s.rows_ = pages.rows;
  s.cols_ = pages.cols;
  s.state_ = State::scan_active;
  if (auto r = s.reload_active(); !r) return std::unexpected(r.error());  // `s` untracks
  return s;
}

void ScreenSearch::free_results(lib::allocator::Allocator a,
                                lib::array_list::ArrayList<Flattened>& list) {
  for (Flattened& f : list.items()) f.deinit(a);
  list.clear();
}

void ScreenSearch::deinit_internal(bool untrack) {
  if (!live_) return;
  if (history_) {
    history_->search.deinit(untrack);
    if (untrack) pages_->untrack_pin(history_->start);
    history_.reset();
  }
  if (selected_) {
    if (untrack) selected_->deinit(*pages_);
    selected_.reset();
  }
  free_results(alloc_, history_results_);
  free_results(alloc_, active_results_);
  history_results_.deinit(alloc_);
  active_results_.deinit(alloc_);
  active_.deinit();
  live_ = false;
}

void ScreenSearch::steal(ScreenSearch& o) noexcept {
  alloc_ = o.alloc_;
  pages_ = o.pages_;
  no_scrollback_ = o.no_scrollback_;
  active_ = std::move(o.active_);
  history_ = std::move(o.history_);
  selected_ = o.selected_;
  history_results_ = o.history_results_;
  active_results_ = o.active_results_;
  rows_ = o.rows_;
  cols_ = o.cols_;
  fresh_history_ = o.fresh_history_;
  window_first_ = o.window_first_;
  window_top_ = o.window_top_;
  state_ = o.state_;
  live_ = o.live_;
  o.history_.reset();
  o.selected_.reset();
  o.history_results_ = {};
  o.active_results_ = {};
  o.live_ = false;
}

const highlight::Flattened& ScreenSearch::match(std::size_t i) const {
  const std::size_t a = active_results_.len;
  return i < a ? active_results_.data[a - 1 - i] : history_results_.data[i - a];
}

ScreenSearch::ActiveArea ScreenSearch::active_area() const {
  Node* n = pages_->pages.last;
  std::uint32_t remaining = pages_->rows;
  while (n->prev != nullptr && remaining > n->rows()) {
    remaining -= n->rows();
    n = n->prev;
  }
  const std::uint16_t top_row =
      n->rows() >= remaining ? static_cast<std::uint16_t>(n->rows() - remaining) : 0;
  return {n, top_row};
}

std::expected<void, Error> ScreenSearch::rebuild() {
  auto fresh = init(alloc_, *pages_, needle(), no_scrollback_);
  if (!fresh) return std::unexpected(fresh.error());
  *this = std::move(*fresh);  // frees this one with untracking
  return {};
}

void ScreenSearch::drop_selection() {
  if (!selected_) return;
  selected_->deinit(*pages_);
  selected_.reset();
}

void ScreenSearch::drop_history() {
  history_->search.deinit(true);
  pages_->untrack_pin(history_->start);
  history_.reset();
  // The freed results can no longer be selected.
  if (selected_ && selected_->idx >= active_results_.len) drop_selection();
  free_results(alloc_, history_results_);
}

bool ScreenSearch::history_match_valid(std::size_t e, std::uint64_t min_serial,
                                       Node*& hint) const {
  const highlight::ChunkList& c = history_results_.data[e].chunks;
  for (std::size_t k = 0; k < c.len; ++k) {
    if (c.serials[k] < min_serial) return false;
    if (!find_node(*pages_, c.nodes[k], hint)) return false;
    if (c.nodes[k]->serial != c.serials[k]) return false;
  }
  return true;
}

std::expected<void, Error> ScreenSearch::reload_active() {
  if (size_changed()) return rebuild();

  // The selection: garbage pins ask for a new selection at the end; a
  // selected history match whose pages are gone is just dropped.
  bool reselect = false;
  if (selected_) {
    const std::size_t a = active_results_.len;
    const std::size_t i = selected_->idx;
    const bool garbage = selected_->start->garbage || selected_->end->garbage;
    if (i < a) {
      if (garbage) {
        drop_selection();
        reselect = true;
      }
    } else if (i < match_count()) {
      Node* hint = nullptr;
      if (!history_match_valid(i - a, min_live_serial(*pages_), hint)) {
        drop_selection();
      } else if (garbage) {
        drop_selection();
        reselect = true;
      }
    } else {
      drop_selection();
    }
  }

  const ActiveArea area = active_area();
  fresh_history_ = 0;
  if (auto r = reload_window(area); !r) return r;
  if (!no_scrollback())
    if (auto r = update_history(area); !r) return r;

  const bool selected_active = selected_ && selected_->idx < active_results_.len;
  const std::size_t old_active = active_results_.len;
  const State kept = state_;
  free_results(alloc_, active_results_);
  auto r = search_active_window();
  state_ = kept == State::scan_active ? State::scan_history : kept;
  if (!r) {
    if (selected_active) {
      drop_selection();
      if (auto s = select_next(); !s)
        lib::log::info(kScope, "reload failed to reset search selection err={}", s.error());
    }
    if (reselect)
      if (auto s = select_prev(); !s)
        lib::log::info(kScope, "reload failed to reset search selection err={}", s.error());
    return r;
  }

  if (no_scrollback()) trim_above_active(area);
  keep_selection(old_active);
  if (reselect)
    if (auto s = select_prev(); !s)
      lib::log::info(kScope, "reload failed to reset search selection err={}", s.error());
  return {};
}

std::expected<void, Error> ScreenSearch::reload_window(const ActiveArea& area) {
  active_.clear_and_retain_capacity();
  const std::size_t n = active_.needle().size();
  const std::size_t need = n > 0 ? n - 1 : 0;
  // Soft-wrapped pages right above the active area, enough to hold what a
  // match reaching into it could need.
  Node* first = area.top;
  for (Node* p = area.top->prev; p != nullptr; p = p->prev) {
    auto rp = ReadPage::of(*p, alloc_);
    if (!rp) return std::unexpected(rp.error());
    const bool wraps = last_row_wraps(rp->page());
    const std::size_t bytes = wraps ? page_text_bytes(rp->page()) : 0;
    rp->free();
    if (!wraps) break;
    first = p;
    if (bytes >= need) break;
  }
  window_first_ = first;
  window_top_ = area.top;
  for (Node* p = first; p != nullptr; p = p->next)
    if (auto r = append_node(active_, p); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, Error> ScreenSearch::update_history(const ActiveArea& area) {
  if (history_ && history_->start->garbage) drop_history();

  if (!history_) {
    Node* top = area.top;
    const Pin corner{top, static_cast<std::uint16_t>(top->rows() > 0 ? top->rows() - 1 : 0),
                     static_cast<std::uint16_t>(top->cols() > 0 ? top->cols() - 1 : 0), false};
    auto pin = pages_->track_pin(corner);
    if (!pin) return std::unexpected(Error::OutOfMemory);
    auto w = SlidingWindow::init(alloc_, Direction::reverse, needle());
    if (!w) {
      pages_->untrack_pin(*pin);
      return std::unexpected(w.error());
    }
    if (auto r = append_node(*w, top); !r) {
      pages_->untrack_pin(*pin);
      return std::unexpected(r.error());
    }
    auto start = pages_->track_pin(Pin{top, 0, 0, false});
    if (!start) {
      pages_->untrack_pin(*pin);
      return std::unexpected(Error::OutOfMemory);
    }
    History h;
    h.search.list = pages_;
    h.search.window = std::move(*w);
    h.search.pin = *pin;
    h.start = *start;
    h.first_node = top;
    h.first_serial = top->serial;
    history_ = std::move(h);
    return {};
  }

  Pin* start = history_->start;
  if (start->node == area.top) return {};

  // The active area moved down: search the pages it left, from the start
  // pin's page down to the active area's top page.
  auto tw = SlidingWindow::init(alloc_, Direction::forward, needle());
  if (!tw) return std::unexpected(tw.error());
  Node* p = start->node;
  if (auto r = append_node(*tw, p); !r) return std::unexpected(r.error());
  while (p != area.top && p->next != nullptr) {
    p = p->next;
    if (auto r = append_node(*tw, p); !r) return std::unexpected(r.error());
  }
  lib::array_list::ArrayList<Flattened> fresh{};
  auto fail = [&] {
    free_results(alloc_, fresh);
    fresh.deinit(alloc_);
    return std::unexpected(Error::OutOfMemory);
  };
  while (auto m = tw->next()) {
    if (m->chunks.nodes[0] == area.top) continue;
    auto c = m->clone(alloc_);
    if (!c) return fail();
    if (!fresh.append(alloc_, *c)) {
      c->deinit(alloc_);
      return fail();
    }
  }
  const std::size_t k = fresh.len;
  if (k > 0) {
    if (!history_results_.ensure_capacity(alloc_, history_results_.len + k)) return fail();
    std::reverse(fresh.data, fresh.data + k);
    std::memmove(history_results_.data + k, history_results_.data,
                 history_results_.len * sizeof(Flattened));
    std::memcpy(history_results_.data, fresh.data, k * sizeof(Flattened));
    history_results_.len += k;
    if (selected_ && selected_->idx >= active_results_.len) selected_->idx += k;
    fresh_history_ = k;
  }
  fresh.deinit(alloc_);
  *start = Pin{p, 0, 0, false};
  return {};
}

std::expected<void, Error> ScreenSearch::search_active_window() {
  while (auto m = active_.next()) {
    // With scrollback, a match beginning above the active area's top page is
    // the history's to report.
    if (!no_scrollback() && m->chunks.nodes[0] != window_top_) {
      bool above = false;
      for (Node* p = window_first_; p != window_top_ && p != nullptr; p = p->next)
        above = above || p == m->chunks.nodes[0];
      if (above) continue;
    }
    auto c = m->clone(alloc_);
    if (!c) return std::unexpected(Error::OutOfMemory);
    if (!active_results_.append(alloc_, *c)) {
      c->deinit(alloc_);
      return std::unexpected(Error::OutOfMemory);
    }
  }
  return {};
}

std::expected<void, Error> ScreenSearch::tick_active() {
  if (auto r = search_active_window(); !r) return r;
  state_ = State::scan_history;
  return {};
}

void ScreenSearch::trim_above_active(const ActiveArea& area) {
  std::size_t k = 0;
  for (; k < active_results_.len; ++k) {
    const Flattened& m = active_results_.data[k];
    const Pin e = m.end_pin();
    // The end pin is the match's last cell: a match ending in the first
    // active row, even in its first column, reaches into the active area.
    const bool above = e.node == area.top ? e.y < area.top_row : node_above(e.node, area.top);
    if (!above) break;
  }
  if (k == 0) return;
  for (std::size_t j = 0; j < k; ++j) active_results_.data[j].deinit(alloc_);
  std::memmove(active_results_.data, active_results_.data + k,
               (active_results_.len - k) * sizeof(Flattened));
  active_results_.len -= k;
}

void ScreenSearch::keep_selection(std::size_t old_active) {
  if (!selected_) return;
  const std::size_t a = active_results_.len;
  if (selected_->idx >= old_active) {
    selected_->idx = selected_->idx - old_active + a;
    return;
  }
  for (std::size_t k = 0; k < a; ++k) {
    const Flattened& m = active_results_.data[k];
    if (m.start_pin().eql(*selected_->start) && m.end_pin().eql(*selected_->end)) {
      selected_->idx = a - 1 - k;
      return;
    }
  }
  // A selected match the output pushed into the history stays selected.
  for (std::size_t j = 0; j < fresh_history_; ++j) {
    const Flattened& m = history_results_.data[j];
    if (m.start_pin().eql(*selected_->start) && m.end_pin().eql(*selected_->end)) {
      selected_->idx = a + j;
      return;
    }
  }
  drop_selection();
  if (auto s = select_next(); !s)
    lib::log::info(kScope, "reload failed to reset search selection err={}", s.error());
}

std::expected<void, Error> ScreenSearch::search_history() {
  if (!history_) {
    state_ = State::complete;
    return {};
  }
  while (auto m = history_->search.window.next()) {
    if (m->chunks.nodes[0] == history_->first_node &&
        m->chunks.serials[0] == history_->first_serial)
      continue;
    auto c = m->clone(alloc_);
    if (!c) return std::unexpected(Error::OutOfMemory);
    if (!history_results_.append(alloc_, *c)) {
      c->deinit(alloc_);
      return std::unexpected(Error::OutOfMemory);
    }
  }
  state_ = State::need_history;
  return {};
}

std::expected<void, Error> ScreenSearch::load_history() {
  if (size_changed()) return rebuild();
  if (!history_) {
    state_ = State::complete;
    return {};
  }
  pagelist::PageListSearch& hs = history_->search;
  if (hs.pin->garbage) {
    state_ = State::complete;
    prune_history();
    return {};
  }
  const std::size_t n = needle().size();
  std::size_t total = 0;
  for (Node* prev = hs.pin->node->prev; prev != nullptr; prev = hs.pin->node->prev) {
    auto r = append_node(hs.window, prev);
    if (!r) return std::unexpected(r.error());
    *hs.pin = Pin{prev, static_cast<std::uint16_t>(prev->rows() > 0 ? prev->rows() - 1 : 0),
                  static_cast<std::uint16_t>(prev->cols() > 0 ? prev->cols() - 1 : 0), false};
    total += r->bytes;
    if (total >= n) break;
  }
  if (total > 0) {
    state_ = State::scan_history;
  } else {
    state_ = State::complete;
    prune_history();
  }
  return {};
}

void ScreenSearch::prune_history() {
  const std::uint64_t min_serial = min_live_serial(*pages_);
  const std::size_t a = active_results_.len;
  Node* hint = nullptr;
  std::size_t e = 0;
  while (e < history_results_.len) {
    Flattened& m = history_results_.data[e];
    if (m.chunks.len > 0 && m.chunks.serials[0] < min_serial) {
      if (selected_ && selected_->idx >= a + e) drop_selection();
      for (std::size_t j = e; j < history_results_.len; ++j)
        history_results_.data[j].deinit(alloc_);
      history_results_.len = e;
      return;
    }
    if (m.chunks.len == 0 || history_match_valid(e, min_serial, hint)) {
      ++e;
      continue;
    }
    if (selected_) {
      if (selected_->idx == a + e) {
        drop_selection();
      } else if (selected_->idx > a + e) {
        --selected_->idx;
      }
    }
    m.deinit(alloc_);
    std::memmove(history_results_.data + e, history_results_.data + e + 1,
                 (history_results_.len - e - 1) * sizeof(Flattened));
    --history_results_.len;
  }
}

std::expected<bool, Error> ScreenSearch::select_index(std::size_t idx) {
  const Flattened& m = match(idx);
  auto start = pages_->track_pin(m.start_pin());
  if (!start) return std::unexpected(Error::OutOfMemory);
  auto end = pages_->track_pin(m.end_pin());
  if (!end) {
    pages_->untrack_pin(*start);
    return std::unexpected(Error::OutOfMemory);
  }
  drop_selection();
  selected_ = SelectedMatch{idx, *start, *end};
  return true;
}

std::expected<bool, Error> ScreenSearch::select_next() {
  const std::size_t n = match_count();
  if (n == 0) {
    drop_selection();
    return false;
  }
  if (!selected_) return select_index(0);
  const std::size_t i = selected_->idx;
  return select_index(i + 1 >= n ? 0 : i + 1);
}

std::expected<bool, Error> ScreenSearch::select_prev() {
  const std::size_t n = match_count();
  if (n == 0) {
    drop_selection();
    return false;
  }
  if (!selected_) return select_index(n - 1);
  const std::size_t i = selected_->idx;
  return select_index(i == 0 || i > n ? n - 1 : i - 1);
}

std::expected<bool, Error> ScreenSearch::select(Select which) {
  if (size_changed())
    if (auto r = rebuild(); !r) return std::unexpected(r.error());
  if (auto r = reload_active(); !r) return std::unexpected(r.error());
  prune_history();
  return which == Select::next ? select_next() : select_prev();
}

std::expected<void, Error> ScreenSearch::feed(bool host) {
  if (host)
    if (auto r = reload_active(); !r) return r;
  if (state_ == State::need_history || state_ == State::complete) return load_history();
  return {};
}

std::expected<void, Error> ScreenSearch::tick() {
  switch (state_) {
    case State::scan_active: return tick_active();
    case State::scan_history: return search_history();
    case State::need_history:
    case State::complete: return {};
  }
  return {};
}

Status ScreenSearch::status() const {
  switch (state_) {
    case State::scan_active:
    case State::scan_history: return Status::working;
    case State::need_history: return Status::needs_feed;
    case State::complete: return Status::done;
  }
  return Status::done;
}

}  // namespace screen
}  // namespace vorlen::terminal::search
