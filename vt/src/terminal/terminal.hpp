// One emulated terminal: its size, the primary and alternate screens, tab
// stops, scrolling region, modes, colours, flags and the defaults that resets
// return to. Used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "terminal/modes.hpp"
#include "terminal/osc/parsers/semantic_prompt.hpp"
#include "terminal/palette.hpp"
#include "terminal/screen.hpp"
#include "terminal/sgr.hpp"
#include "terminal/tabstops.hpp"
#include "terminal/terminal_flags.hpp"

namespace vorlen::terminal {

namespace terminal {

enum class Error : std::uint8_t {
  OutOfMemory,
  InvalidValue,
  OutOfSpace,
  StringsOutOfMemory,
  SetOutOfMemory,
  SetNeedsRehash,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
};
std::string_view error_name(Error e);
Error from_screen(screen::Error e);

enum class StatusDisplay : std::uint32_t { main = 0, status_line = 1 };

// Pointer shapes a program may request; the terminal only stores the last one.
using MouseShape = std::uint32_t;
inline constexpr MouseShape kDefaultMouseShape = 8;

struct ScrollingRegion {
  std::uint16_t top = 0;
  std::uint16_t bottom = 0;
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  friend bool operator==(const ScrollingRegion&, const ScrollingRegion&) = default;
};

struct Options {
  std::optional<std::uint64_t> max_scrollback_bytes{};
  std::optional<std::uint64_t> max_scrollback_rows{};
  color::Colors colors{};
  modes::ModePacked default_modes = modes::builtin_defaults();
  std::uint64_t kitty_image_limit = 10'000'000;
  std::array<std::uint64_t, 4> kitty_settings{0, 0, 1, 0};
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  screen::CursorStyle cursor_style = screen::CursorStyle::block;
  std::optional<bool> cursor_blink{};
  std::uint8_t checksum_extension = 0;
  // Replaces the screens' page allocator (tests).
  std::optional<lib::allocator::Allocator> page_alloc{};
};

struct ResizeRequest {
  struct CellSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::optional<CellSize> cell_size{};
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// How scroll_viewport moves the active screen's viewport.
struct ScrollViewport {
  enum class Tag : std::uint8_t { top, bottom, delta, row, delta_prompt };
  Tag tag = Tag::bottom;
  std::int64_t delta = 0;  // delta, delta_prompt: negative is up
  std::uint64_t row = 0;   // row: from the top of the scrollback
};

// A text the terminal keeps (title, working folder): its bytes and a closing
// zero byte, in memory from the terminal's allocator; empty has length 0.
class StoredText {
 public:
  std::span<const std::uint8_t> bytes() const { return list_.items(); }
  const std::uint8_t* data() const { return list_.data; }
  std::size_t size() const { return list_.len; }
  std::size_t capacity() const { return list_.capacity; }
  bool empty() const { return list_.len == 0; }
  const std::uint8_t* begin() const { return list_.data; }
  const std::uint8_t* end() const { return list_.data + list_.len; }
  std::uint8_t back() const { return list_.back(); }

  // Keeps `text` and a zero byte; on OutOfMemory the old text stays.
  std::expected<void, Error> store(lib::allocator::Allocator a, std::span<const std::uint8_t> text);
  void clear() { list_.clear(); }
  void release(lib::allocator::Allocator a) { list_.deinit(a); }

 private:
  lib::array_list::ArrayList<std::uint8_t> list_;
};

// A screen in memory from the terminal's allocator.
struct ScreenDeleter {
  lib::allocator::Allocator alloc{};
  void operator()(Screen* s) const;
};
using ScreenPtr = std::unique_ptr<Screen, ScreenDeleter>;
// A new screen, not yet initialised; null when `a` has no memory for it.
ScreenPtr make_screen(lib::allocator::Allocator a);

// The two screen slots, their generations and which one is active.
struct ScreenSet {
  enum class Key : std::uint32_t { primary = 0, alternate = 1 };

  Screen* active = nullptr;
  std::array<ScreenPtr, 2> all{};
  std::array<std::uint64_t, 2> generations{0, 0};
  Key active_key = Key::primary;

  Screen* get(Key k) const { return all[static_cast<std::size_t>(k)].get(); }
  Screen& primary() const { return *all[0]; }
  Screen* alternate() const { return all[1].get(); }
  // Destroys the screen in `k` (if any) and increments that slot's generation.
  void remove(Key k);
  // Puts `fresh` in place of the screen in `k`, which is destroyed; the slot
  // counts a new generation, so that holders of the old screen's pins let
  // them go. The active screen follows when it was the one replaced.
  void replace(Key k, ScreenPtr fresh);
  void deinit();
};

}  // namespace terminal

class Terminal {
 public:
  using Error = terminal::Error;
  using Allocator = lib::allocator::Allocator;

  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { deinit(); }

