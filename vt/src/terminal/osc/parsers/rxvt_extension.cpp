#include "terminal/osc/parsers/rxvt_extension.hpp"

#include "lib/log.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::rxvt_extension {

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  std::string_view payload = parser.payload();
  std::size_t semi = payload.find(';');
  if (semi == std::string_view::npos) return parser.fail();
  std::string_view name = payload.substr(0, semi);
  if (name != "notify") {
    lib::log::warn("osc_rxvt_extension", "unknown rxvt extension: {}", name);
    return parser.fail();
  }
  std::string_view rest = payload.substr(semi + 1);
  std::size_t title_end = rest.find(';');
  if (title_end == std::string_view::npos) {
    lib::log::warn("osc_rxvt_extension", "rxvt notify extension is missing the title");
    return parser.fail();
  }
  return parser.set_command(
      DesktopNotification{rest.substr(0, title_end), rest.substr(title_end + 1)});
}

}  // namespace vorlen::terminal::osc::parsers::rxvt_extension
