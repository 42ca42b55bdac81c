// The library's panic routine: for faults that correct code never reaches.
#pragma once

#include <string_view>

namespace vorlen::lib_vt {

// Writes "panic: <message>\n" to standard error and stops the process at once.
[[noreturn]] void tiny_panic_impl(std::string_view message);

}  // namespace vorlen::lib_vt
