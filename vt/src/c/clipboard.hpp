// Clipboard callbacks of a C terminal handle: registering one switches the
// stream's clipboard effect on, clearing it switches it off.
#pragma once

#include <cstdint>

struct VorlenTerminalImpl;

namespace vorlen::c::clipboard {

// `code`: the option code of the write or read callback; `fn`: the host
// function, null to clear. Returns a VorlenResult code.
std::int32_t set_callback(VorlenTerminalImpl& t, int code, const void* fn);

}  // namespace vorlen::c::clipboard
