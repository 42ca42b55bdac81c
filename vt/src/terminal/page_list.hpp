// The storage of one screen: a doubly linked list of pages holding the
// scrollback (history) on top and the active area (the last `rows` rows) at
// the bottom, with tracked pins, the viewport and scrollback limits by bytes
// and by rows.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"
#include "terminal/page.hpp"
#include "terminal/page_list_iterator.hpp"
#include "terminal/page_list_pin.hpp"
#include "terminal/page_pool.hpp"
#include "terminal/point.hpp"

namespace vorlen::terminal {

namespace page_list {

enum class Error : std::uint8_t { OutOfMemory, OutOfSpace };
constexpr std::string_view error_name(Error e) {
  return e == Error::OutOfMemory ? "OutOfMemory" : "OutOfSpace";
}

// The capacity field that `increase_capacity` grows.
enum class Adjustment : std::uint8_t { styles, grapheme_bytes, hyperlink_bytes, string_bytes };

// The capacity to grow after a row clone failed with `e`; none when the page
// only needs a rebuild at the same capacity.
inline std::optional<Adjustment> adjustment_for(page::CloneError e) {
  switch (e) {
    case page::CloneError::StyleSetOutOfMemory: return Adjustment::styles;
    case page::CloneError::GraphemeMapOutOfMemory:
    case page::CloneError::GraphemeAllocOutOfMemory: return Adjustment::grapheme_bytes;
    case page::CloneError::HyperlinkSetOutOfMemory:
    case page::CloneError::HyperlinkMapOutOfMemory: return Adjustment::hyperlink_bytes;
    case page::CloneError::StringAllocOutOfMemory: return Adjustment::string_bytes;
    case page::CloneError::StyleSetNeedsRehash:
    case page::CloneError::HyperlinkSetNeedsRehash: break;
  }
  return std::nullopt;
}

// Options of a page-list resize.
struct ResizeOptions {
  // The cursor to keep on its character: a tracked pin already on the cursor
  // cell when given, and the cursor's cell in the active area.
  struct Cursor {
    Pin* pin = nullptr;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
  };
  std::optional<Cursor> cursor{};
  std::optional<std::uint16_t> cols{};  // none keeps the current count
  std::optional<std::uint16_t> rows{};
  bool reflow = false;
  // True anchors the content at the cursor and the bottom, false at the top.
  bool resize_keeps_rows = false;
};

class Reflow;

// Tracked pins: an insertion-ordered array with a hash index keyed by the
// pin's address. Removal moves the last entry into the freed slot.
class PinSet {
 public:
  std::expected<void, Error> init(lib::allocator::Allocator alloc, std::uint32_t capacity);
  void deinit();

  bool contains(const Pin* pin) const { return find_slot(pin).second; }
  // Adds a pin that is not in the set yet.
  std::expected<void, Error> insert(Pin* pin);
  // False when the pin was not in the set.
  bool remove(Pin* pin);

  std::span<Pin* const> items() const { return {items_, len_}; }
  std::uint32_t size() const { return len_; }
  std::uint32_t capacity() const { return cap_; }

 private:
  // (slot, found): the pin's slot, or the empty slot where it would go.
  std::pair<std::uint32_t, bool> find_slot(const Pin* pin) const;
  std::uint32_t home(const Pin* pin) const;
  std::expected<void, Error> grow();
  void rebuild_index();

  lib::allocator::Allocator alloc_{};
  Pin** items_ = nullptr;
  std::uint32_t len_ = 0;
  std::uint32_t cap_ = 0;
  std::uint32_t* index_ = nullptr;  // item position + 1; 0 is empty
  std::uint32_t index_cap_ = 0;     // power of two, at least twice `cap_`
};

}  // namespace page_list

class PageList {
 public:
  using Node = page_list::Node;
  using Pin = page_list::Pin;
  using Error = page_list::Error;
  using Adjustment = page_list::Adjustment;
  using Direction = page_list::Direction;
  using Chunk = page_list::Chunk;
  using PageIterator = page_list::PageIterator;
  using RowIterator = page_list::RowIterator;
  using CellIterator = page_list::CellIterator;
  using PromptIterator = page_list::PromptIterator;
  using MemoryPool = page_list::Pool;
  using Allocator = lib::allocator::Allocator;
  using ResizeOptions = page_list::ResizeOptions;

  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

  struct Limits {
    enum class Mode : std::uint8_t { rows, bytes };

    std::uint64_t explicit_max_size = kUnlimited;  // bytes
    std::uint64_t min_max_size = 0;                // bytes
    std::uint64_t explicit_max_rows = kUnlimited;  // history rows
    std::uint64_t min_max_rows = 0;                // rows

