// OSC 1337: iTerm2 extensions (Copy and CurrentDir).
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::iterm2 {

// Sets the parser invalid and returns null when the payload is rejected.
osc::Command* parse(Parser& parser);

}  // namespace vorlen::terminal::osc::parsers::iterm2
