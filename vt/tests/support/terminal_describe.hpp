// What a replay of the vt form must rebuild of a terminal, as text: one
// aspect per line (screen text, rows with the scrollback, cell layout,
// styled cells, cursor, modes, tab stops, palette, pen, link, protection,
// kitty flags, charsets, margins, working folder, key modifiers, active
// screen).
#pragma once

#include <optional>
#include <string>

#include "lib/writer.hpp"
#include "support/vt_driver.hpp"
#include "terminal/formatter.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::test {

using terminal::Screen;
using terminal::Terminal;
using terminal::formatter::Emit;
using terminal::formatter::FormatContent;
using terminal::formatter::TerminalExtra;
using terminal::formatter::TerminalFormatter;
namespace modes = terminal::modes;
namespace color = terminal::color;
namespace style = terminal::style;
namespace hyperlink = terminal::hyperlink;
namespace charsets = terminal::charsets;

// The terminal formatted, or none when the formatter fails; into `pin_map`
// too when given.
inline std::optional<std::string> format(const Terminal& t, Emit emit, FormatContent content,
                                         TerminalExtra extra, bool trim = false,
                                         terminal::formatter::PinMap::Map* pin_map = nullptr) {
  lib::writer::Growable w(lib::allocator::c_allocator());
  TerminalFormatter f;
  f.terminal = &t;
  f.options.emit = emit;
  f.options.trim = trim;
  f.content = content;
  f.extra = extra;
  if (pin_map != nullptr) f.pin_map = terminal::formatter::PinMap{lib::allocator::c_allocator(), pin_map};
  if (!f.format(w)) return std::nullopt;
  return std::string(w.written());
}

// What breaks the pin map of a `bytes`-long output of the screen: one
// coordinate per byte, node entries in order, each naming a page of the
// screen, and at least one entry when there is output. Empty when it holds.
inline std::string pin_map_problems(const terminal::formatter::PinMap::Map& map, std::size_t bytes,
                                    const Screen& s) {
  std::string out;
  if (map.coordinates.len != bytes)
    out += std::to_string(map.coordinates.len) + " coordinates for " + std::to_string(bytes) + " bytes; ";
  if (bytes != 0 && map.nodes.empty()) out += "no node entry; ";
  std::size_t prev = 0;
  for (const auto& e : map.nodes.items()) {
    bool known = false;
    for (auto* n = s.pages.pages.first; n != nullptr && !known; n = n->next) known = n == e.node;
    if (e.start < prev) out += "entry at " + std::to_string(e.start) + " out of order; ";
    if (!known) out += "entry at " + std::to_string(e.start) + " names no page of the screen; ";
    prev = e.start;
  }
  return out;
}

// Spaces count as blanks: the vt form writes a cell that holds only a
// background colour as a space in that colour.
inline std::string plain_text(const Terminal& t) {
  return format(t, Emit::plain, FormatContent::everything(), {}, true).value_or("<format failed>");
}
// The cells with their styles, without any extra.
inline std::string styled_cells(const Terminal& t) {
  return format(t, Emit::vt, FormatContent::everything(), {}).value_or("<format failed>");
}

inline std::string tabstop_columns(const Terminal& t) {
  std::string out;
  for (std::size_t c = 0; c < t.cols; ++c)
    if (t.tabstops.get(c)) out += std::to_string(c) + " ";
  return out;
}

inline std::string cursor_state(const Screen& s) {
  return std::to_string(s.cursor.x) + "," + std::to_string(s.cursor.y) +
         (s.cursor.pending_wrap ? " wrap" : "");
}

inline std::string hyperlink_text(const Screen& s) {
  const hyperlink::Hyperlink* h = s.cursor.hyperlink;
  if (h == nullptr) return "none";
  std::string id = h->kind == hyperlink::IdKind::implicit
                       ? "implicit"
                       : std::string(h->explicit_id.data(), h->explicit_id.size());
  return id + " " + std::string(h->uri.data(), h->uri.size());
}

