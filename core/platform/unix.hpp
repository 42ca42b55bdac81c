// Linux process facts, random bytes and the executable's own path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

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

// Process scopes: every process whose environment carries QV_SCOPE=<token>
// (and its descendants) is ended together.
// Mints a scope token: "<monotonic ticks>-<32 hex>", in the clock of process
// start times, so that no process started earlier can carry it.
std::string mint_scope_token();
// Ends every process of the given scopes with the HUP, TERM, KILL escalation.
void end_scope_processes(std::span<const std::string> tokens);

}  // namespace platform::unix
