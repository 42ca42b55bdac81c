// Key lookup in "key=value:key=value" metadata.
#pragma once

#include <optional>
#include <string_view>

namespace vorlen::terminal::osc::kitty_metadata {

// Whitespace trimmed from keys and values: 0x09-0x0D and 0x20.
std::string_view trim(std::string_view s);

inline constexpr std::string_view program_status_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.+-,/=";

// Returns, one at a time, the trimmed values of the fields whose trimmed key
// is exactly key and whose value is empty or made only of alphabet bytes.
class ValueIterator {
 public:
  ValueIterator(std::string_view payload, std::string_view key,
                std::string_view alphabet = program_status_alphabet)
      : rest_(payload), key_(key), alphabet_(alphabet), done_(false) {}

  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  std::string_view key_;
  std::string_view alphabet_;
  bool done_;
};

}  // namespace vorlen::terminal::osc::kitty_metadata
