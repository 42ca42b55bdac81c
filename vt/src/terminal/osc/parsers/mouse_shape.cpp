#include "terminal/osc/parsers/mouse_shape.hpp"

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::mouse_shape {

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  return parser.set_command(MouseShape{parser.payload()});
}

}  // namespace vorlen::terminal::osc::parsers::mouse_shape
