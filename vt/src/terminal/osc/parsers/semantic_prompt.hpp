// OSC 133 semantic prompt marks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "terminal/osc/terminator.hpp"

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::semantic_prompt {

// The mark letters, numbered in this order (L 0 ... D 7).
enum class Action : std::uint8_t { L = 0, A = 1, N = 2, P = 3, B = 4, I = 5, C = 6, D = 7 };

// Value of the "k" option.
enum class PromptKind : std::uint8_t { initial = 0, right = 1, continuation = 2, secondary = 3 };

struct Command {
  Action action = Action::L;
  std::string_view options;  // ";"-separated key=value list after the letter

  // The "k" option of the first option keyed exactly "k": a kind when the
  // option is exactly three bytes ("k=" and one of i r c s), else nothing.
  std::optional<PromptKind> read_option() const;
};

// Reads the captured payload; sets the parser invalid and returns null when
// it is not a mark.
osc::Command* parse(Parser& parser);

// Value of the first option whose key (text before its first "=") is key.
std::optional<std::string_view> find_option(std::string_view options, std::string_view key);

// The command line of a C mark: the first "cmdline" option unquoted, else the
// first "cmdline_url" option percent-decoded, else empty. A malformed value
// gives an empty command line. buffer must hold at least options.size()
// bytes; the result points into it.
std::string_view command_line(std::string_view options, std::span<char> buffer);

// Shell unquoting of a cmdline value into out (out.size() >= value.size());
// nothing for a malformed value.
std::optional<std::string_view> unquote_cmdline(std::string_view value, std::span<char> out);

// Percent-decoding of a cmdline_url value into out; nothing for a malformed value.
std::optional<std::string_view> percent_decode(std::string_view value, std::span<char> out);

// Exit code of a D mark: the text before the first ";" as an optional sign
// and decimal digits fitting a signed 32-bit integer.
std::optional<std::int32_t> exit_code(std::string_view options);

// The "err" option of a D mark, empty when absent.
std::string_view err_text(std::string_view options);

// What a mark tells the host.
struct Report {
  enum class Mark : std::uint8_t { prompt_start = 1, input_start = 2, output_start = 3, command_end = 4 };
  Mark mark = Mark::prompt_start;
  std::optional<PromptKind> prompt_kind;  // prompt_start: the "k" option
  std::optional<std::int32_t> exit_code;  // command_end
  std::string_view command_line;          // output_start, decoded into the buffer
  std::string_view err;                   // command_end: the "err" option
};

// The report of a mark (nothing for L). buffer must hold at least
// command.options.size() bytes; only C uses it.
std::optional<Report> report(const Command& command, std::span<char> buffer);

}  // namespace vorlen::terminal::osc::parsers::semantic_prompt
