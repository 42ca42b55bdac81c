// Page lists as text, for tests: one line per row, a soft-wrapped row marked
// at its end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/page_list.hpp"

namespace vorlen::test {

// Ends the text of a row whose `wraps` flag is set.
inline constexpr std::string_view kWrapMark = "\xE2\x8F\x8E";  // U+23CE

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The row's text: empty cells as spaces, spacer cells skipped, extra
// codepoints of graphemes included, trailing spaces dropped.
inline std::string row_text(const terminal::page::Page& page, const terminal::page::Row* row) {
  using terminal::page::Wide;
  std::string out;
  const terminal::page::Cell* cells = page.get_cells(row);
  for (std::size_t x = 0; x < page.size.cols; ++x) {
    const terminal::page::Cell& c = cells[x];
    if (c.wide() == Wide::spacer_right || c.wide() == Wide::spacer_wrap) continue;
    if (!c.has_text()) {
      out += ' ';
      continue;
    }
    append_utf8(out, c.codepoint());
    if (c.has_grapheme()) {
      if (auto extra = page.lookup_grapheme(&c))
        for (std::uint32_t cp : *extra) append_utf8(out, cp);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every row of a coordinate space, top to bottom.
inline std::vector<std::string> dump_rows(const terminal::PageList& list,
                                          terminal::point::Tag tag = terminal::point::Tag::screen) {
  std::vector<std::string> out;
  auto br = list.get_bottom_right(tag);
  if (!br) return out;
  auto it = list.row_iterator(terminal::page_list::Direction::down, list.get_top_left(tag), br);
  while (auto p = it.next()) {
    terminal::page::Page& page = p->node->restore();
    const terminal::page::Row* row = page.get_row(p->y);
    std::string line = row_text(page, row);
    if (row->wraps()) line += kWrapMark;
    out.push_back(std::move(line));
  }
  return out;
}

// The rows of `dump_rows` joined with line feeds.
inline std::string dump(const terminal::PageList& list,
                        terminal::point::Tag tag = terminal::point::Tag::screen) {
  std::string out;
  const std::vector<std::string> lines = dump_rows(list, tag);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Writes ASCII `text` from column `x` of the row at a point; false when the
// point does not exist.
inline bool write_text(terminal::PageList& list, terminal::point::Point at, std::string_view text,
                       bool wraps = false) {
  auto cell = list.get_cell(at);
  if (!cell) return false;
  terminal::page::Page& page = cell->pin.node->restore();
  for (std::size_t i = 0; i < text.size() && at.x + i < page.size.cols; ++i)
    cell->cell[i] = terminal::page::Cell::init(static_cast<unsigned char>(text[i]));
  cell->row->set_wraps(wraps);
  return true;
}

}  // namespace vorlen::test
