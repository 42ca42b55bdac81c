// Table-driven parser of a program's output stream: one byte in, up to three
// actions out (exit action, transition action, entry action). It keeps only
// the bytes of the sequence in progress; OSC strings are handed to an OSC
// command parser it owns.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "lib/log.hpp"

namespace vorlen::terminal {

enum class ParserState : std::uint8_t {
  ground = 0,
  escape,
  escape_intermediate,
  csi_entry,
  csi_intermediate,
  csi_param,
  csi_ignore,
  dcs_entry,
  dcs_param,
  dcs_intermediate,
  dcs_passthrough,
  dcs_ignore,
  osc_string,
  sos_pm_apc_string,
};
inline constexpr std::size_t kParserStateCount = 14;

enum class TransitionAction : std::uint8_t {
  none = 0,
  ignore,
  print,
  execute,
  collect,
  param,
  esc_dispatch,
  csi_dispatch,
  put,
  osc_put,
  apc_put,
};

struct Transition {
  ParserState state;
  TransitionAction action;
};

using TransitionTable = std::array<std::array<Transition, kParserStateCount>, 256>;

namespace parser_detail {

constexpr TransitionTable build_table() {
  using S = ParserState;
  using A = TransitionAction;
  TransitionTable t{};
  auto set = [&](S s, unsigned lo, unsigned hi, A a, S next) {
    for (unsigned b = lo; b <= hi; ++b) t[b][static_cast<std::size_t>(s)] = {next, a};
  };
  auto stay = [&](S s, unsigned lo, unsigned hi, A a) { set(s, lo, hi, a, s); };
  // Executed C0 controls: everything below 0x20 but CAN, SUB and ESC.
  auto c0 = [&](S s, A a) {
    stay(s, 0x00, 0x17, a);
    stay(s, 0x19, 0x19, a);
    stay(s, 0x1C, 0x1F, a);
  };

  // Transitions from anywhere. CAN, SUB and ESC hold in every state; the C1
  // rows everywhere but dcs_passthrough, dcs_ignore and osc_string.
  for (std::size_t i = 0; i < kParserStateCount; ++i) {
    auto s = static_cast<S>(i);
    set(s, 0x18, 0x18, A::execute, S::ground);
    set(s, 0x1A, 0x1A, A::execute, S::ground);
    set(s, 0x1B, 0x1B, A::none, S::escape);
    if (s == S::dcs_passthrough || s == S::dcs_ignore || s == S::osc_string) continue;
    set(s, 0x80, 0x8F, A::execute, S::ground);
    set(s, 0x91, 0x97, A::execute, S::ground);
    set(s, 0x99, 0x9A, A::execute, S::ground);
    set(s, 0x90, 0x90, A::none, S::dcs_entry);
    set(s, 0x98, 0x98, A::none, S::sos_pm_apc_string);
    set(s, 0x9E, 0x9F, A::none, S::sos_pm_apc_string);
    set(s, 0x9B, 0x9B, A::none, S::csi_entry);
    set(s, 0x9C, 0x9C, A::none, S::ground);
    set(s, 0x9D, 0x9D, A::none, S::osc_string);
    stay(s, 0xA0, 0xFF, A::none);
  }

  // ground
  c0(S::ground, A::execute);
  stay(S::ground, 0x20, 0x7F, A::print);

  // escape
  c0(S::escape, A::execute);
  set(S::escape, 0x20, 0x2F, A::collect, S::escape_intermediate);
  set(S::escape, 0x30, 0x4F, A::esc_dispatch, S::ground);
  set(S::escape, 0x51, 0x57, A::esc_dispatch, S::ground);
  set(S::escape, 0x59, 0x5A, A::esc_dispatch, S::ground);
  set(S::escape, 0x5C, 0x5C, A::esc_dispatch, S::ground);
  set(S::escape, 0x60, 0x7E, A::esc_dispatch, S::ground);
  set(S::escape, 0x50, 0x50, A::none, S::dcs_entry);
  set(S::escape, 0x58, 0x58, A::none, S::sos_pm_apc_string);
  set(S::escape, 0x5E, 0x5F, A::none, S::sos_pm_apc_string);
  set(S::escape, 0x5B, 0x5B, A::none, S::csi_entry);
  set(S::escape, 0x5D, 0x5D, A::none, S::osc_string);
  stay(S::escape, 0x7F, 0x7F, A::ignore);

  // escape_intermediate
  c0(S::escape_intermediate, A::execute);
  stay(S::escape_intermediate, 0x20, 0x2F, A::collect);
  set(S::escape_intermediate, 0x30, 0x7E, A::esc_dispatch, S::ground);
  stay(S::escape_intermediate, 0x7F, 0x7F, A::ignore);

  // csi_entry
  c0(S::csi_entry, A::execute);
  set(S::csi_entry, 0x20, 0x2F, A::collect, S::csi_intermediate);
  set(S::csi_entry, 0x30, 0x39, A::param, S::csi_param);
  set(S::csi_entry, 0x3B, 0x3B, A::param, S::csi_param);
  set(S::csi_entry, 0x3A, 0x3A, A::none, S::csi_ignore);
  set(S::csi_entry, 0x3C, 0x3F, A::collect, S::csi_param);
  set(S::csi_entry, 0x40, 0x7E, A::csi_dispatch, S::ground);
  stay(S::csi_entry, 0x7F, 0x7F, A::ignore);

  // csi_intermediate
  c0(S::csi_intermediate, A::execute);
  stay(S::csi_intermediate, 0x20, 0x2F, A::collect);
  set(S::csi_intermediate, 0x30, 0x3F, A::none, S::csi_ignore);
  set(S::csi_intermediate, 0x40, 0x7E, A::csi_dispatch, S::ground);
  stay(S::csi_intermediate, 0x7F, 0x7F, A::ignore);

  // csi_param
  c0(S::csi_param, A::execute);
  set(S::csi_param, 0x20, 0x2F, A::collect, S::csi_intermediate);
  stay(S::csi_param, 0x30, 0x3B, A::param);
  set(S::csi_param, 0x3C, 0x3F, A::none, S::csi_ignore);
  set(S::csi_param, 0x40, 0x7E, A::csi_dispatch, S::ground);
  stay(S::csi_param, 0x7F, 0x7F, A::ignore);

  // csi_ignore
  c0(S::csi_ignore, A::execute);
  stay(S::csi_ignore, 0x20, 0x3F, A::ignore);
  stay(S::csi_ignore, 0x7F, 0x7F, A::ignore);
  set(S::csi_ignore, 0x40, 0x7E, A::none, S::ground);

  // dcs_entry
  c0(S::dcs_entry, A::ignore);
  stay(S::dcs_entry, 0x7F, 0x7F, A::ignore);
  set(S::dcs_entry, 0x20, 0x2F, A::collect, S::dcs_intermediate);
  set(S::dcs_entry, 0x30, 0x39, A::param, S::dcs_param);
  set(S::dcs_entry, 0x3B, 0x3B, A::param, S::dcs_param);
  set(S::dcs_entry, 0x3A, 0x3A, A::none, S::dcs_ignore);
  set(S::dcs_entry, 0x3C, 0x3F, A::collect, S::dcs_param);
  set(S::dcs_entry, 0x40, 0x7E, A::none, S::dcs_passthrough);

  // dcs_param
  c0(S::dcs_param, A::ignore);
  stay(S::dcs_param, 0x7F, 0x7F, A::ignore);
  set(S::dcs_param, 0x20, 0x2F, A::collect, S::dcs_intermediate);
  stay(S::dcs_param, 0x30, 0x39, A::param);
  stay(S::dcs_param, 0x3B, 0x3B, A::param);
  set(S::dcs_param, 0x3A, 0x3A, A::none, S::dcs_ignore);
  set(S::dcs_param, 0x3C, 0x3F, A::none, S::dcs_ignore);
  set(S::dcs_param, 0x40, 0x7E, A::none, S::dcs_passthrough);

  // dcs_intermediate
  c0(S::dcs_intermediate, A::ignore);
  stay(S::dcs_intermediate, 0x7F, 0x7F, A::ignore);
  stay(S::dcs_intermediate, 0x20, 0x2F, A::collect);
  set(S::dcs_intermediate, 0x30, 0x3F, A::none, S::dcs_ignore);
  set(S::dcs_intermediate, 0x40, 0x7E, A::none, S::dcs_passthrough);

  // dcs_passthrough: 0x9C is data here.
  c0(S::dcs_passthrough, A::put);
  stay(S::dcs_passthrough, 0x20, 0x7E, A::put);
  stay(S::dcs_passthrough, 0x80, 0xFF, A::put);
  stay(S::dcs_passthrough, 0x7F, 0x7F, A::ignore);

  // dcs_ignore
  c0(S::dcs_ignore, A::ignore);
  stay(S::dcs_ignore, 0x80, 0xFF, A::ignore);
  stay(S::dcs_ignore, 0x20, 0x7F, A::none);

  // osc_string: only BEL, CAN, SUB and ESC end it.
  c0(S::osc_string, A::ignore);
  set(S::osc_string, 0x07, 0x07, A::none, S::ground);
  stay(S::osc_string, 0x20, 0xFF, A::osc_put);

  // sos_pm_apc_string
  c0(S::sos_pm_apc_string, A::apc_put);
  stay(S::sos_pm_apc_string, 0x20, 0x7F, A::apc_put);
  stay(S::sos_pm_apc_string, 0x98, 0x98, A::none);
  stay(S::sos_pm_apc_string, 0x9E, 0x9F, A::none);

  return t;
}

}  // namespace parser_detail

// Indexed by byte, then state.
inline constexpr TransitionTable kParserTable = parser_detail::build_table();
static_assert(sizeof(kParserTable) == 256 * 14 * 2);

inline constexpr std::size_t kMaxIntermediates = 4;
inline constexpr std::size_t kMaxParams = 24;

// Records are views into the parser; valid until the next byte is fed.
// Plain aggregates, so that an action is a trivially copyable union.
struct CsiRecord {
  const std::uint8_t* intermediates_data;
  const std::uint16_t* params_data;
  std::uint32_t params_sep;  // bit i: parameter i ended with ':'
  std::uint8_t intermediates_len;
  std::uint8_t params_len;
  std::uint8_t final;

