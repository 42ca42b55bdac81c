#include "terminal/osc/parsers/semantic_prompt.hpp"

#include <limits>

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::semantic_prompt {

namespace {

// Calls f(key, value) for each ";"-separated option that has an "="; stops
// when f returns true.
template <class F>
void for_each_option(std::string_view options, F&& f) {
  while (true) {
    std::size_t semi = options.find(';');
    std::string_view option = options.substr(0, semi);
    std::size_t eq = option.find('=');
    if (eq != std::string_view::npos && f(option.substr(0, eq), option.substr(eq + 1), option))
      return;
    if (semi == std::string_view::npos) return;
    options.remove_prefix(semi + 1);
  }
}

constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<PromptKind> Command::read_option() const {
  std::optional<PromptKind> result;
  for_each_option(options, [&](std::string_view key, std::string_view, std::string_view option) {
    if (key != "k") return false;
    if (option.size() == 3) {
      switch (option[2]) {
        case 'i': result = PromptKind::initial; break;
        case 'r': result = PromptKind::right; break;
        case 'c': result = PromptKind::continuation; break;
        case 's': result = PromptKind::secondary; break;
        default: break;
      }
    }
    return true;
  });
  return result;
}

osc::Command* parse(Parser& parser) {
  if (!parser.capturing()) return parser.fail();
  std::string_view payload = parser.payload();
  if (payload.empty()) return parser.fail();
  Action action;
  switch (payload[0]) {
    case 'A': action = Action::A; break;
    case 'B': action = Action::B; break;
    case 'C': action = Action::C; break;
    case 'D': action = Action::D; break;
    case 'I': action = Action::I; break;
    case 'N': action = Action::N; break;
    case 'P': action = Action::P; break;
    case 'L':
      if (payload.size() != 1) return parser.fail();
      action = Action::L;
      break;
    default:
      return parser.fail();
  }
  if (payload.size() == 1) return parser.set_command(Command{action, std::string_view{}});
  if (payload[1] != ';') return parser.fail();
  return parser.set_command(Command{action, payload.substr(2)});
}

std::optional<std::string_view> find_option(std::string_view options, std::string_view key) {
  std::optional<std::string_view> found;
  for_each_option(options, [&](std::string_view k, std::string_view value, std::string_view) {
    if (k != key) return false;
    found = value;
    return true;
  });
  return found;
}

std::optional<std::string_view> unquote_cmdline(std::string_view value, std::span<char> out) {
  if (value.starts_with("$'")) {
    if (value.size() < 3 || !value.ends_with('\'')) return std::nullopt;
    value = value.substr(2, value.size() - 3);
  } else if (value.starts_with('\'')) {
    if (value.size() < 2 || !value.ends_with('\'')) return std::nullopt;
    value = value.substr(1, value.size() - 2);
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\\') {
      out[n++] = c;
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case ' ': case '"': case '$': case '\'': case '\\': out[n++] = value[i]; break;
      case 'e': out[n++] = '\x1b'; break;
      case 'n': out[n++] = '\n'; break;
      case 'r': out[n++] = '\r'; break;
      case 't': out[n++] = '\t'; break;
      case 'v': out[n++] = '\v'; break;
      default: return std::nullopt;
    }
  }
  return std::string_view(out.data(), n);
}

std::optional<std::string_view> percent_decode(std::string_view value, std::span<char> out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out[n++] = value[i];
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    int hi = hex_digit(value[i + 1]);
    int lo = hex_digit(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[n++] = static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return std::string_view(out.data(), n);
}

std::string_view command_line(std::string_view options, std::span<char> buffer) {
  if (auto v = find_option(options, "cmdline"))
    return unquote_cmdline(*v, buffer).value_or(std::string_view{});
  if (auto v = find_option(options, "cmdline_url"))
    return percent_decode(*v, buffer).value_or(std::string_view{});
  return {};
}

std::optional<std::int32_t> exit_code(std::string_view options) {
  std::string_view s = options.substr(0, options.find(';'));
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
      return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::string_view err_text(std::string_view options) {
  return find_option(options, "err").value_or(std::string_view{});
}

std::optional<Report> report(const Command& command, std::span<char> buffer) {
  Report out;
  switch (command.action) {
    case Action::L:
      return std::nullopt;
    case Action::A:
    case Action::N:
    case Action::P:
      out.mark = Report::Mark::prompt_start;
      out.prompt_kind = command.read_option();
      return out;
    case Action::B:
    case Action::I:
      out.mark = Report::Mark::input_start;
      return out;
    case Action::C:
      out.mark = Report::Mark::output_start;
      out.command_line = command_line(command.options, buffer);
      return out;
    case Action::D:
      out.mark = Report::Mark::command_end;
      out.exit_code = exit_code(command.options);
      out.err = err_text(command.options);
      return out;
  }
  return std::nullopt;
}

}  // namespace vorlen::terminal::osc::parsers::semantic_prompt
