// Clipboard callbacks of a C terminal handle: registering one switches the
// stream's clipboard effect on, clearing it switches it off.
#pragma once

#include <cstdint>

#include "vorlen/clipboard.h"

struct VorlenTerminalImpl;

namespace vorlen::c::clipboard {

// The host functions of one handle.
struct Slots {
  VorlenClipboardWriteFn write = nullptr;
  VorlenClipboardReadFn read = nullptr;
};

// Option codes of the two callbacks.
inline constexpr int kWriteOption = 26;
inline constexpr int kReadOption = 38;

// `code`: the option code of the write or read callback; `fn`: the host
// function, null to clear. Returns a VorlenResult code.
std::int32_t set_callback(VorlenTerminalImpl& t, int code, const void* fn);

}  // namespace vorlen::c::clipboard