  std::span<const std::uint8_t> intermediates() const { return {intermediates_data, intermediates_len}; }
  std::span<const std::uint16_t> params() const { return {params_data, params_len}; }
  std::string_view intermediates_text() const {
    return {reinterpret_cast<const char*>(intermediates_data), intermediates_len};
  }
};

struct EscRecord {
  const std::uint8_t* intermediates_data;
  std::uint8_t intermediates_len;
  std::uint8_t final;

  std::span<const std::uint8_t> intermediates() const { return {intermediates_data, intermediates_len}; }
  std::string_view intermediates_text() const {
    return {reinterpret_cast<const char*>(intermediates_data), intermediates_len};
  }
};

// DCS parameters have no separator set: ':' is not accepted in a DCS header.
struct DcsRecord {
  const std::uint8_t* intermediates_data;
  const std::uint16_t* params_data;
  std::uint8_t intermediates_len;
  std::uint8_t params_len;
  std::uint8_t final;

  std::span<const std::uint8_t> intermediates() const { return {intermediates_data, intermediates_len}; }
  std::span<const std::uint16_t> params() const { return {params_data, params_len}; }
  std::string_view intermediates_text() const {
    return {reinterpret_cast<const char*>(intermediates_data), intermediates_len};
  }
};

}  // namespace vorlen::terminal

