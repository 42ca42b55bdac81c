// Screens as text, for tests: the active area through the page-list dump,
// then a line with the cursor.
#pragma once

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

}  // namespace vorlen::test
