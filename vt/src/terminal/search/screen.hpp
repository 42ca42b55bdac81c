// Search of one screen: its active area is searched again on every reload,
// its history once, a page at a time going up. All matches form one list,
// index 0 the lowest match of the active area; one of them may be selected,
// and the selection follows the text.
//
// The screen is reached through its page list and its no-scrollback flag;
// the rest of the screen (its own selection, the viewport) belongs to the
// terminal search that drives this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "terminal/highlight.hpp"
#include "terminal/page_list.hpp"
#include "terminal/search/sliding_window.hpp"

namespace vorlen::terminal::search {

namespace pagelist {

// Reverse search of a page list's history, going up from a tracked pin on
// the bottom-right cell of the topmost page loaded so far.
struct PageListSearch {
  PageList* list = nullptr;
  sliding_window::SlidingWindow window{};
  page_list::Pin* pin = nullptr;

  void deinit(bool untrack);
};

}  // namespace pagelist

namespace screen {

enum class State : std::uint8_t { scan_active = 0, scan_history = 1, need_history = 2, complete = 3 };

// What the driver does next: tick, feed, or nothing.
enum class Status : std::uint32_t { working = 0, needs_feed = 1, done = 2 };

enum class Select : std::uint8_t { next, previous };

struct SelectedMatch {
  std::size_t idx = 0;
  page_list::Pin* start = nullptr;
  page_list::Pin* end = nullptr;

  void deinit(PageList& list);
};

class ScreenSearch {
 public:
  using Flattened = highlight::Flattened;

  ScreenSearch() = default;
  ScreenSearch(ScreenSearch&& o) noexcept { steal(o); }
  ScreenSearch& operator=(ScreenSearch&& o) noexcept {
    if (this != &o) {
      deinit_internal(true);
      steal(o);
    }
    return *this;
  }
  ScreenSearch(const ScreenSearch&) = delete;
  ScreenSearch& operator=(const ScreenSearch&) = delete;
  ~ScreenSearch() { deinit_internal(true); }

  // Builds a search of the screen whose page list is `pages` and loads and
  // searches its active area. `no_scrollback` is the screen's flag (read at
  // every reload); null: the screen keeps scrollback.
  static std::expected<ScreenSearch, Error> init(lib::allocator::Allocator alloc,
                                                 PageList& pages, std::string_view needle,
                                                 const bool* no_scrollback = nullptr);
  // Frees everything; with `untrack` the pins are untracked from the page
  // list first (false when the page list is gone or replaced).
  void deinit_internal(bool untrack);

  // Brings the search up to date after the screen changed.
  std::expected<void, Error> reload_active();
  // Searches the active window to its end into the active results.
  std::expected<void, Error> tick_active();
  // Searches the history text loaded so far (state scan_history).
  std::expected<void, Error> search_history();
  // Loads history pages holding needle-length new bytes (states
  // need_history and complete).
  std::expected<void, Error> load_history();
  // Drops history results whose pages are gone.
  void prune_history();

  // Reloads, prunes and moves the selection; true when a match is selected.
  std::expected<bool, Error> select(Select which);
  std::expected<bool, Error> select_next();
  std::expected<bool, Error> select_prev();

  // One driver step each: `feed` reads the page list (reloading first for a
  // host feed), `tick` searches text copied before.
  std::expected<void, Error> feed(bool host);
  std::expected<void, Error> tick();
  Status status() const;

  State state() const { return state_; }
  std::size_t match_count() const { return active_results_.len + history_results_.len; }
  // Match `i` of the combined list.
  const Flattened& match(std::size_t i) const;
  const std::optional<SelectedMatch>& selected() const { return selected_; }
  std::span<const Flattened> active_results() const { return active_results_.items(); }
  std::span<const Flattened> history_results() const { return history_results_.items(); }
  bool has_history() const { return history_.has_value(); }
  PageList* page_list() const { return pages_; }
  std::string_view needle() const {
    auto n = active_.needle();
    return {reinterpret_cast<const char*>(n.data()), n.size()};
  }

 private:
  struct History {
    pagelist::PageListSearch search{};
    page_list::Pin* start = nullptr;
    // The page the history window began with; matches on it belong to the
    // active search or to the pages moved into the history after it.
    page_list::Node* first_node = nullptr;
    std::uint64_t first_serial = 0;
  };

  struct ActiveArea {
    page_list::Node* top = nullptr;  // page holding the active area's top row
    std::uint16_t top_row = 0;       // first active row in it
  };

  bool size_changed() const { return pages_->rows != rows_ || pages_->cols != cols_; }
  bool no_scrollback() const { return no_scrollback_ != nullptr && *no_scrollback_; }
  ActiveArea active_area() const;
  std::expected<void, Error> rebuild();
  std::expected<void, Error> reload_window(const ActiveArea& area);
  std::expected<void, Error> update_history(const ActiveArea& area);
  std::expected<void, Error> search_active_window();
  void drop_history();
  void drop_selection();
  void trim_above_active(const ActiveArea& area);
  void keep_selection(std::size_t old_active);
  bool history_match_valid(std::size_t e, std::uint64_t min_serial,
                           page_list::Node*& hint) const;
  std::expected<bool, Error> select_index(std::size_t idx);
  static void free_results(lib::allocator::Allocator a,
                           lib::array_list::ArrayList<Flattened>& list);
  void steal(ScreenSearch& o) noexcept;

  lib::allocator::Allocator alloc_{};
  PageList* pages_ = nullptr;
  const bool* no_scrollback_ = nullptr;
  sliding_window::SlidingWindow active_{};
  std::optional<History> history_{};
  std::optional<SelectedMatch> selected_{};
  lib::array_list::ArrayList<Flattened> history_results_{};  // lowest first
  lib::array_list::ArrayList<Flattened> active_results_{};   // top to bottom
  std::uint16_t rows_ = 0;
  std::uint16_t cols_ = 0;
  // Results the last reload moved from the active area into the history (at
  // the front of the history results).
  std::size_t fresh_history_ = 0;
  // Pages of the active window: the soft-wrapped pages above the active
  // area from `window_first_`, then the active area from `window_top_`.
  page_list::Node* window_first_ = nullptr;
  page_list::Node* window_top_ = nullptr;
  State state_ = State::scan_active;
  bool live_ = false;
};

// Smallest serial among the list's pages: any lower serial names a freed page.
std::uint64_t min_live_serial(const PageList& list);

}  // namespace screen
}  // namespace vorlen::terminal::search