// Log forms: "ESC " + intermediates + " " + final, and
// "ESC [ " + intermediates + " { " + params + " } " + final.
template <>
struct fmt::formatter<vorlen::terminal::EscRecord> : fmt::formatter<std::string_view> {
  auto format(const vorlen::terminal::EscRecord& r, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "ESC {} {}", r.intermediates_text(), static_cast<char>(r.final));
  }
};

template <>
struct fmt::formatter<vorlen::terminal::CsiRecord> : fmt::formatter<std::string_view> {
  auto format(const vorlen::terminal::CsiRecord& r, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "ESC [ {} {{ {} }} {}", r.intermediates_text(),
                          fmt::join(r.params(), ", "), static_cast<char>(r.final));
  }
};

namespace vorlen::terminal {

enum class ParserActionTag : std::uint8_t {
  print = 0,
  execute,
  csi_dispatch,
  esc_dispatch,
  osc_dispatch,
  dcs_hook,
  dcs_put,
  dcs_unhook,
  apc_start,
  apc_put,
  apc_end,
};

// A parser action: the tag says which member of the payload is set.
template <class Command>
struct BasicParserAction {
  ParserActionTag tag;
  union {
    char32_t codepoint;  // print
    std::uint8_t byte;   // execute, dcs_put, apc_put
    CsiRecord csi;       // csi_dispatch
    EscRecord esc;       // esc_dispatch
    Command* osc;        // osc_dispatch
    DcsRecord dcs;       // dcs_hook
    bool apc_ok;         // apc_end: ended by ESC or ST
  };
};

// The OSC command parser the byte parser owns: reset on entering an OSC
// string, fed each payload byte, asked for the command when the string ends
// (a pointer to it, or null when there is none).
template <class T>
concept OscCommandParser = requires(T& p, std::uint8_t b, std::optional<std::uint8_t> term) {
  p.reset();
  p.next(b);
  { p.end(term) } -> std::convertible_to<const volatile void*>;
};

// At most three actions, in order: exit, transition, entry.
template <class Action>
struct ParserActions {
  std::array<Action, 3> items;  // only the first `count` are set
  std::uint8_t count = 0;

