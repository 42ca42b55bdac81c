// OSC 52: clipboard read and write requests.
#pragma once

#include <cstdint>
#include <optional>

namespace vorlen::terminal::osc {
class Parser;
struct Command;
}  // namespace vorlen::terminal::osc

namespace vorlen::terminal::osc::parsers::clipboard_operation {

// Sets the parser invalid and returns null when the payload is rejected.
osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator);

}  // namespace vorlen::terminal::osc::parsers::clipboard_operation
