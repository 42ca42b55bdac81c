// The library's scoped log. Lines go to a sink installed by the host; with no
// sink installed nothing is formatted.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace vorlen::lib::log {

// An error enum of the library: one with an `error_name` found by lookup.
// Such values format as "error." followed by the name.
template <class E>
concept NamedError = std::is_enum_v<E> && requires(E e) {
  { error_name(e) } -> std::convertible_to<std::string_view>;
};

enum class Level : std::uint32_t { err = 0, warn = 1, info = 2 };

// The host's sink: (user data, level, scope pointer, scope length, message
// pointer, message length).
using Sink = void (*)(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                      const char* message, std::size_t message_len);

void set_sink(Sink sink, void* user);
bool has_sink();

// Passes an already formatted message to the sink in pieces of at most
// 2,048 bytes, each with the same level and scope.
void emit(Level level, std::string_view scope, std::string_view message);

template <class... Args>
void write(Level level, std::string_view scope, fmt::format_string<Args...> f, Args&&... args) {
  if (!has_sink()) return;
  fmt::memory_buffer buf;
  fmt::format_to(std::back_inserter(buf), f, std::forward<Args>(args)...);
  emit(level, scope, std::string_view(buf.data(), buf.size()));
}

template <class... Args>
void err(std::string_view scope, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::err, scope, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view scope, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::warn, scope, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view scope, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::info, scope, f, std::forward<Args>(args)...);
}

}  // namespace vorlen::lib::log

template <vorlen::lib::log::NamedError E>
struct fmt::formatter<E> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(E e, Ctx& ctx) const {
    auto out = fmt::format_to(ctx.out(), "error.");
    return fmt::format_to(out, "{}", std::string_view(error_name(e)));
  }
};
