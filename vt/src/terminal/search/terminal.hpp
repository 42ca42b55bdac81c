// Search of a whole terminal: one screen search per screen the terminal has,
// the matches on the viewport's pages kept ready for painting, and selection
// that scrolls the viewport to the selected match.
//
// Work is split in two: `feed` reads the terminal (the active area, the
// viewport and the next history pages), `tick` searches text that feeds
// already copied and does not touch the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "terminal/highlight.hpp"
#include "terminal/search/screen.hpp"
#include "terminal/search/sliding_window.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal::search::terminal {

using ScreenKey = ::vorlen::terminal::terminal::ScreenSet::Key;
inline constexpr std::size_t kScreenKeys = 2;

constexpr std::string_view screen_key_name(ScreenKey k) {
  return k == ScreenKey::primary ? "primary" : "alternate";
}

// A page shown in the viewport at the last feed.
struct PageRef {
  page_list::Node* node = nullptr;
  std::uint64_t serial = 0;
  friend bool operator==(const PageRef&, const PageRef&) = default;
};

class TerminalSearch {
 public:
  using Flattened = highlight::Flattened;
  using ScreenSearch = screen::ScreenSearch;

  TerminalSearch() = default;
  TerminalSearch(TerminalSearch&& o) noexcept { steal(o); }
  TerminalSearch& operator=(TerminalSearch&& o) noexcept {
    if (this != &o) {
      deinit(nullptr);
      steal(o);
    }
    return *this;
  }
  TerminalSearch(const TerminalSearch&) = delete;
  TerminalSearch& operator=(const TerminalSearch&) = delete;
  // Frees without a terminal; owners whose terminal still lives call
  // `deinit(&terminal)` first so the screen searches untrack their pins.
  ~TerminalSearch() { deinit(nullptr); }

  // A search for `needle` with no screen searches yet (status needs feed).
  static std::expected<TerminalSearch, Error> init(lib::allocator::Allocator alloc,
                                                   std::string_view needle);
  // Frees everything. With a terminal, a screen search whose screen is still
  // the one it searched untracks its pins; without one nothing is untracked.
  void deinit(const Terminal* t);

  // Reads the terminal: follows its screens, reloads the active area (a host
  // feed, after output), refills the viewport window when the viewport shows
  // other pages and loads history pages. Failures are logged.
  void feed(Terminal& t, bool host);
  // Searches text copied by earlier feeds. Failures are logged.
  void tick();
  screen::Status status() const;

  // Moves the selection of the current screen; true when a match is
  // selected. Unless `no_scroll`, scrolls the viewport to a selected match
  // it does not show.
  std::expected<bool, Error> select(Terminal& t, screen::Select which, bool no_scroll);

  // Collects the viewport matches again when the viewport window was
  // refilled since they were last collected.
  std::expected<void, Error> update_viewport_matches();
  bool viewport_matches_stale() const { return viewport_stale_; }
  std::span<const Flattened> viewport_matches() const { return viewport_matches_.items(); }

  std::string_view needle() const {
    auto n = viewport_.needle();
    return {reinterpret_cast<const char*>(n.data()), n.size()};
  }
  ScreenKey current_key() const { return current_; }
  // The screen search of the current key, if any.
  const ScreenSearch* current() const;
  const std::optional<ScreenSearch>& screen_search(ScreenKey k) const {
    return screens_[index(k)];
  }

 private:
  static constexpr std::size_t index(ScreenKey k) { return static_cast<std::size_t>(k); }
  // Whether the screen search of `k` still searches the terminal's screen.
  bool same_screen(const Terminal& t, ScreenKey k) const;
  std::expected<void, Error> update_viewport(Screen& s);
  std::expected<void, Error> refill_viewport();
  void clear_viewport_matches();
  void steal(TerminalSearch& o) noexcept;

  lib::allocator::Allocator alloc_{};
  sliding_window::SlidingWindow viewport_{};
  lib::array_list::ArrayList<PageRef> viewport_pages_{};
  bool output_fed_ = false;
  std::array<std::optional<ScreenSearch>, kScreenKeys> screens_{};
  std::array<std::optional<std::uint64_t>, kScreenKeys> generations_{};
  lib::array_list::ArrayList<Flattened> viewport_matches_{};
  bool viewport_stale_ = false;
  ScreenKey current_ = ScreenKey::primary;
  bool live_ = false;
};

}  // namespace vorlen::terminal::search::terminal
