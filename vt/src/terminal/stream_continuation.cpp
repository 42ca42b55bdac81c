#include "terminal/stream_continuation.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorlen::terminal::stream_continuation {

namespace {
constexpr std::uint8_t kEsc = 0x1B;

// Highest index of ESC in [0, n) scanning `width` bytes at a time.
template <std::size_t width>
std::optional<std::size_t> scan_block(const std::uint8_t* p, std::size_t base) {
  std::optional<std::size_t> hit;
  for (std::size_t j = 0; j < width; ++j)
    if (p[base + j] == kEsc) hit = base + j;
  return hit;
}
}  // namespace

std::optional<std::size_t> find_vt_replay_start(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t end = bytes.size();
  while (end >= 64) {
    if (auto hit = scan_block<64>(p, end - 64)) return hit;
    end -= 64;
  }
  while (end >= 16) {
    if (auto hit = scan_block<16>(p, end - 16)) return hit;
    end -= 16;
  }
  while (end > 0) {
    --end;
    if (p[end] == kEsc) return end;
  }
  return std::nullopt;
}

bool Tracker::reserve(std::size_t capacity) {
  if (capacity <= cap_) return true;
  std::uint8_t* fresh;
  try {
    fresh = static_cast<std::uint8_t*>(allocator_->allocate(capacity, 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (len_ > 0) std::memcpy(fresh, buf_, len_);
  if (buf_ != nullptr) allocator_->deallocate(buf_, cap_, 1);
  buf_ = fresh;
  cap_ = capacity;
  return true;
}

void Tracker::free_buffer() {
  if (buf_ != nullptr) allocator_->deallocate(buf_, cap_, 1);
  buf_ = nullptr;
  cap_ = 0;
  len_ = 0;
}

void Tracker::set_max_bytes(std::size_t n, bool mid_sequence) {
  if (n == 0) {
    free_buffer();
    enabled_ = false;
    overflowed_ = false;
    max_ = 0;
    return;
  }
  if (enabled_) {
    max_ = n;
    if (len_ > n) overflow();
    return;
  }
  enabled_ = true;
  max_ = n;
  overflowed_ = false;
  len_ = 0;
  const std::size_t first = std::min<std::size_t>(n, 4096);
  (void)reserve(first + first / 2 + 128);  // without it the buffer grows on first use
  if (mid_sequence) overflowed_ = true;
}

void Tracker::append(std::span<const std::uint8_t> input) {
  if (overflowed_) return;
  const std::size_t room = max_ > len_ ? max_ - len_ : 0;
  if (room < input.size()) {
    overflow();
    return;
  }
  const std::size_t need = len_ + input.size();
  if (need > cap_ && !reserve(std::min(max_, std::max(need, cap_ * 2)))) {
    overflow();
    return;
  }
  if (!input.empty()) std::memcpy(buf_ + len_, input.data(), input.size());
  len_ = need;
}

void Tracker::replace(std::span<const std::uint8_t> input, std::size_t start) {
  len_ = 0;
  const std::size_t n = input.size() - start;
  if (n > max_) {
    overflowed_ = true;
    return;
  }
  if (!reserve(n)) {
    overflowed_ = true;
    return;
  }
  if (n > 0) std::memcpy(buf_, input.data() + start, n);
  len_ = n;
  overflowed_ = false;
}

void Tracker::track(std::span<const std::uint8_t> input, bool parser_ground, bool utf8_idle) {
  if (!enabled_) return;
  if (!parser_ground) {
    if (auto start = find_vt_replay_start(input))
      replace(input, *start);
    else
      append(input);
    return;
  }
  if (utf8_idle) {
    len_ = 0;
    overflowed_ = false;
    return;
  }
  // An incomplete character: its lead byte is among the last three.
  const std::size_t n = input.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    if (input[n - back] >= 0xC0) {
      replace(input, n - back);
      return;
    }
  }
  append(input);
}

}  // namespace vorlen::terminal::stream_continuation
