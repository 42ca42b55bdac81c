#include "platform/unix.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <sys/random.h>
#include <unistd.h>

namespace platform::unix {

void random_bytes(std::span<std::uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // getrandom cannot fail on a supported kernel with valid arguments.
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
}

std::string random_hex() {
  std::array<std::uint8_t, 16> bytes{};
  random_bytes(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

namespace {
std::once_flag g_exe_once;
std::string g_exe_path;

void read_exe_path() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n > 0 && static_cast<size_t>(n) < buf.size()) {
    buf.resize(static_cast<size_t>(n));
    g_exe_path = std::move(buf);
  }
}
}  // namespace

void record_exe_path() { std::call_once(g_exe_once, read_exe_path); }

const std::string& exe_path() {
  std::call_once(g_exe_once, read_exe_path);
  return g_exe_path;
}

// Placeholders until process scopes land.
std::string mint_scope_token() { return "0-" + random_hex(); }
void end_scope_processes(std::span<const std::string>) {}

}  // namespace platform::unix