  // A new last action with its tag set; the caller fills the payload.
  Action& add(ParserActionTag tag) {
    Action& a = items[count++];
    a.tag = tag;
    return a;
  }
  const Action* begin() const { return items.data(); }
  const Action* end() const { return items.data() + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const Action& operator[](std::size_t i) const { return items[i]; }
};

inline constexpr std::string_view kIntermediatesWarning = "invalid intermediates count";
inline constexpr std::string_view kSeparatorWarning =
    "CSI colon or mixed separators only allowed for 'm' command, got: ";

// Fields are public: the stream's shortcuts for the most frequent byte
// patterns work on them directly.
template <OscCommandParser Osc>
class BasicParser {
 public:
  using OscCommand = std::remove_pointer_t<decltype(std::declval<Osc&>().end(std::nullopt))>;
  using Action = BasicParserAction<OscCommand>;
  using Tag = ParserActionTag;
  using Actions = ParserActions<Action>;

  ParserState state = ParserState::ground;
  std::array<std::uint8_t, kMaxIntermediates> intermediates{};
  std::uint8_t intermediates_idx = 0;
  std::array<std::uint16_t, kMaxParams> params{};
  std::uint32_t params_sep = 0;
  std::uint8_t params_idx = 0;
  std::uint16_t param_acc = 0;
  std::uint8_t param_acc_idx = 0;  // non-zero once a digit of the current parameter was seen
  Osc osc_parser{};

  BasicParser() = default;
  template <class... Args>
  explicit BasicParser(std::in_place_t, Args&&... osc_args)
      : osc_parser(std::forward<Args>(osc_args)...) {}

  Actions next(std::uint8_t c) {
    Actions out;
    // Parameter bytes inside a CSI sequence: the most frequent case, and the
    // table's answer (stay, param) is known.
    if (state == ParserState::csi_param && c >= '0' && c <= ';') {
      if (c >= ':')
        end_param(c == ':');
      else
        param_digit(c);
      return out;
    }
    const Transition tr = kParserTable[c][static_cast<std::size_t>(state)];
    const bool changes = tr.state != state;
    if (changes) exit_action(c, out);
    transition_action(tr.action, c, out);
    state = tr.state;
    if (changes) entry_action(c, out);
    return out;
  }

  // The entry action of escape, csi_entry and dcs_entry.
  void clear() {
    intermediates_idx = 0;
    params_idx = 0;
    params_sep = 0;
    param_acc = 0;
    param_acc_idx = 0;
  }

  // Appends a byte to the intermediates; past the limit it is dropped with
  // a warning in `scope`.
  void collect(std::uint8_t c, std::string_view scope = "parser") {
    if (intermediates_idx >= kMaxIntermediates) {
      lib::log::warn(scope, "{}", kIntermediatesWarning);
      return;
    }
    intermediates[intermediates_idx++] = c;
  }

  // Ends the current parameter (';' or ':').
  void end_param(bool colon) {
    if (params_idx >= kMaxParams) return;
    params[params_idx] = param_acc;
    if (colon) params_sep |= std::uint32_t{1} << params_idx;
    ++params_idx;
    param_acc = 0;
    param_acc_idx = 0;
  }

