// CSI ... m through the stream, which hands the terminal the whole list at
// once, against the same bytes applied one attribute at a time: random lists
// (unknown values, colon forms, 38/48/58 forms, resets) must leave the same
// pens, style ids and cells.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/screen_dump.hpp"
#include "support/vt_driver.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal {
namespace {

// The terminal's handler without the list call: the stream falls back to
// set_attribute for each attribute.
struct PerAttribute : stream_terminal::Handler {
  using Handler::Handler;
  void set_attributes(std::span<const std::uint16_t>, std::uint32_t) = delete;
};

template <class H>
struct Term {
  Term(std::uint16_t cols, std::uint16_t rows) {
    terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback_rows = 30;
    ok = t.init(nullptr, lib::allocator::c_allocator(), o).has_value();
  }
  Terminal t;
  stream::Stream<H> s{std::pmr::get_default_resource(), &t};
  bool ok = false;
};

// Every cell's bits (style ids included) with each styled cell's style and
// reference count, then the cursor and its style id.
std::string page_dump(Terminal& t) {
  std::string out;
  Screen& s = t.screen();
  test::for_each_row(
      s,
      [&](page::Page& p, page::Row*, page::Cell* cells) {
        for (std::uint16_t x = 0; x < p.size.cols; ++x) {
          const page::Cell c = cells[x];
          out += std::to_string(c.raw);
          if (c.style_id() != 0) {
            const style::Style& st = p.styles.get(p.base(), c.style_id());
            out += "s" + std::to_string(st.hash()) + "r" +
                   std::to_string(p.styles.ref_count(p.base(), c.style_id()));
          }
          out += ",";
        }
        out += "\n";
      },
      [&](page::Page&) { out += "--\n"; });
  out += test::cursor_text(s) + " style=" + std::to_string(s.cursor.style_id);
  return out;
}

// One random parameter list, as the text between CSI and m.
std::string random_list(std::mt19937& rng) {
  static const std::vector<std::string> plain = {
      "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "21", "22", "23", "24", "25",
      "27", "28", "29", "30", "33", "37", "39", "40", "44", "47", "49", "53", "55", "59", "90",
      "97", "100", "107", "10", "26", "60", "99", "108", "65535", ""};
  static const std::vector<std::string> forms = {
      "38;5;", "48;5;", "58;5;", "38;2;", "48;2;", "58;2;", "38:5:", "48:5:", "58:5:",
      "38:2:", "48:2:", "58:2:", "38:2::", "58:2::", "38", "48;7", "38;2;1", "38;5",
      "4:", "4:0", "4:1", "4:2", "4:3", "4:5", "4:9", "4:3:1", "1:2", "38:2:1:2", "38:2:1:2:3:4:5"};
  const unsigned count = rng() % 7;
  std::string out;
  for (unsigned k = 0; k < count; ++k) {
    if (k > 0) out += rng() % 8 == 0 ? ":" : ";";
    if (rng() % 3 != 0) {
      out += plain[rng() % plain.size()];
      continue;
    }
    std::string f = forms[rng() % forms.size()];
    if (f.back() == ';' || f.back() == ':') {
      const char sep = f.back();
      const unsigned values = f[f.size() - 2] == '5' ? 1 : 3;
      for (unsigned v = 0; v < values; ++v) {
        if (v > 0) f += sep;
        // A few colours repeat so that cells share styles.
        f += std::to_string(rng() % 2 ? rng() % 3 : rng() % 300);
      }
    }
    out += f;
  }
  return out;
}

TEST(TerminalSgrList, MatchesOneAttributeAtATime) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const auto cols = static_cast<std::uint16_t>(4 + rng() % 12);
    const auto rows = static_cast<std::uint16_t>(2 + rng() % 4);
    Term<stream_terminal::Handler> list(cols, rows);
    Term<PerAttribute> each(cols, rows);
    ASSERT_TRUE(list.ok && each.ok);
    std::string trace;
    for (int step = 0; step < 80; ++step) {
      std::string bytes = "\x1b[" + random_list(rng) + "m";
      const unsigned text = rng() % 4;
      for (unsigned k = 0; k < text; ++k) bytes += static_cast<char>('a' + rng() % 26);
      if (rng() % 10 == 0) bytes += "\r\n";
      trace += bytes;
      list.s.write(bytes);
      each.s.write(bytes);
      ASSERT_TRUE(list.t.screen().cursor.style.eql(each.t.screen().cursor.style)) << test::escape_bytes(trace);
      ASSERT_EQ(page_dump(list.t), page_dump(each.t)) << test::escape_bytes(trace);
    }
  }
}

}  // namespace
}  // namespace vorlen::terminal