  std::expected<void, Error> init(void* io, Allocator alloc, const terminal::Options& opts);
  void deinit();

  // RIS.
  void full_reset();
  std::expected<void, Error> resize(Allocator alloc, const terminal::ResizeRequest& req);
  void scroll_viewport(const terminal::ScrollViewport& behavior);

  // --- printing
  void print(std::uint32_t cp);
  std::expected<void, Error> print_checked(std::uint32_t cp);
  // Soft wrap to the next line.
  std::expected<void, Error> print_wrap();
  // IND: line feed without carriage return.
  std::expected<void, Error> index();
  // Writes one cell at the cursor (code point already charset-mapped).
  void write_cell(std::uint32_t cp, page::Wide width);
  // Equivalent to print() of each code point in turn.
  std::expected<void, Error> print_slice(std::span<const std::uint32_t> cps);
  // REP: prints the previous character `count` more times (at least once);
  // stops at the first failure.
  std::expected<void, Error> print_repeat(std::size_t count);

  // --- editing, erasing and scrolling (terminal_edit.cpp)
  enum class EraseDisplay : std::uint8_t {
    below = 0, above = 1, complete = 2, scrollback = 3, scroll_complete = 22 };
  enum class EraseLine : std::uint8_t { right = 0, left = 1, complete = 2 };
  void insert_blanks(std::size_t count);
  void insert_lines(std::size_t count);
  void delete_lines(std::size_t count);
  std::expected<void, Error> scroll_up(std::size_t count);
  void scroll_down(std::size_t count);
  // `protected_req`: the selective forms; the ISO protected mode always spares.
  void erase_display(EraseDisplay mode, bool protected_req);
  void erase_line(EraseLine mode, bool protected_req);
  void row_will_be_shifted(page::Page& p, page::Row* row);

  // --- cursor saving, screens, title, working folder, prompt marks
  // (terminal_screen_ops.cpp)
  enum class ScreenModeKind : std::uint8_t { mode_47 = 0, mode_1047 = 1, mode_1049 = 2 };
  void save_cursor();
  void restore_cursor();
  std::expected<void, Error> switch_screen_mode(ScreenModeKind kind, bool enabled);
  std::expected<void, Error> set_title(std::span<const std::uint8_t> bytes);
  std::expected<void, Error> set_pwd(std::span<const std::uint8_t> bytes);
  std::expected<void, Error> semantic_prompt(const osc::parsers::semantic_prompt::Command& cmd);

  // --- cursor movement, tabs, margins, status (terminal_cursor.cpp)
  // CUP: 1-based, 0 counts as 1; relative to the region in origin mode,
  // clamped to the screen or the region. Clears the pending wrap.
  void set_cursor_pos(std::uint16_t row, std::uint16_t col);
  // Counts of 0 count as 1. Up and down stop at the region's margin when the
  // cursor starts inside it, else at the screen's edge.
  void cursor_up(std::uint16_t count);
  void cursor_down(std::uint16_t count);
  // Left honours reverse wrap (DEC 45) and extended reverse wrap (DEC 1045).
  void cursor_left(std::uint16_t count);
  void cursor_right(std::uint16_t count);
  void carriage_return();
  // Stops at the right margin (forward) or the left edge, the left margin in
  // origin mode (back).
  void horizontal_tab();
  void horizontal_tab_back();
  void tab_set();
  void tab_clear(bool all);
  void tab_reset();
  // RI: scrolls the region down on its top row, else moves up one row.
  void reverse_index();
  // DECSTBM and DECSLRM with 1-based margins (0 takes the screen's edge);
  // an empty region is ignored. Homes the cursor.
  void set_top_and_bottom_margin(std::uint16_t top, std::uint16_t bottom);
  // Ignored unless left-and-right margin mode (DEC 69) is set.
  void set_left_and_right_margin(std::uint16_t left, std::uint16_t right);
  // CSI s: full-width margins with DEC 69, else DECSC.
  void left_and_right_margin_ambiguous();
  // DECALN: the whole screen filled with 'E' in the pen's colours.
  std::expected<void, Error> decaln();
  // ECH and DCH at the cursor (counts of 0: one erased, none deleted).
  void erase_chars(std::uint16_t count);
  void delete_chars(std::uint16_t count);
  // DECSCUSR: 0 returns to the defaults; odd values blink.
  enum class CursorStyleRequest : std::uint8_t {
    default_ = 0, blinking_block, steady_block, blinking_underline, steady_underline,
    blinking_bar, steady_bar };
  void set_cursor_style(CursorStyleRequest req);
  // The active screen's kitty keyboard flag stack (8 entries, circular).
  std::uint8_t kitty_keyboard_flags() const;
  void kitty_keyboard_push(std::uint8_t flags);
  void kitty_keyboard_pop(std::uint16_t count);
  enum class KittyKeyboardSet : std::uint8_t { replace = 1, or_ = 2, not_ = 3 };
  void kitty_keyboard_set(KittyKeyboardSet mode, std::uint8_t flags);

