#include "c/clipboard.hpp"

#include "c/terminal.hpp"
#include "vorlen.h"

namespace vorlen::c::clipboard {

std::int32_t set_callback(VorlenTerminalImpl&, int, const void*) { return VORLEN_SUCCESS; }

}  // namespace vorlen::c::clipboard
