#include "terminal/osc/parsers/report_pwd.hpp"

#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::report_pwd {

osc::Command* parse(Parser& parser) {
  if (!parser.capturing() || !parser.append_nul()) return parser.fail();
  return parser.set_command(ReportPwd{parser.payload()});
}

}  // namespace vorlen::terminal::osc::parsers::report_pwd
