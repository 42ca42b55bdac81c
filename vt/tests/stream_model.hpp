// A small model of the write loop that drives the parser and the UTF-8
// decoders the way the terminal's stream does: text in ground goes through
// the SIMD decoder, a character cut by a chunk end through the byte-wise
// decoder, every other byte through the parser. Shared by the tests, the fuzz
// target and the throughput benchmark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "terminal/parser.hpp"
#include "terminal/utf8_decoder.hpp"
#include "vorlen/simd.h"

namespace vorlen::test {

// An OSC parser that keeps the string as sent.
struct RecordingOsc {
  struct Command {
    std::string data;
    std::uint8_t terminator = 0;
  };
  std::string buf;
  Command command;
  int resets = 0;

  void reset() {
    buf.clear();
    ++resets;
  }
  void next(std::uint8_t b) { buf.push_back(static_cast<char>(b)); }
  Command* end(std::optional<std::uint8_t> term) {
    if (!term || *term == 0x18 || *term == 0x1A) return nullptr;
    command = {buf, *term};
    return &command;
  }
};

using TestParser = terminal::BasicParser<RecordingOsc>;

// Handler: print_slice(span<const uint32_t>), print(uint32_t),
// execute(uint8_t), action(const Parser::Action&).
template <class Handler, class Osc = RecordingOsc>
class StreamModel {
 public:
  using Parser = terminal::BasicParser<Osc>;

  explicit StreamModel(Handler& h) : handler_(h) {}

  Parser parser;
  terminal::Utf8Decoder utf8;

  void write(std::span<const std::uint8_t> bytes) {
    for (std::size_t off = 0; off < bytes.size(); off += kSlice) {
      const std::size_t n = std::min(kSlice, bytes.size() - off);
      slice(bytes.subspan(off, n));
    }
  }

 private:
  static constexpr std::size_t kSlice = 4096;

  void slice(std::span<const std::uint8_t> s) {
    std::size_t i = 0;
    while (i < s.size() && utf8.state != terminal::Utf8Decoder::kAccept) scalar_byte(s[i++]);
    while (i < s.size()) {
      if (parser.state != terminal::ParserState::ground) {
        run(parser.next(s[i++]));
        continue;
      }
      std::size_t count = 0;
      const std::size_t used = vorlen_simd_decode_utf8_until_control_seq(
          s.data() + i, s.size() - i, cps_.data(), &count);
      text(std::span<const std::uint32_t>(cps_.data(), count));
      i += used;
      if (i == s.size()) break;
      if (s[i] == 0x1B) {
        run(parser.next(s[i++]));
        continue;
      }
      while (i < s.size()) scalar_byte(s[i++]);
    }
  }

  void scalar_byte(std::uint8_t b) {
    const std::uint8_t before = utf8.state;
    switch (utf8.next(b)) {
      case terminal::Utf8Decoder::kAccept:
        ground_codepoint(utf8.codepoint);
        utf8.reset();
        break;
      case terminal::Utf8Decoder::kReject:
        utf8.reset();
        ground_codepoint(0xFFFD);
        if (before == terminal::Utf8Decoder::kAccept) break;
        if (utf8.next(b) == terminal::Utf8Decoder::kReject) {
          utf8.reset();
          ground_codepoint(0xFFFD);
        } else if (utf8.state == terminal::Utf8Decoder::kAccept) {
          ground_codepoint(utf8.codepoint);
          utf8.reset();
        }
        break;
      default:
        break;
    }
  }

  static bool is_control(std::uint32_t cp) { return (cp & 0xFFFFFF60u) == 0; }

  void ground_codepoint(std::uint32_t cp) {
    if (!is_control(cp)) {
      handler_.print(cp);
    } else if (cp == 0x1B) {
      run(parser.next(0x1B));
    } else if (cp < 0x20) {
      handler_.execute(static_cast<std::uint8_t>(cp));
    }
    // C1 code points are dropped.
  }

  void text(std::span<const std::uint32_t> cps) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < cps.size(); ++k) {
      if (!is_control(cps[k])) continue;
      if (k > start) handler_.print_slice(cps.subspan(start, k - start));
      if (cps[k] < 0x20) handler_.execute(static_cast<std::uint8_t>(cps[k]));
      start = k + 1;
    }
    if (start < cps.size()) handler_.print_slice(cps.subspan(start));
  }

  void run(const typename Parser::Actions& actions) {
    for (const auto& a : actions) handler_.action(a);
  }

  Handler& handler_;
  std::array<std::uint32_t, kSlice> cps_{};
};

// Records everything as text lines; consecutive printed code points are
// merged into one line so that chunking does not change the record.
struct RecordingHandler {
  std::vector<std::string> events;

  void print_text(std::uint32_t cp) {
    if (events.empty() || !events.back().starts_with("print:")) events.emplace_back("print:");
    events.back() += fmt::format(" {:x}", cp);
  }
  void print(std::uint32_t cp) { print_text(cp); }
  void print_slice(std::span<const std::uint32_t> cps) {
    for (auto cp : cps) print_text(cp);
  }
  void execute(std::uint8_t b) { events.push_back(fmt::format("execute {:#04x}", b)); }

  template <class Action>
  void action(const Action& a) {
    events.push_back(describe(a));
  }

  template <class Action>
  static std::string describe(const Action& a) {
    using Tag = terminal::ParserActionTag;
    switch (a.tag) {
      case Tag::print:
        return fmt::format("print {:x}", static_cast<std::uint32_t>(a.codepoint));
      case Tag::execute:
        return fmt::format("execute {:#04x}", a.byte);
      case Tag::csi_dispatch:
        return fmt::format("csi '{}' [{}] sep={:#x} {}", a.csi.intermediates_text(),
                           fmt::join(a.csi.params(), ","), a.csi.params_sep,
                           static_cast<char>(a.csi.final));
      case Tag::esc_dispatch:
        return fmt::format("esc '{}' {}", a.esc.intermediates_text(), static_cast<char>(a.esc.final));
      case Tag::osc_dispatch:
        return fmt::format("osc '{}' {:#04x}", a.osc->data, a.osc->terminator);
      case Tag::dcs_hook:
        return fmt::format("dcs_hook '{}' [{}] {}", a.dcs.intermediates_text(),
                           fmt::join(a.dcs.params(), ","), static_cast<char>(a.dcs.final));
      case Tag::dcs_put:
        return fmt::format("dcs_put {:#04x}", a.byte);
      case Tag::dcs_unhook:
        return "dcs_unhook";
      case Tag::apc_start:
        return "apc_start";
      case Tag::apc_put:
        return fmt::format("apc_put {:#04x}", a.byte);
      case Tag::apc_end:
        return fmt::format("apc_end {}", a.apc_ok);
    }
    return "?";
  }
};

}  // namespace vorlen::test
