// OSC 9: ConEmu notifications, progress and related commands.
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::osc9 {

// Sets the parser invalid and returns null when the payload is rejected.
osc::Command* parse(Parser& parser);

}  // namespace vorlen::terminal::osc::parsers::osc9