  // --- modes, attributes and colours (terminal_modes.cpp)
  // Stores a mode's current bit and carries out what the mode does to the
  // terminal: DECCOLM (gated by mode 40), origin, mouse event kinds and
  // formats, screen switching (47, 1047, 1049), DECLRMM, save cursor (1048).
  // What needs the host (synchronized output, report modes) is the handler's.
  std::expected<void, Error> set_mode(modes::Mode mode, bool value);
  // One SGR attribute applied to the pen; the page stores a changed pen.
  std::expected<void, Error> set_attribute(const sgr::Attribute& attr);
  // A whole SGR parameter list applied to the pen, the page storing the
  // result once. When that fails the pen is as before the list.
  std::expected<void, Error> set_attributes(std::span<const std::uint16_t> params, std::uint32_t sep);
  // DECSCA, SPA and EPA: off clears the cursor's protection and leaves the
  // screen's protection mode; iso and dec set both.
  void set_protected_mode(screen::ProtectedMode mode);
  // DECSTR. The core's library keeps the screen's protection mode.
  void soft_reset(bool keep_protection_mode = false);
  // Palette changes by the program; each marks the palette dirty.
  void set_palette_color(std::uint8_t index, color::RGB rgb);
  void reset_palette_color(std::uint8_t index);
  // Every changed entry back to its default.
  void reset_palette();

  // The screen options used for each screen of this terminal.
  screen::Options screen_options() const;

  Screen& screen() const { return *screens.active; }
  bool is_live() const { return live_; }

  // --- state

  void* io = nullptr;
  Allocator alloc{};
  TerminalFlags flags{};
  terminal::ScreenSet screens{};
  Tabstops tabstops{};
  terminal::StoredText pwd{};
  terminal::StoredText title{};
  color::Colors colors{};
  modes::ModeState modes{};
  terminal::StatusDisplay status_display = terminal::StatusDisplay::main;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  std::optional<std::uint32_t> previous_char{};
  terminal::MouseShape mouse_shape = terminal::kDefaultMouseShape;
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  terminal::ScrollingRegion scrolling_region{};
  bool cursor_style_is_default = true;
  screen::CursorStyle default_cursor_style = screen::CursorStyle::block;
  std::optional<bool> default_cursor_blink{};
  std::uint8_t default_checksum_extension = 0;

  // Screen options remembered for creating the alternate screen.
  std::optional<std::uint64_t> max_scrollback_bytes{};
  std::optional<std::uint64_t> max_scrollback_rows{};
  std::uint64_t kitty_image_limit = 0;
  std::array<std::uint64_t, 4> kitty_settings{};
  std::optional<Allocator> page_alloc{};

 private:
  std::expected<void, Error> resize_screen(Screen& s, std::uint16_t cols, std::uint16_t rows,
                                           bool reflow, std::uint8_t prompt_redraw);
  // Printing helpers (terminal_print.cpp).
  std::uint16_t right_limit() const;
  void move_right(std::uint16_t n);
  page::Cell* previous_cell(bool grapheme);

  // Editing helpers (terminal_edit.cpp, terminal_screen_ops.cpp).
  bool cursor_in_margins() const;
  bool region_full_width() const;
  void shift_lines(std::size_t count, bool insert);
  bool active_ends_in_prompt() const;
  static void copy_cursor_from(Screen& prev, Screen& next);

  // Cursor helpers (terminal_cursor.cpp).

  // Mode helpers (terminal_modes.cpp).
  // Cursor to row 1, column 1 (of the region in origin mode), no pending wrap.
  void home_cursor();

  bool live_ = false;
};

}  // namespace vorlen::terminal
