#include "c/sys.hpp"

#include "lib/log.hpp"
#include "vorlen.h"

namespace vorlen::terminal::c::sys {
namespace {

// Plain process-wide values: set once by the host before terminals run.
void* g_user = nullptr;
VorlenSysDecodePng g_decode_png = nullptr;
VorlenSysLog g_log = nullptr;
VorlenSysRandomSecure g_random = nullptr;

void log_trampoline(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                    const char* message, std::size_t message_len) {
  (void)user;
  if (g_log != nullptr) g_log(g_user, level, scope, scope_len, message, message_len);
}

}  // namespace

bool has_png_decoder() { return g_decode_png != nullptr; }

std::expected<Image, Error> decode_png(const lib::allocator::Allocator& alloc,
                                       std::span<const std::uint8_t> png) {
  if (g_decode_png == nullptr) return std::unexpected(Error::InvalidData);
  const VorlenAllocator host = lib::allocator::exported(&alloc);
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* data = png.empty() ? &kEmpty : png.data();
  VorlenImage out{};
  if (!g_decode_png(g_user, &host, data, png.size(), &out) || out.pixels == nullptr) {
    return std::unexpected(Error::InvalidData);
  }
  return Image{out.width, out.height,
               std::span<std::uint8_t>(out.pixels, static_cast<std::size_t>(out.pixels_len))};
}

bool has_random_secure() { return g_random != nullptr; }

std::expected<void, Error> random_secure(std::span<std::uint8_t> buf) {
  if (g_random == nullptr || !g_random(g_user, buf.data(), buf.size())) {
    return std::unexpected(Error::EntropyUnavailable);
  }
  return {};
}

}  // namespace vorlen::terminal::c::sys

using namespace vorlen::terminal::c::sys;

extern "C" int32_t vorlen_sys_set(int32_t code, const void* value) {
  switch (code) {
    case VORLEN_SYS_OPT_USERDATA:
      g_user = const_cast<void*>(value);
      return VORLEN_SUCCESS;
    case VORLEN_SYS_OPT_DECODE_PNG:
      g_decode_png = reinterpret_cast<VorlenSysDecodePng>(const_cast<void*>(value));
      return VORLEN_SUCCESS;
    case VORLEN_SYS_OPT_LOG:
      g_log = reinterpret_cast<VorlenSysLog>(const_cast<void*>(value));
      vorlen::lib::log::set_sink(g_log != nullptr ? &log_trampoline : nullptr, nullptr);
      return VORLEN_SUCCESS;
    case VORLEN_SYS_OPT_RANDOM_SECURE:
      g_random = reinterpret_cast<VorlenSysRandomSecure>(const_cast<void*>(value));
      return VORLEN_SUCCESS;
    default:
      return VORLEN_INVALID_VALUE;
  }
}
