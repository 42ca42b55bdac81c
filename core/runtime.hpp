// The core's terminal runtime.
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// The address by which the core names a terminal: id 1 is "t1", 10 is "t10",
// 280 is "t100" (base-30 digits after a leading 1-9).
std::string terminal_address(std::uint32_t id);

}  // namespace runtime
