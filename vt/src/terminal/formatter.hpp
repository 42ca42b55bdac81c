// Text export of page cells: plain text, a VT byte stream that recreates the
// cells' look, or an HTML fragment, optionally with the grid position of
// every output byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "lib/allocator.hpp"
#include "lib/array_list.hpp"
#include "lib/writer.hpp"
#include "terminal/color.hpp"
#include "terminal/page.hpp"
#include "terminal/page_list.hpp"
#include "terminal/palette.hpp"
#include "terminal/selection.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal {
class Screen;
class Terminal;
}  // namespace vorlen::terminal

namespace vorlen::terminal::point {

// One grid position inside a page.
struct Coordinate {
  std::uint16_t x = 0;
  std::uint32_t y = 0;

  bool operator==(const Coordinate&) const = default;
};

}  // namespace vorlen::terminal::point

namespace vorlen::terminal::formatter {

enum class Error : std::uint8_t { OutOfMemory, WriteFailed };
constexpr std::string_view error_name(Error e) {
  return e == Error::OutOfMemory ? "OutOfMemory" : "WriteFailed";
}

enum class Emit : std::uint8_t { plain = 0, vt = 1, html = 2 };

// Replacements for cell text. Entries are searched from the last to the
// first; the first whose inclusive range holds the codepoint decides.
struct CodepointMap {
  struct Replacement {
    enum class Kind : std::uint8_t { codepoint, string };
    Kind kind = Kind::codepoint;
    std::uint32_t codepoint = 0;
    std::string_view string{};  // UTF-8, borrowed

    static Replacement with_codepoint(std::uint32_t cp) { return {Kind::codepoint, cp, {}}; }
    static Replacement with_string(std::string_view s) { return {Kind::string, 0, s}; }
  };
  struct Entry {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    Replacement replacement{};
  };

  std::span<const Entry> entries{};  // borrowed, in insertion order

  bool empty() const { return entries.empty(); }
  const Replacement* lookup(std::uint32_t cp) const;
};

struct FormatterOptions {
  Emit emit = Emit::plain;
  // Join a soft-wrapped row with the row that continues it.
  bool unwrap = false;
  // Plain form: a cell holding a space counts as a blank.
  bool trim = false;
  std::optional<CodepointMap> codepoint_map{};
  const color::Palette* palette = nullptr;  // borrowed
  std::optional<color::RGB> background{};
  std::optional<color::RGB> foreground{};
};

// What a page leaves owed to the next one: line breaks and blank cells to be
// written only if more text follows.
struct TrailingState {
  std::size_t rows = 0;
  std::size_t cells = 0;

  bool operator==(const TrailingState&) const = default;
};

// The caller's list of coordinates, one appended per output byte.
struct PointMap {
  lib::allocator::Allocator alloc{};
  lib::array_list::ArrayList<point::Coordinate>* list = nullptr;
};

struct PageFormatter {
  const page::Page* page = nullptr;
  FormatterOptions options{};
  std::optional<PointMap> point_map{};
  // Length of the point map when this page's formatting began.
  std::size_t point_map_start = 0;
  // First cell; (0, 0) for the whole page.
  std::uint16_t start_x = 0;
  std::uint16_t start_y = 0;
  // Last cell, inclusive; absent means the page's last column or row.
  std::optional<std::uint16_t> end_x{};
  std::optional<std::uint16_t> end_y{};
  // Every row uses the columns start_x to end_x.
  bool rectangle = false;
  // Carried in from the previous page.
  std::optional<TrailingState> state{};

  // Writes the range and returns what it leaves owed. Bytes and coordinates
  // already written stay when it fails.
  std::expected<TrailingState, Error> format_with_state(lib::writer::Writer& w) const;

  // HTML run opening for a style.
  static lib::writer::Result format_style_open(const color::Palette* palette,
                                               lib::writer::Writer& w, const style::Style& s);
  static lib::writer::Result format_style_close_html(lib::writer::Writer& w) {
    return w.write("</div>");
  }
  static lib::writer::Result format_style_close_vt(lib::writer::Writer& w) {
    return w.write("\x1b[0m");
  }
  // "<a href=\"" URI (escaped byte by byte) "\">".
  static lib::writer::Result format_hyperlink_open(lib::writer::Writer& w, std::string_view uri);
  static lib::writer::Result format_hyperlink_close(lib::writer::Writer& w) {
    return w.write("</a>");
  }
  // One codepoint with HTML escaping.
  static lib::writer::Result write_codepoint_html(lib::writer::Writer& w, std::uint32_t cp);
};

// Which cells a screen or terminal formatter writes.
struct FormatContent {
  enum class Kind : std::uint8_t { none, selection };
  Kind kind = Kind::selection;
  // Absent: every row of every page, oldest scrollback first.
  std::optional<Selection> selection{};

