// Helpers for the OSC parser tests: feeding strings and capturing log lines.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib/log.hpp"
#include "terminal/osc/osc.hpp"

namespace osc_test {

inline constexpr std::uint8_t BEL = 0x07;
inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t CAN = 0x18;

struct LogLine {
  std::uint32_t level;
  std::string scope;
  std::string message;
};

// Records every log line while alive.
class LogCapture {
 public:
  LogCapture() { vorlen::lib::log::set_sink(&LogCapture::sink, this); }
  ~LogCapture() { vorlen::lib::log::set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines;

  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.message);
    return out;
  }

 private:
  static void sink(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                   const char* message, std::size_t message_len) {
    static_cast<LogCapture*>(user)->lines.push_back(
        {level, std::string(scope, scope_len), std::string(message, message_len)});
  }
};

// Feeds the string body (number, ";" and payload) byte by byte, then ends it.
inline vorlen::terminal::osc::Command* feed(vorlen::terminal::osc::Parser& parser,
                                            std::string_view body,
                                            std::optional<std::uint8_t> terminator = BEL) {
  parser.reset();
  for (char c : body) parser.next(static_cast<std::uint8_t>(c));
  return parser.end(terminator);
}

// The same through the bulk path.
inline vorlen::terminal::osc::Command* feed_slice(vorlen::terminal::osc::Parser& parser,
                                                  std::string_view body,
                                                  std::optional<std::uint8_t> terminator = BEL) {
  parser.reset();
  parser.next_slice(body);
  return parser.end(terminator);
}

// A parser with the default heap as allocator.
struct ParserFixture : ::testing::Test {
  vorlen::terminal::osc::Parser parser{std::pmr::new_delete_resource()};
  LogCapture log;
};

}  // namespace osc_test
