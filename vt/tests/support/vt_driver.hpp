// Test driver: bytes into a terminal of a given size through the C
// interface, optionally split at given offsets; the result as text: screen
// rows, cursor, title, working folder, every host effect with its bytes
// escaped, and the log lines written meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "c/terminal.hpp"
#include "terminal/clipboard.hpp"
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

inline std::string escape_bytes(std::span<const std::uint8_t> s) {
  return escape_bytes(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// What the driver's host answers; unset entries are not registered.
struct DriverHost {
  std::optional<terminal::stream_terminal::SizeInfo> size;
  std::optional<terminal::stream_terminal::ColorScheme> color_scheme;
  std::optional<terminal::stream_terminal::DeviceAttributes> device_attributes;
  std::optional<std::string> enquiry;
  std::optional<std::string> xtversion;
  bool program_status = false;
  bool unknown_sequence = false;
  // Registers clipboard_write.
  bool clipboard_write = false;
  // Registers clipboard_read, answered `clipboard_answers` times with these
  // (MIME type, data) items.
  std::optional<std::vector<std::pair<std::string, std::string>>> clipboard_items;
  int clipboard_answers = 1;
  // The clipboard's types, given with a read's answer.
  std::vector<std::string> clipboard_types;
  // How the write callback answers; none: it does not.
  std::optional<terminal::stream_terminal::ClipboardWriteResult::Outcome> clipboard_write_answer;
};

struct DriverRun {
  std::string screen;  // rows and cursor line
  std::string title;
  std::string pwd;
  std::vector<std::string> effects;  // one line per host effect, in order
  std::vector<LogLine> log;

  // Every byte the terminal wrote back to the program.
  std::string replies;

  std::string text() const {
    std::string out = screen + "\ntitle: " + escape_bytes(title) + "\npwd: " + escape_bytes(pwd);
    for (const std::string& e : effects) out += "\neffect " + e;
    for (const LogLine& l : log)
      out += fmt::format("\nlog {} {}: {}", l.level, l.scope, escape_bytes(l.message));
    return out;
  }
};

namespace driver_detail {

struct Recorder {
  const DriverHost* host;
  DriverRun* run;
};

inline Recorder& rec(void* ctx) { return *static_cast<Recorder*>(ctx); }

inline void install(terminal::stream_terminal::Effects& fx, Recorder& r) {
  using namespace terminal::stream_terminal;
  fx.ctx = &r;
  fx.write_pty = [](void* c, std::span<const std::uint8_t> b) {
    rec(c).run->replies.append(reinterpret_cast<const char*>(b.data()), b.size());
    rec(c).run->effects.push_back("write_pty: " + escape_bytes(b));
  };
  fx.bell = [](void* c) { rec(c).run->effects.push_back("bell"); };
  fx.title_changed = [](void* c) { rec(c).run->effects.push_back("title_changed"); };
  fx.pwd_changed = [](void* c) { rec(c).run->effects.push_back("pwd_changed"); };
  fx.reset = [](void* c) { rec(c).run->effects.push_back("reset"); };
  fx.render_hold = [](void* c, bool hold) {
    rec(c).run->effects.push_back(fmt::format("render_hold: {}", hold));
  };
  fx.desktop_notification = [](void* c, std::string_view title, std::string_view body) {
    rec(c).run->effects.push_back("desktop_notification: " + escape_bytes(title) + " | " + escape_bytes(body));
  };
  fx.progress_report = [](void* c, const terminal::osc::ProgressReport& p) {
    rec(c).run->effects.push_back(fmt::format("progress_report: state={} progress={}",
                                              static_cast<std::uint32_t>(p.state),
                                              p.progress ? int(*p.progress) : 255));
  };
  fx.semantic_prompt = [](void* c, const SemanticPromptEvent& e) {
    rec(c).run->effects.push_back(fmt::format("semantic_prompt: kind={} value={} first={} second={}", e.kind,
                                              e.value ? fmt::format("{}", *e.value) : "none",
                                              escape_bytes(e.first), escape_bytes(e.second)));
  };
  fx.resize_window = [](void* c, const ResizeWindowRequest& req) {
    rec(c).run->effects.push_back(fmt::format("resize_window: rows={} cols={}", req.rows, req.cols));
  };
  fx.size = [](void* c) -> std::optional<SizeInfo> {
    rec(c).run->effects.push_back("size?");
    return rec(c).host->size;
  };
  fx.color_scheme = [](void* c) -> std::optional<ColorScheme> {
    rec(c).run->effects.push_back("color_scheme?");
    return rec(c).host->color_scheme;
  };
  fx.device_attributes = [](void* c) -> std::optional<DeviceAttributes> {
    rec(c).run->effects.push_back("device_attributes?");
    return rec(c).host->device_attributes;
  };
  fx.enquiry = [](void* c) -> std::string_view {
    rec(c).run->effects.push_back("enquiry?");
    return rec(c).host->enquiry ? std::string_view(*rec(c).host->enquiry) : std::string_view();
  };
  fx.xtversion = [](void* c) -> std::string_view {
    rec(c).run->effects.push_back("xtversion?");
    return rec(c).host->xtversion ? std::string_view(*rec(c).host->xtversion) : std::string_view();
  };
  if (r.host->program_status)
    fx.program_status = [](void* c, const terminal::osc::ProgramStatus::Report& p) {
      rec(c).run->effects.push_back(
          fmt::format("program_status: state={} payload={}", p.state, escape_bytes(p.payload)));
    };
  if (r.host->unknown_sequence)
    fx.unknown_sequence = [](void* c, const UnknownSequenceEvent& e) {
      rec(c).run->effects.push_back(fmt::format("unknown_sequence: kind={} truncated={} bel={} bytes={}",
                                                static_cast<std::uint32_t>(e.kind), e.truncated,
                                                e.bel_terminated, escape_bytes(e.bytes)));
    };
  if (r.host->clipboard_write)
    fx.clipboard_write = [](void* c, const ClipboardWriteRequest& req) {
      std::string items;
      for (const ClipboardItem& i : req.items) items += " " + escape_bytes(i.mime) + "=" + escape_bytes(i.data);
      if (req.granted || req.password_present || !req.name.empty())
        items += fmt::format(" (granted={} pw={} name={})", req.granted, req.password_present, escape_bytes(req.name));
      rec(c).run->effects.push_back(
          fmt::format("clipboard_write: kind={} items={}{}", static_cast<std::uint32_t>(req.clipboard),
                      req.items.size(), items));
      if (rec(c).host->clipboard_write_answer) req.reply(req.reply_ctx, {*rec(c).host->clipboard_write_answer, false});
    };
  if (r.host->clipboard_items)
    fx.clipboard_read = [](void* c, const ClipboardReadRequest& req) {
      std::string types;
      for (std::string_view t : req.types) types += " " + escape_bytes(t);
      if (req.list_types || req.granted || req.password_present || !req.name.empty())
        types += fmt::format(" (list={} granted={} pw={} name={})", req.list_types, req.granted,
                             req.password_present, escape_bytes(req.name));
      rec(c).run->effects.push_back(
          fmt::format("clipboard_read: kind={} types={}", static_cast<std::uint32_t>(req.clipboard), types));
      std::vector<ClipboardItem> items;
      for (const auto& [mime, data] : *rec(c).host->clipboard_items) items.push_back({mime, data});
      ClipboardReadResult result;
      result.items = items;
      std::vector<std::string_view> held(rec(c).host->clipboard_types.begin(), rec(c).host->clipboard_types.end());
      result.available_types = held;
      result.outcome = ClipboardReadResult::Outcome::data;
      for (int i = 0; i < rec(c).host->clipboard_answers; ++i) req.reply(req.reply_ctx, result);
    };
}

}  // namespace driver_detail

// Runs `bytes` through a fresh terminal. `setup`, when given, runs on the
// handle before the first byte (options, modes, more effects).
template <class Setup>
DriverRun drive_with(std::string_view bytes, std::uint16_t cols, std::uint16_t rows, const DriverHost& host,
                     const std::vector<std::size_t>& splits, Setup&& setup) {
  LogCapture capture;
  VorlenTerminal t = nullptr;
  DriverRun run;
  if (vorlen_terminal_new(nullptr, &t, cols, rows) != VORLEN_SUCCESS) return run;
  driver_detail::Recorder recorder{&host, &run};
  driver_detail::install(t->stream.handler.effects, recorder);
  setup(t);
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
  auto text_of = [](const vorlen::terminal::terminal::StoredText& v) {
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

inline DriverRun drive(std::string_view bytes, std::uint16_t cols, std::uint16_t rows,
                       const std::vector<std::size_t>& splits = {}, const DriverHost& host = {}) {
  return drive_with(bytes, cols, rows, host, splits, [](VorlenTerminal) {});
}

}  // namespace vorlen::test
