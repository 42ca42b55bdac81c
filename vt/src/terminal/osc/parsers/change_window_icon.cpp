#include "terminal/osc/parsers/change_window_icon.hpp"

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::change_window_icon {

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  return parser.set_command(ChangeWindowIcon{parser.payload()});
}

}  // namespace vorlen::terminal::osc::parsers::change_window_icon
