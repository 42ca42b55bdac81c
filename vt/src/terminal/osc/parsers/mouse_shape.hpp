// OSC 22: the pointer shape name.
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::mouse_shape {

// Sets the parser invalid and returns null when the payload is rejected.
osc::Command* parse(Parser& parser);

}  // namespace vorlen::terminal::osc::parsers::mouse_shape
