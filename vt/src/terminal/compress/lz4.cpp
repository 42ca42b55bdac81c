#include "terminal/compress/lz4.hpp"

#include <lz4.h>

#include <cstring>
#include <limits>

namespace vorlen::terminal::compress::lz4 {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::TruncatedInput: return "TruncatedInput";
    case Error::InvalidOffset: return "InvalidOffset";
    case Error::OutputTooSmall: return "OutputTooSmall";
    case Error::OutputSizeMismatch: return "OutputSizeMismatch";
  }
  return "Unknown";
}

std::expected<std::size_t, Error> decompress(std::span<const std::uint8_t> in,
                                             std::span<std::uint8_t> out) {
  std::size_t ip = 0;
  std::size_t op = 0;
  const std::size_t in_len = in.size();
  const std::size_t out_len = out.size();

  // Reads the 255-continued part of a length; false when the input ends.
  auto extend = [&](std::size_t& len) {
    for (;;) {
      if (ip >= in_len) return false;
      const std::uint8_t b = in[ip++];
      len += b;
      if (b != 255) return true;
    }
  };

  while (ip < in_len) {
    const std::uint8_t token = in[ip++];
    std::size_t lit = token >> 4;
    if (lit == 15 && !extend(lit)) return std::unexpected(Error::TruncatedInput);
    if (lit > in_len - ip) return std::unexpected(Error::TruncatedInput);
    if (lit > out_len - op) return std::unexpected(Error::OutputTooSmall);
    if (lit > 0) std::memcpy(out.data() + op, in.data() + ip, lit);
    ip += lit;
    op += lit;
    if (ip == in_len) break;  // the last sequence has literals only

    if (in_len - ip < 2) return std::unexpected(Error::TruncatedInput);
    const std::size_t offset = std::size_t{in[ip]} | (std::size_t{in[ip + 1]} << 8);
    ip += 2;
    if (offset == 0 || offset > op) return std::unexpected(Error::InvalidOffset);
    std::size_t match = token & 15;
    if (match == 15 && !extend(match)) return std::unexpected(Error::TruncatedInput);
    match += 4;
    if (match > out_len - op) return std::unexpected(Error::OutputTooSmall);
    std::uint8_t* d = out.data() + op;
    const std::uint8_t* s = d - offset;
    if (offset >= match) {
      std::memcpy(d, s, match);
    } else {
      for (std::size_t i = 0; i < match; ++i) d[i] = s[i];  // overlapping: repeats a pattern
    }
    op += match;
  }
  if (op != out_len) return std::unexpected(Error::OutputSizeMismatch);
  return op;
}

std::size_t max_input_size() { return LZ4_MAX_INPUT_SIZE; }

std::size_t compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (in.size() > LZ4_MAX_INPUT_SIZE) return 0;
  const int cap = static_cast<int>(std::min<std::size_t>(out.size(), std::numeric_limits<int>::max()));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                     reinterpret_cast<char*>(out.data()),
                                     static_cast<int>(in.size()), cap);
  return n <= 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace vorlen::terminal::compress::lz4
