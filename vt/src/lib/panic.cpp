#include "lib/panic.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlen::lib_vt {
namespace {

// Writes all of [p, p + n); gives up on any error but EINTR.
bool write_all(const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(2, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

void tiny_panic_impl(std::string_view message) {
  char buf[256];
  std::size_t used = 0;
  bool ok = true;
  auto put = [&](std::string_view s) {
    while (ok && !s.empty()) {
      std::size_t n = std::min(sizeof buf - used, s.size());
      std::memcpy(buf + used, s.data(), n);
      used += n;
      s.remove_prefix(n);
      if (used == sizeof buf) {
        ok = write_all(buf, used);
        used = 0;
      }
    }
  };
  put("panic: ");
  put(message);
  put("\n");
  if (ok && used > 0) write_all(buf, used);
  __builtin_trap();
}

}  // namespace vorlen::lib_vt
