// Page lists as grids of cells, for tests. One string per row:
//   '.' an empty cell, '_' a spacer_right, '~' a spacer_wrap, any other
//   character the cell's codepoint (codepoints from U+1100 on are written as
//   wide cells followed by their spacer, which the text then names with '_');
//   a leading '>' marks `continues`, a trailing '\' marks `wraps`.
// Dumps drop trailing empty cells.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/page_list_dump.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::test::grid {

inline std::vector<std::uint32_t> decode_utf8(std::string_view s) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = b;
    std::size_t n = 1;
    if (b >= 0xF0) {
      cp = b & 0x07;
      n = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F;
      n = 2;
    }
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Writes one row in the notation above (the row's cells must be blank).
inline void write_row(terminal::page::Row* row, terminal::page::Cell* cells, std::size_t cols,
                      std::string_view text) {
  using terminal::page::Cell;
  using terminal::page::Wide;
  if (!text.empty() && text.front() == '>') {
    row->set_continues(true);
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == '\\') {
    row->set_wraps(true);
    text.remove_suffix(1);
  }
  std::size_t x = 0;
  for (std::uint32_t cp : decode_utf8(text)) {
    if (x >= cols) break;
    Cell c;
    if (cp == '_') {
      c.set_wide(Wide::spacer_right);
    } else if (cp == '~') {
      c.set_wide(Wide::spacer_wrap);
    } else if (cp != '.') {
      c = Cell::init(cp);
      if (cp >= 0x1100) c.set_wide(Wide::wide);
    }
    cells[x++] = c;
  }
}

inline std::string dump_row(const terminal::page::Page& page, const terminal::page::Row* row) {
  using terminal::page::Wide;
  std::string out;
  if (row->continues()) out += '>';
  const terminal::page::Cell* cells = page.get_cells(row);
  std::string body;
  std::size_t keep = 0;
  for (std::size_t x = 0; x < page.size.cols; ++x) {
    const terminal::page::Cell& c = cells[x];
    if (c.wide() == Wide::spacer_right) {
      body += '_';
    } else if (c.wide() == Wide::spacer_wrap) {
      body += '~';
    } else if (c.has_text()) {
      append_utf8(body, c.codepoint());
    } else {
      body += '.';
      continue;
    }
    keep = body.size();
  }
  body.resize(keep);
  out += body;
  if (row->wraps()) out += '\\';
  return out;
}

// Every row of the list, top of the scrollback first.
inline std::vector<std::string> dump(const terminal::PageList& list) {
  std::vector<std::string> out;
  for (const auto* n = list.pages.first; n != nullptr; n = n->next) {
    for (std::uint16_t y = 0; y < n->rows(); ++y) out.push_back(dump_row(n->data, n->data.get_row(y)));
  }
  return out;
}

// A list of `cols` x `rows` holding `lines` (at least `rows` of them; the
// ones above the last `rows` are scrollback).
inline terminal::PageList make(std::uint16_t cols, std::uint16_t rows,
                               const std::vector<std::string>& lines) {
  auto list = terminal::PageList::init(lib::allocator::c_allocator(), cols, rows);
  EXPECT_TRUE(list.has_value());
  for (std::size_t i = rows; i < lines.size(); ++i) EXPECT_TRUE(list->grow().has_value());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto p = list->pin({terminal::point::Tag::screen, 0, static_cast<std::uint32_t>(i)});
    EXPECT_TRUE(p.has_value());
    if (!p) continue;
    auto& page = p->node->data;
    write_row(p->row(), page.get_cells(p->row()), page.size.cols, lines[i]);
  }
  return std::move(*list);
}

}  // namespace vorlen::test::grid
