// Linux process facts, random bytes and the executable's own path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "error.hpp"

namespace platform::unix {

// Fills `out` from the kernel's secure random source (getrandom).
void random_bytes(std::span<std::uint8_t> out);
// 32 lower-case hexadecimal characters from 16 random bytes.
std::string random_hex();

// Records the path of the running executable once per process (the first
// call wins); later calls and `exe_path` return the recorded path.
void record_exe_path();
// The recorded path, asking /proc/self/exe when none was recorded; empty when
// it cannot be read.
const std::string& exe_path();

}  // namespace platform::unix
