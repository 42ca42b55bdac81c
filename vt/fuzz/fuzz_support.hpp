// What the fuzz targets share: failing with a message, checking results of
// the C interface, reading an input as a list of operations, the operations
// on a terminal handle that several targets run, and the page-list check.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "support/page_check.hpp"
#include "support/vt_driver.hpp"
#include "vorlen.h"

namespace vorlen::fuzz {

// Prints the target's name, what failed and the detail, then aborts so that
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s: %s\n%s\n", program_invocation_short_name, what, detail.c_str());
  std::abort();
}

inline void must(std::int32_t rc, const char* what) {
  if (rc != VORLEN_SUCCESS) fail(what, fmt::format("result {}", rc));
}

// Reads an input front to back; past its end every read gives 0.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

inline constexpr std::uint32_t kCellWidth = 8;
inline constexpr std::uint32_t kCellHeight = 16;

// A terminal of 1-24 columns and 1-8 rows as two bytes choose, keeping
// `scrollback` rows of history.
inline VorlenTerminal new_terminal(std::uint8_t cols, std::uint8_t rows, std::uint64_t scrollback) {
  VorlenTerminal t = nullptr;
  must(vorlen_terminal_new(nullptr, &t, static_cast<std::uint16_t>(1 + cols % 24),
                           static_cast<std::uint16_t>(1 + rows % 8)),
       "vorlen_terminal_new");
  must(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_MAX_SCROLLBACK_ROWS, &scrollback), "scrollback");
  return t;
}

// Writes the next (1 + byte % 64) bytes of the input, fewer at its end;
// `trace` prints them.
inline void write_op(VorlenTerminal t, Input& in, bool trace = false) {
  const std::size_t n = std::min<std::size_t>(1 + in.byte() % 64, in.size - in.pos);
  const std::span<const std::uint8_t> bytes(in.data + in.pos, n);
  if (trace) std::fprintf(stderr, "  %s\n", test::escape_bytes(bytes).c_str());
  vorlen_terminal_vt_write(t, bytes.data(), bytes.size());
  in.pos += n;
}

// Resizes to the columns and rows the next two bytes choose.
inline void resize_op(VorlenTerminal t, Input& in) {
  const auto cols = static_cast<std::uint16_t>(1 + in.byte() % 24);
  const auto rows = static_cast<std::uint16_t>(1 + in.byte() % 8);
  must(vorlen_terminal_resize(t, cols, rows, cols * kCellWidth, rows * kCellHeight), "resize");
}

// Scrolls the viewport to the top, the bottom, by a signed byte of rows or
// prompts, or to a row.
inline void scroll_op(VorlenTerminal t, Input& in) {
  VorlenScrollViewport v{};
  v.tag = in.byte() % 5;
  v.value = v.tag == VORLEN_SCROLL_VIEWPORT_ROW ? in.byte() : static_cast<std::int8_t>(in.byte());
  vorlen_terminal_scroll_viewport(t, v);
}

// Both screens' page lists and pages hold together.
inline void check_screens(const terminal::Terminal& t) {
  for (const auto& s : t.screens.all)
    if (s)
      if (std::string p = test::screen_problems(*s); !p.empty()) fail("screen out of balance:", p);
}

}  // namespace vorlen::fuzz
