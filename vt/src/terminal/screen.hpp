// One screen of a terminal: its page list, the cursor (named both by
// active-area coordinates and by a tracked pin, with its row and cell
// addresses cached) and the per-screen state the terminal's operations use.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"
#include "terminal/charsets.hpp"
#include "terminal/hyperlink.hpp"
#include "terminal/kitty/graphics_storage.hpp"
#include "terminal/page.hpp"
#include "terminal/page_list.hpp"
#include "terminal/selection.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal {

namespace screen {

enum class Error : std::uint8_t {
  OutOfMemory,
  OutOfSpace,
  StringsOutOfMemory,
  SetOutOfMemory,
  SetNeedsRehash,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
};
std::string_view error_name(Error e);

// Entries in a screen's memo of recent pens (a power of two).
inline constexpr std::size_t kStyleMemoSize = 64;

enum class CursorStyle : std::uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };
enum class ProtectedMode : std::uint8_t { off = 0, iso = 1, dec = 2 };

struct Options {
  std::optional<std::uint64_t> max_scrollback_bytes{};
  std::optional<std::uint64_t> max_scrollback_rows{};
  std::uint64_t kitty_image_limit = 0;
  std::array<std::uint64_t, 4> kitty_settings{};
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  // Replaces the tagged page allocator (tests).
  std::optional<lib::allocator::Allocator> page_alloc{};
};

struct Cursor {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  page_list::Pin* page_pin = nullptr;
  page::Row* page_row = nullptr;
  page::Cell* page_cell = nullptr;
  style::Style style{};
  style::Id style_id = style::kDefaultId;
  // Owned on the screen's allocator; present exactly when hyperlink_id != 0.
  hyperlink::Hyperlink* hyperlink = nullptr;
  hyperlink::Id hyperlink_id = 0;
  std::uint32_t next_implicit_id = 0;
  CursorStyle cursor_style = CursorStyle::block;
  bool pending_wrap = false;
  bool protected_ = false;
  page::SemanticContent semantic_content = page::SemanticContent::output;
  bool single_line_input = false;
};

struct SavedCursor {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  style::Style style{};
  bool protected_ = false;
  bool pending_wrap = false;
  bool origin = false;
  charsets::CharsetState charset{};
};

// How the shell wants clicks on its prompt handled; only stored.
struct PromptState {
  enum class Click : std::uint8_t { none = 0, click_events = 1, cl = 2 };
  Click click = Click::none;
  std::uint8_t value = 0;
  bool prompt_seen = false;
};

// Eight kitty keyboard flag sets (5 bits each) and the index of the current one.
struct KittyKeyboard {
  std::array<std::uint8_t, 8> flags{};
  std::uint8_t idx = 0;
  std::uint8_t current() const { return flags[idx & 7]; }
};

// Dirty bits read and cleared by the render state.
struct Dirty {
  bool selection = false;
  bool hint = false;
};

}  // namespace screen

class Screen {
 public:
  using Error = screen::Error;
  using Pin = page_list::Pin;
  using Node = page_list::Node;
  using Adjustment = page_list::Adjustment;
  using Allocator = lib::allocator::Allocator;

  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  ~Screen() { deinit(); }

  // `io` is the terminal's I/O back end, kept for the image loader.
  std::expected<void, Error> init(void* io, Allocator alloc, const screen::Options& opts);
  void deinit();

  // --- cursor

  void cursor_absolute(std::uint16_t x, std::uint16_t y);
  void cursor_down(std::uint16_t n);
  void cursor_horizontal_absolute(std::uint16_t x);
  static page::Cell* cursor_cell_end_of_prev(Pin pin);
  void cursor_reset_wrap();
  void cursor_reload();
  void cursor_page_replaced();
  // The common core of every cursor move.
  void cursor_move_to_pin(Pin target);

  // --- scrolling and clearing

  std::expected<void, Error> cursor_scroll_above();
  void cursor_scroll_above_rotate(Node* added);
  void cursor_scroll_region_up(std::uint16_t n);
  void clear_rows(point::Point top_left, std::optional<point::Point> bottom_right,
                  bool protected_only_spared);
  void clear_prompt_for_redraw(std::uint8_t mode);
  void split_cell_boundary(std::uint16_t x);

