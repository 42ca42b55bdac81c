// Collects the library's log lines while in scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/log.hpp"

namespace vorlen::test {

struct LogLine {
  std::uint32_t level;
  std::string scope;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  LogCapture() { lib::log::set_sink(&LogCapture::sink, this); }
  ~LogCapture() { lib::log::set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines;

 private:
  static void sink(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                   const char* message, std::size_t message_len) {
    static_cast<LogCapture*>(user)->lines.push_back(
        {level, std::string(scope, scope_len), std::string(message, message_len)});
  }
};

}  // namespace vorlen::test
