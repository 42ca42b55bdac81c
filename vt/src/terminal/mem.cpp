#include "terminal/mem.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace vorlen::terminal::mem {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::AccessDenied: return "AccessDenied";
    case Error::InvalidArgument: return "InvalidArgument";
    case Error::SystemResources: return "SystemResources";
    case Error::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

std::expected<void, Error> release(std::span<std::uint8_t> block) {
  if (block.empty()) return {};
  if (madvise(block.data(), block.size(), MADV_DONTNEED) == 0) return {};
  switch (errno) {
    case EACCES:
    case EPERM: return std::unexpected(Error::AccessDenied);
    case EINVAL: return std::unexpected(Error::InvalidArgument);
    case EAGAIN:
    case ENOMEM: return std::unexpected(Error::SystemResources);
    default: return std::unexpected(Error::Unexpected);
  }
}

void give_back(std::span<std::uint8_t> block) {
  if (!release(block)) std::memset(block.data(), 0, block.size());
}

}  // namespace vorlen::terminal::mem