  // Blanks `count` cells from `first` in one row of `page` with the erase cell.
  void clear_cells(page::Page& page, page::Row* row, page::Cell* first, std::size_t count);
  // The same, sparing protected cells.
  void clear_unprotected_cells(page::Page& page, page::Row* row, page::Cell* first, std::size_t count);
  page::Cell erase_cell() const;
  static void row_reset(page::Row* row);

  // --- styles, hyperlinks, graphemes, capacity

  std::expected<void, Error> manual_style_update();
  std::expected<void, Error> start_hyperlink(std::string_view uri,
                                             std::optional<std::string_view> id);
  std::expected<void, Error> start_hyperlink_once(const hyperlink::Hyperlink& value);
  void end_hyperlink();
  std::expected<void, Error> cursor_set_hyperlink();
  std::expected<void, Error> append_grapheme(page::Cell* cell, std::uint32_t cp);
  std::expected<void, Error> set_graphemes(page::Cell* cell, std::span<const std::uint32_t> cps);
  std::expected<Node*, Error> increase_capacity(Node* node, std::optional<Adjustment> adj);
  Node* clone_partial_row_grow_capacity(Node* dst, std::uint16_t dst_y, page::Page& src,
                                        const page::Row* src_row, std::size_t x_start,
                                        std::size_t x_end);
  std::expected<void, Error> split_for_capacity(Pin pin);

  // --- resize seam
  //
  // A screen resize is: resize_begin, the page list's resize with the cursor
  // pin, then resize_end. Whoever wires the page-list resize calls these two
  // around it; on failure of the list resize call resize_abort instead.
  struct ResizeState {
    style::Style style{};
    style::Id style_id = 0;
    hyperlink::Hyperlink* hyperlink = nullptr;
    hyperlink::Id hyperlink_id = 0;
    Node* node = nullptr;
    std::uint64_t serial = 0;
    Pin* saved_pin = nullptr;
    screen::Cursor cursor{};
  };
  std::expected<ResizeState, Error> resize_begin();
  void resize_end(ResizeState& st, std::uint8_t prompt_redraw);
  void resize_abort(ResizeState& st);

  // --- state

  void* io = nullptr;
  Allocator alloc{};
  PageList pages{};
  screen::Cursor cursor{};
  std::optional<Selection> selection{};
  kitty::graphics_storage::ImageStorage kitty_images{};
  std::optional<screen::SavedCursor> saved_cursor{};
  charsets::CharsetState charset{};
  screen::ProtectedMode protected_mode = screen::ProtectedMode::off;
  screen::PromptState prompt_click{};
  bool no_scrollback = false;
  screen::KittyKeyboard kitty_keyboard{};
  screen::Dirty dirty{};
  // Ids recent pens were interned under on the cursor's page, by a hash of
  // the pen; checked before use, so a stale entry only costs the check.
  std::array<style::Id, screen::kStyleMemoSize> style_memo{};

 private:
  page::Page& cursor_page() const { return cursor.page_pin->node->restore(); }
  void reload_row_cell();
  // Whether the page counts more references to the id than the cells and
  // the cursor holding it.
  bool holds_extra_style(page::Page& p, style::Id id) const;
  bool holds_extra_link(page::Page& p, hyperlink::Id id) const;
  void free_hyperlink_record(hyperlink::Hyperlink* h);
  std::expected<hyperlink::Hyperlink*, Error> copy_hyperlink(const hyperlink::Hyperlink& h);
  // Rotates row records [first, last] of a page by one: left moves row
  // first+1 to first and `first` to `last`; right the other way.
  static void rotate_rows(page::Page& p, std::uint16_t first, std::uint16_t last, bool left);
  // Blanks a row record's cells, releasing managed memory, then row reset.
  void blank_row(page::Page& p, page::Row* row);
  void fill_cursor_row_with_erase_cell();
  bool pen_has_bg() const;

  bool live_ = false;
};

}  // namespace vorlen::terminal
