#include "lib/log.hpp"

#include <algorithm>
#include <atomic>

namespace vorlen::lib::log {
namespace {
std::atomic<Sink> g_sink{nullptr};
std::atomic<void*> g_user{nullptr};
constexpr std::size_t kChunk = 2048;
}  // namespace

void set_sink(Sink sink, void* user) {
  g_user.store(user, std::memory_order_relaxed);
  g_sink.store(sink, std::memory_order_release);
}

bool has_sink() { return g_sink.load(std::memory_order_acquire) != nullptr; }

void emit(Level level, std::string_view scope, std::string_view message) {
  Sink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  void* user = g_user.load(std::memory_order_relaxed);
  do {
    std::size_t n = std::min(kChunk, message.size());
    sink(user, static_cast<std::uint32_t>(level), scope.data(), scope.size(), message.data(), n);
    message.remove_prefix(n);
  } while (!message.empty());
}

}  // namespace vorlen::lib::log
