#include "terminal/osc/parsers/kitty_text_sizing.hpp"

#include "lib/log.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::kitty_text_sizing {

namespace {
constexpr std::string_view kScope = "kitty_text_sizing";
constexpr std::size_t kMaxText = 4096;

// One or more decimal digits, at most 15.
std::optional<std::uint8_t> small_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 15) return std::nullopt;
  }
  return static_cast<std::uint8_t>(v);
}
}  // namespace

osc::Command* parse(Parser& parser) {
  if (!parser.capturing()) return parser.fail();
  if (parser.length() >= parser.limit_in_force() || !parser.append_nul()) return parser.fail();
  std::string_view all = parser.payload();
  std::size_t semi = all.find(';');
  if (semi == std::string_view::npos) {
    lib::log::warn(kScope, "missing semicolon before payload");
    return parser.fail();
  }
  std::string_view metadata = all.substr(0, semi);
  KittyTextSizing out;
  out.text = all.substr(semi + 1);
  if (out.text.size() > kMaxText) {
    lib::log::warn(kScope, "payload is too long");
    return parser.fail();
  }
  if (!encoding::is_safe_utf8(out.text)) {
    lib::log::warn(kScope, "payload is not escape code safe UTF-8");
    return parser.fail();
  }

  while (true) {
    std::size_t colon = metadata.find(':');
    std::string_view field = metadata.substr(0, colon);
    std::size_t eq = field.find('=');
    std::string_view key = field.substr(0, eq);
    if (key.size() != 1) {
      lib::log::warn(kScope, "key must be a single character");
    } else if (eq == std::string_view::npos) {
      lib::log::warn(kScope, "missing value");
    } else {
      std::string_view value = field.substr(eq + 1);
      value = value.substr(0, value.find('='));
      auto v = small_number(value);
      std::uint8_t* slot = nullptr;
      std::uint8_t lo = 0;
      std::uint8_t hi = 15;
      switch (key[0]) {
        case 's': slot = &out.scale; lo = 1; hi = 7; break;
        case 'w': slot = &out.width; hi = 7; break;
        case 'n': slot = &out.numerator; break;
        case 'd': slot = &out.denominator; break;
        case 'v': slot = &out.vertical_align; hi = 2; break;
        case 'h': slot = &out.horizontal_align; hi = 2; break;
        default: break;
      }
      if (slot == nullptr) {
        lib::log::warn(kScope, "unknown key: '{}'", key);
      } else if (!v || *v < lo || *v > hi) {
        lib::log::warn(kScope, "invalid value for key '{}': error.InvalidValue", key);
      } else {
        *slot = *v;
      }
    }
    if (colon == std::string_view::npos) break;
    metadata.remove_prefix(colon + 1);
  }
  return parser.set_command(out);
}

}  // namespace vorlen::terminal::osc::parsers::kitty_text_sizing
