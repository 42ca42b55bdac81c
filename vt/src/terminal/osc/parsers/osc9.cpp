#include "terminal/osc/parsers/osc9.hpp"

#include <limits>

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::osc9 {
namespace {

// Decimal digits only, no sign; nothing on an empty text, another byte or
// overflow of T.
template <class T>
std::optional<T> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  T value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    T d = static_cast<T>(c - '0');
    if (value > (std::numeric_limits<T>::max() - d) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + d);
  }
  return value;
}

// Forms that carry a text keep a 0 byte after the payload.
template <class T>
osc::Command* with_text(Parser& parser, T value) {
  if (!parser.append_nul()) return parser.fail();
  return parser.set_command(std::move(value));
}

osc::Command* notification(Parser& parser, std::string_view body) {
  return with_text(parser, DesktopNotification{std::string_view{}, body});
}

}  // namespace

osc::Command* parse(Parser& parser) {
  if (!parser.capturing()) return parser.fail();
  std::string_view t = parser.payload();
  std::size_t n = t.size();
  if (n == 0) return notification(parser, t);

  switch (t[0]) {
    case '1':
      if (n >= 2 && t[1] == ';') {
        auto v = parse_digits<std::uint16_t>(t.substr(2));
        std::uint16_t ms = v ? std::min<std::uint16_t>(*v, 10000) : 100;
        return parser.set_command(Osc9Sleep{ms});
      }
      if (n >= 2 && t[1] == '0') {
        if (n == 2) return parser.set_command(Osc9XtermKeys{true, true});
        if (t[2] != ';' || n < 4) break;
        switch (t[3]) {
          case '0': return parser.set_command(Osc9XtermKeys{false, false});
          case '1': return parser.set_command(Osc9XtermKeys{true, true});
          case '2': return parser.set_command(Osc9XtermKeys{std::nullopt, false});
          case '3': return parser.set_command(Osc9XtermKeys{std::nullopt, true});
          default: break;
        }
        break;
      }
      if (n >= 3 && t[1] == '1' && t[2] == ';') return with_text(parser, Osc9Comment{t.substr(3)});
      if (n >= 2 && t[1] == '2') {
        return parser.set_command(
            semantic_prompt::Command{semantic_prompt::Action::A, std::string_view{}});
      }
      break;
    case '5':
      return parser.set_command(Osc9Wait{});
    case '2': case '3': case '4': case '6': case '7': case '8': case '9': {
      if (n < 2 || t[1] != ';') break;
      std::string_view rest = t.substr(2);
      switch (t[0]) {
        case '2': return with_text(parser, Osc9Message{rest});
        case '3':
          if (rest.empty()) return parser.set_command(Osc9TabTitle{std::nullopt});
          return with_text(parser, Osc9TabTitle{rest});
        case '4': {
          if (n < 3 || t[2] < '0' || t[2] > '4') break;
          ProgressReport report;
          report.state = static_cast<ProgressReport::State>(t[2] - '0');
          if (report.state == ProgressReport::State::remove ||
              report.state == ProgressReport::State::indeterminate)
            return parser.set_command(report);
          if (report.state == ProgressReport::State::set) report.progress = 0;
          if (n >= 4 && t[3] == ';') {
            auto v = parse_digits<std::uint64_t>(t.substr(4));
            report.progress =
                v ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(std::min<std::uint64_t>(*v, 100)))
                  : std::nullopt;
          }
          return parser.set_command(report);
        }
        case '6': return with_text(parser, Osc9Macro{rest});
        case '7': return with_text(parser, Osc9Run{rest});
        case '8': return with_text(parser, Osc9EnvOutput{rest});
        case '9': return with_text(parser, ReportPwd{rest});
        default: break;
      }
      break;
    }
    default:
      break;
  }
  return notification(parser, t);
}

}  // namespace vorlen::terminal::osc::parsers::osc9
