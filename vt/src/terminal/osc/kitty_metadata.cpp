#include "terminal/osc/kitty_metadata.hpp"

namespace vorlen::terminal::osc::kitty_metadata {

namespace {
constexpr bool is_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
}  // namespace

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> ValueIterator::next() {
  while (!done_) {
    std::string_view field;
    std::size_t colon = rest_.find(':');
    if (colon == std::string_view::npos) {
      field = rest_;
      done_ = true;
    } else {
      field = rest_.substr(0, colon);
      rest_.remove_prefix(colon + 1);
    }
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim(field.substr(0, eq)) != key_) continue;
    std::string_view value = trim(field.substr(eq + 1));
    if (value.find_first_not_of(alphabet_) == std::string_view::npos) return value;
  }
  return std::nullopt;
}

}  // namespace vorlen::terminal::osc::kitty_metadata