    std::uint64_t max_size() const { return std::max(explicit_max_size, min_max_size); }
    std::uint64_t max_rows() const { return std::max(explicit_max_rows, min_max_rows); }

    // Prunes whole history pages from the top until the limit of `mode` holds.
    static void enforce(PageList& list, Mode mode);
  };

  enum class Viewport : std::uint8_t { active = 0, top = 1, pin = 2 };

  // How `scroll` moves the viewport.
  struct Scroll {
    enum class Tag : std::uint8_t { active, top, row, delta_row, delta_prompt, pin };
    Tag tag = Tag::active;
    std::uint64_t row = 0;   // `row`: absolute row from the list's first row
    std::int64_t delta = 0;  // `delta_row`, `delta_prompt`: negative is up
    Pin pin{};               // `pin`

    static Scroll to_active() { return {Tag::active}; }
    static Scroll to_top() { return {Tag::top}; }
    static Scroll to_row(std::uint64_t n) { return {Tag::row, n}; }
    static Scroll delta_rows(std::int64_t d) { return {Tag::delta_row, 0, d}; }
    static Scroll delta_prompts(std::int64_t d) { return {Tag::delta_prompt, 0, d}; }
    static Scroll to_pin(Pin p) { return {Tag::pin, 0, 0, p}; }
  };

  struct Scrollbar {
    std::uint64_t total = 0;
    std::uint64_t offset = 0;
    std::uint64_t len = 0;
    bool operator==(const Scrollbar&) const = default;
  };

  // A chain of fresh pages.
  struct PageChain {
    Node* first = nullptr;
    Node* last = nullptr;
    std::uint64_t bytes = 0;
  };

  // A cell found by point.
  struct CellRef {
    Pin pin{};
    page::Row* row = nullptr;
    page::Cell* cell = nullptr;
  };

  // --- creation and release

  PageList() = default;
  PageList(PageList&& o) noexcept { steal(o); }
  PageList& operator=(PageList&& o) noexcept {
    if (this != &o) {
      deinit();
      steal(o);
    }
    return *this;
  }
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;
  ~PageList() { deinit(); }

  // `page_alloc` replaces the tagged page allocator (tests count its calls).
  static std::expected<PageList, Error> init(Allocator alloc, std::uint16_t cols,
                                             std::uint16_t rows,
                                             std::optional<std::uint64_t> max_size = {},
                                             std::optional<std::uint64_t> max_rows = {},
                                             std::optional<Allocator> page_alloc = {});
  void deinit();

  // The chain of pages holding `rows` empty rows at `cols` columns.
  static std::expected<PageChain, Error> init_pages(MemoryPool& pool, std::uint64_t& serial,
                                                    std::uint16_t cols, std::uint16_t rows);

  // The standard capacity adjusted to `cols`, or the standard capacity with
  // `cols` columns and 215 rows when the width does not fit a standard block.
  static page::Capacity std_capacity(std::uint16_t cols);
  // Rows of a standard page at `cols` columns (215 when it does not fit).
  static std::uint16_t rows_per_page(std::uint16_t cols);
  // One block more than the active area of `cols` x `rows` needs.
  static std::uint64_t min_max_size_for(std::uint16_t cols, std::uint16_t rows);

  // --- growth, capacity and pruning

  // Adds one empty row at the bottom; the node when a page was added or
  // recycled, null when the row fit in the last page.
  std::expected<Node*, Error> grow();

  // Moves the node's rows into a new page whose capacity is larger in one
  // field (or the same with none, which rebuilds the page's sets and maps).
  std::expected<Node*, Error> increase_capacity(Node* node, std::optional<Adjustment> adj);

  // Copies columns [x_start, x_end) of a row of another page into row `y` of
  // the node, growing the node's capacity as often as needed. The node may be
  // replaced; the returned one holds the row. When the capacity cannot grow
  // any further the row is copied without the managed memory that does not
  // fit; only OutOfMemory is reported.
  std::expected<Node*, Error> clone_partial_row_grow_capacity(Node* node, std::uint16_t y,
                                                              page::Page& src,
                                                              const page::Row* src_row,
                                                              std::size_t x_start,
                                                              std::size_t x_end);
  std::expected<Node*, Error> clone_row_grow_capacity(Node* node, std::uint16_t y,
                                                      page::Page& src, const page::Row* src_row) {
    return clone_partial_row_grow_capacity(node, y, src, src_row, 0, node->data.size.cols);
  }

  void enforce_limits(Limits::Mode mode) { Limits::enforce(*this, mode); }
  // The host changes a limit: none means unlimited.
  void set_max_size(std::optional<std::uint64_t> bytes);
  void set_max_rows(std::optional<std::uint64_t> rows);

