// Screens as text, for tests: the active area through the page-list dump,
// then a line with the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "support/page_list_dump.hpp"
#include "terminal/screen.hpp"

namespace vorlen::test {

// "@x,y" and " wrap" while a wrap is pending.
inline std::string cursor_text(const terminal::Screen& s) {
  std::string out = "@" + std::to_string(s.cursor.x) + "," + std::to_string(s.cursor.y);
  if (s.cursor.pending_wrap) out += " wrap";
  return out;
}

// Active rows joined with line feeds (trailing blank rows dropped), then
// the cursor line.
inline std::string dump_screen(const terminal::Screen& s) {
  std::vector<std::string> rows = dump_rows(s.pages, terminal::point::Tag::active);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out + cursor_text(s);
}

// History rows joined with line feeds.
inline std::string dump_history(const terminal::Screen& s) {
  return dump(s.pages, terminal::point::Tag::history);
}

// Calls row_fn(page, row, cells) for every row in use of every page of the
// screen's list, first to last, and page_end(page) after each page's rows.
template <class RowFn, class PageEnd>
void for_each_row(terminal::Screen& s, RowFn row_fn, PageEnd page_end) {
  for (terminal::page_list::Node* n = s.pages.pages.first; n != nullptr; n = n->next) {
    terminal::page::Page& p = n->restore();
    for (std::uint16_t y = 0; y < p.size.rows; ++y) {
      terminal::page::Row* row = p.get_row(y);
      row_fn(p, row, p.get_cells(row));
    }
    page_end(p);
  }
}

}  // namespace vorlen::test
