#include "lib/writer.hpp"

#include <algorithm>

namespace vorlen::lib::writer {

Result Writer::splat_byte(char b, std::size_t n) {
  char chunk[64];
  std::memset(chunk, b, sizeof chunk);
  while (n > 0) {
    const std::size_t k = std::min(n, sizeof chunk);
    if (auto r = write(std::string_view(chunk, k)); !r) return r;
    n -= k;
  }
  return {};
}

Result Writer::print_decimal(std::uint64_t v) {
  char tmp[20];
  std::size_t n = sizeof tmp;
  do {
    tmp[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return write(std::string_view(tmp + n, sizeof tmp - n));
}

Result Fixed::drain(std::string_view extra) {
  if (extra.empty()) return {};
  return std::unexpected(Error::WriteFailed);
}

Result Discarding::drain(std::string_view extra) {
  counted_ += end_ + extra.size();
  end_ = 0;
  return {};
}

Growable::~Growable() {
  if (!buffer_.empty()) alloc_.raw_free(buffer_.data(), buffer_.size(), 0);
}

Result Growable::drain(std::string_view extra) {
  if (extra.empty()) return {};
  const std::size_t need = end_ + extra.size();
  if (need < end_) return std::unexpected(Error::WriteFailed);
  if (need > buffer_.size()) {
    std::size_t cap = buffer_.size() + buffer_.size() / 2 + 256;
    if (cap < need) cap = need;
    auto* mem = static_cast<char*>(alloc_.raw_alloc(cap, 0));
    if (mem == nullptr) return std::unexpected(Error::WriteFailed);
    if (end_ > 0) std::memcpy(mem, buffer_.data(), end_);
    if (!buffer_.empty()) alloc_.raw_free(buffer_.data(), buffer_.size(), 0);
    buffer_ = std::span<char>(mem, cap);
  }
  std::memcpy(buffer_.data() + end_, extra.data(), extra.size());
  end_ = need;
  return {};
}

std::expected<std::span<char>, allocator::Error> Growable::to_owned() {
  std::span<char> out;
  if (end_ == 0) {
    if (!buffer_.empty()) alloc_.raw_free(buffer_.data(), buffer_.size(), 0);
  } else if (end_ == buffer_.size() || alloc_.raw_resize(buffer_.data(), buffer_.size(), 0, end_)) {
    out = buffer_.first(end_);
  } else {
    auto* mem = static_cast<char*>(alloc_.raw_alloc(end_, 0));
    if (mem == nullptr) return std::unexpected(allocator::Error::OutOfMemory);
    std::memcpy(mem, buffer_.data(), end_);
    alloc_.raw_free(buffer_.data(), buffer_.size(), 0);
    out = std::span<char>(mem, end_);
  }
  buffer_ = {};
  end_ = 0;
  return out;
}

}  // namespace vorlen::lib::writer
