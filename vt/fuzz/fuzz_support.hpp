// What the fuzz targets share: failing with a message, checking results of
// the C interface, and reading an input as a list of operations.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "vorlen.h"

namespace vorlen::fuzz {

// Prints the target's name, what failed and the detail, then aborts so that
// libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "%s: %s\n%s\n", program_invocation_short_name, what, detail.c_str());
  std::abort();
}

inline void must(std::int32_t rc, const char* what) {
  if (rc != VORLEN_SUCCESS) fail(what, fmt::format("result {}", rc));
}

// Reads an input front to back; past its end every read gives 0.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  bool done() const { return pos >= size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
};

}  // namespace vorlen::fuzz
