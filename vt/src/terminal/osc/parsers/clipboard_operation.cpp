#include "terminal/osc/parsers/clipboard_operation.hpp"

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::clipboard_operation {

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (!parser.capturing()) return parser.fail();
  // Room for the 0 byte must stay under the limit.
  if (parser.length() >= parser.limit_in_force() || !parser.append_nul()) return parser.fail();
  std::string_view payload = parser.payload();
  if (payload.empty()) return parser.fail();
  if (payload.front() == ';') {
    return parser.set_command(
        ClipboardOperation{'c', payload.substr(1), terminator_from(terminator)});
  }
  if (payload.size() < 2 || payload[1] != ';') return parser.fail();
  return parser.set_command(ClipboardOperation{static_cast<std::uint8_t>(payload[0]),
                                               payload.substr(2), terminator_from(terminator)});
}

}  // namespace vorlen::terminal::osc::parsers::clipboard_operation