  static FormatContent nothing() { return {Kind::none, std::nullopt}; }
  static FormatContent everything() { return {Kind::selection, std::nullopt}; }
  static FormatContent of(const Selection& s) { return {Kind::selection, s}; }
};

// Screen state that cells do not carry, written after them in the vt form.
struct ScreenExtra {
  bool cursor = false;
  bool style = false;
  bool hyperlink = false;
  bool protection = false;
  bool kitty_keyboard = false;
  bool charsets = false;

  bool any() const { return cursor || style || hyperlink || protection || kitty_keyboard || charsets; }
  static ScreenExtra all() { return {true, true, true, true, true, true}; }
};

// Terminal-wide state around the cells. Packed: palette is bit 0, the screen
// flags bits 6 to 11.
struct TerminalExtra {
  bool palette = false;
  bool modes = false;
  bool scrolling_region = false;
  bool tabstops = false;
  bool pwd = false;
  bool modify_other_keys = false;
  ScreenExtra screen{};

  static TerminalExtra all() { return {true, true, true, true, true, true, ScreenExtra::all()}; }
  std::uint16_t packed() const;
  static TerminalExtra from_packed(std::uint16_t bits);
};

// Maps every output byte back to a page node and a cell of it.
struct PinMap {
  struct NodeEntry {
    // First coordinate index that lies in `node`.
    std::size_t start = 0;
    const page_list::Node* node = nullptr;
  };
  struct Map {
    lib::array_list::ArrayList<point::Coordinate> coordinates{};
    lib::array_list::ArrayList<NodeEntry> nodes{};

    // Starts a nodes entry at the current coordinate count unless the last
    // entry already names `node`.
    std::expected<void, Error> set_node(lib::allocator::Allocator alloc,
                                        const page_list::Node* node);
    // The node and cell of output byte `offset`.
    std::optional<std::pair<const page_list::Node*, point::Coordinate>> at(
        std::size_t offset) const;
    void deinit(lib::allocator::Allocator alloc);
  };

  lib::allocator::Allocator alloc{};
  Map* map = nullptr;
};

// Formats the cells of one screen page by page, then the screen extras.
struct ScreenFormatter {
  const Screen* screen = nullptr;
  FormatterOptions options{};
  FormatContent content{};
  std::optional<PinMap> pin_map{};
  // Subtracted from the cursor position when the cursor is written.
  std::uint16_t origin_x = 0;
  std::uint16_t origin_y = 0;
  ScreenExtra extra{};
  // The whole screen in the vt form, for a replay that places the cursor:
  // the line breaks owed after the last text are written up to the last
  // row, so that the replay scrolls as many rows into its scrollback.
  // `extra.cursor` implies it.
  bool keep_rows = false;

  std::expected<void, Error> format(lib::writer::Writer& w) const;
};

// Formats a terminal's active screen with the terminal-wide state around it,
// so that the vt form replayed into a fresh terminal recreates it.
struct TerminalFormatter {
  const Terminal* terminal = nullptr;
  FormatterOptions options{};
  FormatContent content{};
  std::optional<PinMap> pin_map{};
  TerminalExtra extra{};

  std::expected<void, Error> format(lib::writer::Writer& w) const;
};

// A cell the vt and html forms take for blank: entirely default (no text,
// no background of its own, no style, not the first half of a wide
// character). Any other cell is written, as a space when it has no text.
inline bool vt_blank(const page::Cell& c) {
  return c.is_text_kind() && c.codepoint() == 0 && c.style_id() == style::kDefaultId &&
         c.wide() != page::Wide::wide;
}

// Whether the HTML form writes an anchor for `uri`: only http, https, mailto
// and file links; other schemes are written as plain text.
bool html_link_allowed(std::string_view uri);

}  // namespace vorlen::terminal::formatter
