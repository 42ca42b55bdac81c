#include "terminal/osc/parsers/hyperlink.hpp"

#include "lib/log.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::hyperlink {

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  std::string_view payload = parser.payload();
  std::size_t semi = payload.find(';');
  if (semi == std::string_view::npos) return parser.fail();
  std::string_view options = payload.substr(0, semi);
  std::string_view uri = payload.substr(semi + 1);

  std::optional<std::string_view> id;
  while (true) {
    std::size_t colon = options.find(':');
    std::string_view option = options.substr(0, colon);
    std::size_t eq = option.find('=');
    if (eq == std::string_view::npos) break;  // ends the option list
    std::string_view key = option.substr(0, eq);
    std::string_view value = option.substr(eq + 1);
    if (key == "id") {
      if (!value.empty()) id = value;
    } else {
      lib::log::warn("osc_hyperlink", "unknown hyperlink option: '{}'", key);
    }
    if (colon == std::string_view::npos) break;
    options.remove_prefix(colon + 1);
  }

  if (uri.empty()) {
    if (id) return parser.fail();
    return parser.set_command(HyperlinkClose{});
  }
  return parser.set_command(HyperlinkOpen{id, uri});
}

}  // namespace vorlen::terminal::osc::parsers::hyperlink
