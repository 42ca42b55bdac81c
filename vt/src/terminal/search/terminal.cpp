#include "terminal/search/terminal.hpp"

#include "lib/log.hpp"

namespace vorlen::terminal::search::terminal {

using page_list::Node;
using page_list::Pin;
using sliding_window::Direction;
using sliding_window::SlidingWindow;

namespace {

constexpr std::string_view kScope = "search_terminal";
constexpr std::array<ScreenKey, kScreenKeys> kKeys{ScreenKey::primary, ScreenKey::alternate};

// The viewport's rows as runs per page, top to bottom.
page_list::PageIterator viewport_chunks(const PageList& pages) {
  const Pin top = pages.get_top_left(point::Tag::viewport);
  return page_list::PageIterator::counted(top, page_list::Direction::down, pages.rows);
}

}  // namespace

std::expected<TerminalSearch, Error> TerminalSearch::init(lib::allocator::Allocator alloc,
                                                          std::string_view needle) {
  auto w = SlidingWindow::init(alloc, Direction::forward, needle);
  if (!w) return std::unexpected(w.error());
  TerminalSearch s;
  s.alloc_ = alloc;
  s.viewport_ = std::move(*w);
  s.output_fed_ = true;
  s.viewport_stale_ = true;
  s.current_ = ScreenKey::primary;
  s.live_ = true;
  return s;
}

void TerminalSearch::steal(TerminalSearch& o) noexcept {
  alloc_ = o.alloc_;
  viewport_ = std::move(o.viewport_);
  viewport_pages_ = o.viewport_pages_;
  output_fed_ = o.output_fed_;
  screens_ = std::move(o.screens_);
  generations_ = o.generations_;
  viewport_matches_ = o.viewport_matches_;
  viewport_stale_ = o.viewport_stale_;
  current_ = o.current_;
  live_ = o.live_;
  o.viewport_pages_ = {};
  for (auto& s : o.screens_) {
    if (s) s->deinit_internal(false);  // moved from: owns nothing
    s.reset();
  }
  o.viewport_matches_ = {};
  o.live_ = false;
}

void TerminalSearch::deinit(const Terminal* t) {
  if (!live_) return;
  clear_viewport_matches();
  viewport_matches_.deinit(alloc_);
  viewport_pages_.deinit(alloc_);
  viewport_.deinit();
  for (ScreenKey k : kKeys) {
    auto& s = screens_[index(k)];
    if (!s) continue;
    s->deinit_internal(t != nullptr && same_screen(*t, k));
    s.reset();
  }
  live_ = false;
}

bool TerminalSearch::same_screen(const Terminal& t, ScreenKey k) const {
  const auto& s = screens_[index(k)];
  const Screen* scr = t.screens.get(k);
  if (!s || scr == nullptr || s->page_list() != &scr->pages) return false;
  const auto& gen = generations_[index(k)];
  return !gen || *gen == t.screens.generations[index(k)];
}

const screen::ScreenSearch* TerminalSearch::current() const {
  const auto& s = screens_[index(current_)];
  return s ? &*s : nullptr;
}

void TerminalSearch::clear_viewport_matches() {
  for (Flattened& f : viewport_matches_.items()) f.deinit(alloc_);
  viewport_matches_.clear();
}

void TerminalSearch::feed(Terminal& t, bool host) {
  current_ = t.screens.active_key;

  // Screens that went away or were replaced lose their search; their page
  // lists may be gone, so nothing is untracked.
  for (ScreenKey k : kKeys) {
    auto& s = screens_[index(k)];
    if (!s || same_screen(t, k)) continue;
    s->deinit_internal(false);
    s.reset();
    generations_[index(k)].reset();
  }

  for (ScreenKey k : kKeys) {
    Screen* scr = t.screens.get(k);
    auto& s = screens_[index(k)];
    if (scr == nullptr || s) continue;
    auto built = ScreenSearch::init(alloc_, scr->pages, needle(), &scr->no_scrollback);
    if (!built) {
      lib::log::warn(kScope, "error initializing screen search for key={} err={}",
                     screen_key_name(k), built.error());
      continue;
    }
    s = std::move(*built);
    generations_[index(k)] = t.screens.generations[index(k)];
  }

  if (host) {
    output_fed_ = true;
    if (auto& s = screens_[index(current_)]; s)
      if (auto r = s->reload_active(); !r)
        lib::log::warn(kScope, "error reloading active area for screen key={} err={}",
                       screen_key_name(current_), r.error());
  }

  if (auto r = update_viewport(t.screen()); !r)
    lib::log::warn(kScope, "error updating viewport search err={}", r.error());

  for (ScreenKey k : kKeys) {
    auto& s = screens_[index(k)];
    if (!s) continue;
    if (s->state() != screen::State::need_history && s->state() != screen::State::complete)
      continue;
    if (auto r = s->load_history(); !r)
      lib::log::warn(kScope, "error feeding screen search key={} err={}", screen_key_name(k),
                     r.error());
  }
}

std::expected<void, Error> TerminalSearch::update_viewport(Screen& scr) {
  const PageList& pages = scr.pages;
  if (viewport_pages_.capacity < pages.rows) {
    const std::size_t r = pages.rows;
    if (!viewport_pages_.ensure_capacity(alloc_, r + r / 2 + 8))
      return std::unexpected(Error::OutOfMemory);
  }

  // The pages shown now, compared with those shown at the last feed.
  bool differs = false;
  std::size_t n = 0;
  bool shows_bottom = false;
  const Node* active_top = pages.get_top_left(point::Tag::active).node;
  auto it = viewport_chunks(pages);
  while (auto c = it.next()) {
    const PageRef ref{c->node, c->node->serial};
    if (n >= viewport_pages_.capacity)
      if (!viewport_pages_.ensure_capacity(alloc_, n + 1)) {
        viewport_pages_.clear();
        return std::unexpected(Error::OutOfMemory);
      }
    if (n >= viewport_pages_.len || viewport_pages_.data[n] != ref) differs = true;
    viewport_pages_.data[n] = ref;
    if (n >= viewport_pages_.len) viewport_pages_.len = n + 1;
    shows_bottom = shows_bottom || c->node == pages.pages.last || c->node == active_top;
    ++n;
  }
  if (n != viewport_pages_.len) differs = true;
  viewport_pages_.len = n;

  if (!differs) {
    if (!output_fed_) return {};
    output_fed_ = false;
    if (!shows_bottom) return {};
  }
  output_fed_ = false;
  return refill_viewport();
}

std::expected<void, Error> TerminalSearch::refill_viewport() {
  viewport_.clear_and_retain_capacity();
  auto fail = [&](Error e) {
    // The next feed fills the window again.
    viewport_pages_.clear();
    viewport_.clear_and_retain_capacity();
    return std::unexpected(e);
  };
  if (viewport_pages_.len == 0) {
    viewport_stale_ = true;
    return {};
  }
  const std::size_t n = viewport_.needle().size();
  const std::size_t need = n > 0 ? n - 1 : 0;

  // Soft-wrapped pages right above the viewport whose text a match reaching
  // into it could start in.
  Node* const first = viewport_pages_.data[0].node;
  Node* top = first;
  std::size_t above = 0;
  for (Node* p = first->prev; p != nullptr; p = p->prev) {
    if (top != first && above >= need) break;
    auto rp = ReadPage::of(*p, alloc_);
    if (!rp) return fail(rp.error());
    const bool wraps = last_row_wraps(rp->page());
    const std::size_t bytes = wraps ? page_text_bytes(rp->page()) : 0;
    rp->free();
    if (!wraps) break;
    above += bytes;
    top = p;
  }
  for (Node* p = top; p != first; p = p->next)
    if (auto r = viewport_.append_if_wrapped(p); !r) return fail(r.error());

  bool wrapped = false;
  for (const PageRef& ref : viewport_pages_.items()) {
    auto r = append_node(viewport_, ref.node);
    if (!r) return fail(r.error());
    wrapped = r->wrapped;
  }

  // Pages below that a match starting in the viewport could run into.
  std::size_t below = 0;
  for (Node* p = viewport_pages_.back().node->next; p != nullptr && wrapped && below < need;
       p = p->next) {
    auto r = append_node(viewport_, p);
    if (!r) return fail(r.error());
    below += r->bytes;
    wrapped = r->wrapped;
  }
  viewport_stale_ = true;
  return {};
}

void TerminalSearch::tick() {
  for (ScreenKey k : kKeys) {
    auto& s = screens_[index(k)];
    if (!s) continue;
    std::expected<void, Error> r{};
    switch (s->state()) {
      case screen::State::scan_active: r = s->tick_active(); break;
      case screen::State::scan_history: r = s->search_history(); break;
      case screen::State::need_history:
      case screen::State::complete: break;
    }
    if (!r)
      lib::log::warn(kScope, "error ticking screen search key={} err={}", screen_key_name(k),
                     r.error());
  }
}

screen::Status TerminalSearch::status() const {
  bool any = false;
  bool waiting = false;
  for (const auto& s : screens_) {
    if (!s) continue;
    any = true;
    switch (s->state()) {
      case screen::State::scan_active:
      case screen::State::scan_history: return screen::Status::working;
      case screen::State::need_history: waiting = true; break;
      case screen::State::complete: break;
    }
  }
  if (!any || waiting) return screen::Status::needs_feed;
  return screen::Status::done;
}

std::expected<void, Error> TerminalSearch::update_viewport_matches() {
  if (!viewport_stale_) return {};
  viewport_stale_ = false;
  clear_viewport_matches();
  while (auto m = viewport_.next()) {
    auto c = m->clone(alloc_);
    if (c && viewport_matches_.append(alloc_, *c)) continue;
    if (c) c->deinit(alloc_);
    clear_viewport_matches();
    viewport_pages_.clear();  // the next feed refills the window
    viewport_.clear_and_retain_capacity();
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

std::expected<bool, Error> TerminalSearch::select(Terminal& t, screen::Select which,
                                                  bool no_scroll) {
  feed(t, false);
  auto& s = screens_[index(current_)];
  if (!s) return false;
  auto picked = s->select(which);
  if (!picked) return std::unexpected(picked.error());
  if (!*picked || !s->selected()) return false;

  Screen* scr = t.screens.get(current_);
  if (no_scroll || scr == nullptr) return true;

  const Flattened& m = s->match(s->selected()->idx);
  auto it = viewport_chunks(scr->pages);
  while (auto c = it.next()) {
    for (std::size_t i = 0; i < m.chunks.len; ++i) {
      if (m.chunks.nodes[i] == c->node && m.chunks.starts[i] < c->end &&
          c->start < m.chunks.ends[i])
        return true;
    }
  }

  // Off screen: its first row becomes the viewport's top row. The images
  // are marked for redraw as every viewport scroll does.
  scr->kitty_images.dirty = true;
  scr->pages.scroll(PageList::Scroll::to_pin(m.start_pin()));
  return true;
}

}  // namespace vorlen::terminal::search::terminal