  // Removes every history row.
  void erase_history();
  // Pushes the non-blank content of the active area into history.
  std::expected<void, Error> scroll_clear();

  // Viewport correction after `n` rows were pruned from the top of the list.
  void correct_viewport(std::uint64_t n);

  // --- resize (page_list_resize.cpp)

  // Changes the columns and the rows of the active area, rewrapping soft-
  // wrapped lines when `reflow` is set. On failure the list stays
  // consistent: every page is `cols` wide, it holds at least `rows` rows
  // and no pin names a released page.
  std::expected<void, Error> resize(const ResizeOptions& opts);
  std::expected<void, Error> resize_without_reflow(const ResizeOptions& opts);

  // --- pins

  std::expected<Pin*, Error> track_pin(Pin value);
  void untrack_pin(Pin* pin);

  // The cell of a point; none when it does not exist.
  std::optional<Pin> pin(point::Point pt) const;
  std::optional<point::Point> point_from_pin(point::Tag tag, const Pin& p) const;
  std::optional<CellRef> get_cell(point::Point pt) const;
  // Top-left cell of a space.
  Pin get_top_left(point::Tag tag) const;
  // Last cell of a space; none for `history` without history.
  std::optional<Pin> get_bottom_right(point::Tag tag) const;
  // Whether the pin names an existing cell of this list (walks the list).
  bool pin_is_valid(const Pin& p) const;
  // Whether the pin lies in the active area.
  bool pin_is_active(const Pin& p) const;

  // --- iterators

  PageIterator page_iterator(Direction dir, Pin top_left, std::optional<Pin> bottom_right) const;
  RowIterator row_iterator(Direction dir, Pin top_left, std::optional<Pin> bottom_right) const;
  CellIterator cell_iterator(Direction dir, Pin top_left, std::optional<Pin> bottom_right) const;
  // Prompts from `start` towards `dir`, up to and including the row of
  // `final` when given.
  PromptIterator prompt_iterator(Direction dir, Pin start, std::optional<Pin> final) const {
    return PromptIterator(start, dir, final);
  }

  // --- viewport

  void scroll(const Scroll& behaviour);
  Scrollbar scrollbar();

  // --- memory

  void destroy_node_ext(Node* node, std::uint64_t* total) { pool.destroy_node_ext(node, total); }
  void release_pages(Node* first) { pool.release_pages(first); }
  // A node with a fresh page of `cap` (0 used rows) and a new serial: the
  // spare node when it fits, else a new node and block counted in
  // `page_size`. The node is not linked.
  std::expected<Node*, Error> create_page(const page::Capacity& cap);

  // Links `node` after `after` (at the front when `after` is null).
  void insert_after(Node* after, Node* node);
  void insert_before(Node* before, Node* node);
  void append(Node* node) { insert_after(pages.last, node); }
  void unlink(Node* node);

  // Calls `fn` with every tracked pin on `from`.
  template <class Fn>
  void for_pins_on(const Node* from, Fn&& fn) {
    for (Pin* p : tracked_pins.items())
      if (p->node == from) fn(*p);
  }

  std::size_t node_count() const;

  // --- state

  MemoryPool pool{};
  struct {
    Node* first = nullptr;
    Node* last = nullptr;
  } pages;
  std::uint64_t page_serial = 0;
  std::uint64_t page_size = 0;
  Node* spare_node = nullptr;
  Limits limits{};
  std::uint64_t total_rows = 0;
  page_list::PinSet tracked_pins{};
  Pin* viewport_pin = nullptr;
  std::optional<std::uint64_t> viewport_pin_row_offset{};
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  Viewport viewport = Viewport::active;

 private:
  void steal(PageList& o) noexcept;
  // Top row of the active area.
  Pin active_top() const;
  // Places the viewport at a position found by scrolling.
  void place_viewport(const Pin& pos, bool keep_offset);
  void scroll_delta_row(std::int64_t d);
  void scroll_delta_prompt(std::int64_t d);
  void scroll_to_row(std::uint64_t n);
  void take_pins(Node* from, Node* to, bool garbage);

  friend class page_list::Reflow;
  std::expected<void, Error> resize_cols(std::uint16_t new_cols, const ResizeOptions& opts);
  std::expected<void, Error> resize_grow_cols(std::uint16_t new_cols);
  void resize_shrink_cols(std::uint16_t new_cols);
  std::expected<void, Error> resize_grow_rows(std::uint16_t new_rows, const ResizeOptions& opts);
  void resize_shrink_rows(std::uint16_t new_rows);
  void set_min_limits(std::uint16_t new_cols, std::uint16_t new_rows);
  void viewport_back_to_active();

  bool live_ = false;
  Allocator alloc_{};
};

}  // namespace vorlen::terminal
