// OSC 7: the working directory URL or path.
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::report_pwd {

// Sets the parser invalid and returns null when the payload is rejected.
osc::Command* parse(Parser& parser);

}  // namespace vorlen::terminal::osc::parsers::report_pwd
