// Failures are values: a message (a lower-case sentence) plus the context it
// was met in, carried up to the caller in a std::expected.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}

  // "context: message", for a failure that a caller explains further.
  [[nodiscard]] Error context(std::string_view ctx) const& {
    return Error(std::string(ctx) + ": " + message);
  }
  [[nodiscard]] Error context(std::string_view ctx) && {
    message.insert(0, std::string(ctx) + ": ");
    return std::move(*this);
  }

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("no such terminal");`
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

// errno as the system's error text ("No such file or directory").
std::string errno_text(int err);
// "<what>: <system error text>" as an Error.
Error sys_error(std::string_view what, int err);
