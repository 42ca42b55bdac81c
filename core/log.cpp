#include "log.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "error.hpp"

namespace log_line {
namespace {
std::mutex g_mutex;
std::string g_role = "qv";
}  // namespace

void set_role(std::string_view r) {
  std::lock_guard lock(g_mutex);
  g_role = std::string(r);
}

std::string_view role() {
  std::lock_guard lock(g_mutex);
  return g_role;
}

void write(std::string_view text) {
  std::string line;
  {
    std::lock_guard lock(g_mutex);
    line.reserve(g_role.size() + text.size() + 3);
    line += g_role;
  }
  line += ": ";
  line += text;
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace log_line

std::string errno_text(int err) {
  char buf[256];
  // GNU strerror_r returns the message pointer (may not use buf).
  const char* s = strerror_r(err, buf, sizeof buf);
  return std::string(s);
}

Error sys_error(std::string_view what, int err) {
  return Error(std::string(what) + ": " + errno_text(err));
}