  // One decimal digit, saturating at 65535.
  void param_digit(std::uint8_t c) {
    std::uint32_t v = std::uint32_t{param_acc} * 10;
    if (v > 0xFFFF) v = 0xFFFF;
    v += static_cast<std::uint32_t>(c - '0');
    if (v > 0xFFFF) v = 0xFFFF;
    param_acc = static_cast<std::uint16_t>(v);
    param_acc_idx = 1;
  }

  // Completes a CSI sequence with final byte `c`. Returns the record to
  // dispatch, or nothing (too many parameters; colon separators outside
  // 'm', logged in `scope`).
  std::optional<CsiRecord> csi_record(std::uint8_t c, std::string_view scope = "parser") {
    if (params_idx >= kMaxParams) return std::nullopt;
    if (param_acc_idx != 0) {
      params[params_idx++] = param_acc;
      param_acc = 0;
      param_acc_idx = 0;
    }
    const CsiRecord rec{
        .intermediates_data = intermediates.data(),
        .params_data = params.data(),
        .params_sep = params_sep,
        .intermediates_len = intermediates_idx,
        .params_len = params_idx,
        .final = c,
    };
    if (params_sep != 0 && c != 'm') {
      lib::log::warn(scope, "{}{}", kSeparatorWarning, rec);
      return std::nullopt;
    }
    return rec;
  }

  EscRecord esc_record(std::uint8_t c) const {
    return {.intermediates_data = intermediates.data(), .intermediates_len = intermediates_idx, .final = c};
  }

 private:
  void exit_action(std::uint8_t c, Actions& out) {
    switch (state) {
      case ParserState::dcs_passthrough:
        out.add(Tag::dcs_unhook);
        break;
      case ParserState::sos_pm_apc_string:
        out.add(Tag::apc_end).apc_ok = c == 0x1B || c == 0x9C;
        break;
      case ParserState::osc_string:
        if (OscCommand* cmd = osc_parser.end(std::optional<std::uint8_t>{c}); cmd != nullptr)
          out.add(Tag::osc_dispatch).osc = cmd;
        break;
      default:
        break;
    }
  }

  void transition_action(TransitionAction act, std::uint8_t c, Actions& out) {
    switch (act) {
      case TransitionAction::none:
      case TransitionAction::ignore:
        break;
      case TransitionAction::print:
        out.add(Tag::print).codepoint = c;
        break;
      case TransitionAction::execute:
        out.add(Tag::execute).byte = c;
        break;
      case TransitionAction::collect:
        collect(c);
        break;
      case TransitionAction::param:
        if (c == ';' || c == ':')
          end_param(c == ':');
        else
          param_digit(c);
        break;
      case TransitionAction::esc_dispatch:
        out.add(Tag::esc_dispatch).esc = esc_record(c);
        break;
      case TransitionAction::csi_dispatch:
        if (auto rec = csi_record(c)) out.add(Tag::csi_dispatch).csi = *rec;
        break;
      case TransitionAction::put:
        out.add(Tag::dcs_put).byte = c;
        break;
      case TransitionAction::osc_put:
        osc_parser.next(c);
        break;
      case TransitionAction::apc_put:
        out.add(Tag::apc_put).byte = c;
        break;
    }
  }

  void entry_action(std::uint8_t c, Actions& out) {
    switch (state) {
      case ParserState::escape:
      case ParserState::csi_entry:
      case ParserState::dcs_entry:
        clear();
        break;
      case ParserState::dcs_passthrough:
        if (params_idx >= kMaxParams) break;
        if (param_acc_idx != 0) {
          params[params_idx++] = param_acc;
          param_acc = 0;
          param_acc_idx = 0;
        }
        out.add(Tag::dcs_hook).dcs = {
            .intermediates_data = intermediates.data(),
            .params_data = params.data(),
            .intermediates_len = intermediates_idx,
            .params_len = params_idx,
            .final = c,
        };
        break;
      case ParserState::osc_string:
        osc_parser.reset();
        break;
      case ParserState::sos_pm_apc_string:
        out.add(Tag::apc_start);
        break;
      default:
        break;
    }
  }
};

}  // namespace vorlen::terminal
