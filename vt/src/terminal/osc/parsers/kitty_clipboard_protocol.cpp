#include "terminal/osc/parsers/kitty_clipboard_protocol.hpp"

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::kitty_clipboard_protocol {

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (!parser.capturing()) return parser.fail();
  std::string_view payload = parser.payload();
  std::size_t semi = payload.find(';');
  if (semi == std::string_view::npos) {
    return parser.set_command(KittyClipboardProtocol{payload, std::nullopt, terminator_from(terminator)});
  }
  return parser.set_command(
      KittyClipboardProtocol{payload.substr(0, semi), payload.substr(semi + 1), terminator_from(terminator)});
}

}  // namespace vorlen::terminal::osc::parsers::kitty_clipboard_protocol
