// Test driver: bytes into a terminal of a given size through the C
// interface, optionally split at given offsets; the result as text: screen
// rows, cursor, title, working folder and the log lines written meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "log_capture.hpp"
#include "support/screen_dump.hpp"
#include "vorlen.h"

namespace vorlen::test {

// Bytes outside printable ASCII as \xNN, backslash doubled.
inline std::string escape_bytes(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

struct DriverRun {
  std::string screen;  // rows and cursor line
  std::string title;
  std::string pwd;
  std::vector<LogLine> log;

  std::string text() const {
    std::string out = screen + "\ntitle: " + escape_bytes(title) + "\npwd: " + escape_bytes(pwd);
    for (const LogLine& l : log)
      out += fmt::format("\nlog {} {}: {}", l.level, l.scope, escape_bytes(l.message));
    return out;
  }
};

inline DriverRun drive(std::string_view bytes, std::uint16_t cols, std::uint16_t rows,
                       const std::vector<std::size_t>& splits = {}) {
  LogCapture capture;
  VorlenTerminal t = nullptr;
  DriverRun run;
  if (vorlen_terminal_new(nullptr, &t, cols, rows) != VORLEN_SUCCESS) return run;
  std::size_t at = 0;
  auto feed_to = [&](std::size_t end) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, end - at);
    at = end;
  };
  for (std::size_t s : splits)
    if (s > at && s <= bytes.size()) feed_to(s);
  feed_to(bytes.size());
  const auto& term = t->terminal;
  run.screen = dump_screen(term.screen());
  // Stored with a terminating NUL.
  auto text_of = [](const std::vector<std::uint8_t>& v) {
    std::string s(v.begin(), v.end());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  };
  run.title = text_of(term.title);
  run.pwd = text_of(term.pwd);
  run.log = capture.lines;
  vorlen_terminal_free(t);
  return run;
}

}  // namespace vorlen::test
