#include "terminal/stream.hpp"

namespace vorlen::terminal::stream {

namespace {

constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

// Claimed slots are never released (but by the tests' reset).
constinit std::atomic<std::uint32_t> g_once[kOnceSlots] = {
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
};

}  // namespace

bool claim_once(std::uint16_t key) {
  for (auto& slot : g_once) {
    std::uint32_t seen = slot.load(std::memory_order_relaxed);
    if (seen == key) return false;
    if (seen != kEmpty) continue;
    if (slot.compare_exchange_strong(seen, key, std::memory_order_relaxed)) return true;
    // Another thread filled the slot first.
    if (seen == key) return false;
  }
  return false;
}

void reset_once_for_test() {
  for (auto& slot : g_once) slot.store(kEmpty, std::memory_order_relaxed);
}

bool is_valid_utf8(std::string_view text) {
  Utf8Decoder d;
  for (char c : text) {
    if (d.next(static_cast<std::uint8_t>(c)) == Utf8Decoder::kReject) return false;
  }
  return d.state == Utf8Decoder::kAccept;
}

}  // namespace vorlen::terminal::stream