inline std::string pwd_text(const Terminal& t) {
  std::string s(t.pwd.begin(), t.pwd.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

inline std::string charset_text(const charsets::CharsetState& cs) {
  std::string out;
  for (charsets::Charset c : cs.charsets) out += std::to_string(static_cast<int>(c));
  return out + " gl=" + std::to_string(static_cast<int>(cs.gl)) +
         " gr=" + std::to_string(static_cast<int>(cs.gr));
}

// Every row of the screen as one letter per cell, rows joined by "|": "c"
// text, "w" wide text, "s" its spacer, "." empty or a space (the vt form
// writes empty cells before text as spaces; and a spacer at a soft wrap, as
// each row of it ends with a line break), "b" such a blank with a style or
// only a background colour; upper case for a cell with extra code points.
inline std::string cell_layout(const Screen& s) {
  using terminal::page::Wide;
  std::string out;
  auto rows = s.pages.row_iterator(terminal::page_list::Direction::down,
                                   s.pages.get_top_left(terminal::point::Tag::screen),
                                   s.pages.get_bottom_right(terminal::point::Tag::screen));
  while (auto p = rows.next()) {
    const terminal::page::Page& page = p->node->restore();
    const terminal::page::Cell* cells = page.get_cells(page.get_row(p->y));
    if (!out.empty()) out += '|';
    for (std::size_t x = 0; x < page.size.cols; ++x) {
      const terminal::page::Cell& c = cells[x];
      // A blank with a colour or other look of its own.
      char k = !c.is_text_kind() || c.style_id() != 0 ? 'b' : '.';
      if (c.wide() == Wide::spacer_wrap) k = '.';
      else if (c.wide() == Wide::spacer_right) k = 's';
      else if (c.wide() == Wide::wide) k = 'w';
      else if (c.has_text() && (c.codepoint() != ' ' || c.has_grapheme())) k = 'c';
      if (c.has_grapheme()) k = static_cast<char>(k - 'a' + 'A');
      out += k;
    }
  }
  return out;
}

// Everything the replay must rebuild, one aspect per line.
inline std::string describe(const Terminal& t) {
  const Screen& s = t.screen();
  std::string modes;
  for (const modes::ModeEntry& e : modes::kModeTable)
    if (t.modes.get(e.mode) != e.default_value && e.mode != modes::Mode::cursor_blinking)
      modes += std::string(e.name) + "=" + (t.modes.get(e.mode) ? "1 " : "0 ");
  std::string palette;
  const color::Palette& p = t.colors.palette.current();
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!(p[i] == color::default_palette[i]))
      palette += std::to_string(i) + "=" + std::to_string(p[i].r) + "/" + std::to_string(p[i].g) +
                 "/" + std::to_string(p[i].b) + " ";
  lib::writer::Growable pen(lib::allocator::c_allocator());
  (void)style::Style::VTFormatter{s.cursor.style, nullptr}.format(pen);
  const terminal::terminal::ScrollingRegion& r = t.scrolling_region;
  return "text: " + escape_bytes(plain_text(t)) +                                  //
         "\nrows: " + std::to_string(s.pages.total_rows) +                          //
         "\nlayout: " + cell_layout(s) +                                            //
         "\ncells: " + escape_bytes(styled_cells(t)) +                              //
         "\ncursor: " + cursor_state(s) +                                            //
         "\nmodes: " + modes +                                                      //
         "\ntabs: " + tabstop_columns(t) +                                          //
         "\npalette: " + palette +                                                  //
         "\npen: " + escape_bytes(pen.written()) +                                  //
         "\nlink: " + hyperlink_text(s) +                                           //
         "\nprotected: " + std::to_string(s.cursor.protected_) +                    //
         "\nkitty: " + std::to_string(s.kitty_keyboard.current()) +                 //
         "\ncharsets: " + charset_text(s.charset) +                                 //
         "\nregion: " + std::to_string(r.top) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.left) + "," + std::to_string(r.right) +                    //
         "\npwd: " + pwd_text(t) +                                                  //
         "\nmodify_other_keys: " + std::to_string(t.flags.modify_other_keys_2) +    //
         "\nscreen: " + std::to_string(static_cast<int>(t.screens.active_key));
}

}  // namespace vorlen::test
