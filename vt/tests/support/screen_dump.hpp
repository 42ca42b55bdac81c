// Screens as text, for tests: the active area through the page-list dump,
// then a line with the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "support/page_list_dump.hpp"
#include "terminal/screen.hpp"
#include "terminal/terminal.hpp"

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

// Every row of the page list with its flags, every cell's bits, graphemes,
// hyperlink ids and style reference counts, then the cursor and printing state.
inline std::string page_dump(terminal::Terminal& t) {
  std::string out;
  terminal::Screen& s = t.screen();
  for_each_row(
      s,
      [&](terminal::page::Page& p, terminal::page::Row* row, terminal::page::Cell* cells) {
        out += std::to_string(row->raw >> 32) + ":";
        for (std::uint16_t x = 0; x < p.size.cols; ++x) {
          const terminal::page::Cell& c = cells[x];
          out += std::to_string(c.raw);
          if (auto g = p.lookup_grapheme(&c))
            for (auto cp : *g) out += "+" + std::to_string(cp);
          if (c.hyperlink())
            if (auto id = p.lookup_hyperlink(&c)) out += "#" + std::to_string(*id);
          if (c.style_id() != 0) out += "s" + std::to_string(p.styles.ref_count(p.base(), c.style_id()));
          out += ",";
        }
        out += "\n";
      },
      [&](terminal::page::Page&) { out += "--\n"; });
  out += cursor_text(s) + " style=" + std::to_string(s.cursor.style_id) +
         " prev=" + std::to_string(t.previous_char.value_or(0)) +
         " ss=" + std::to_string(s.charset.single_shift.has_value());
  return out;
}

}  // namespace vorlen::test
