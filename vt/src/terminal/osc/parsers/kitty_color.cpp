#include "terminal/osc/parsers/kitty_color.hpp"

#include <new>

#include "lib/log.hpp"
#include "terminal/kitty/color.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::kitty_color {

namespace {
constexpr std::string_view kScope = "osc_kitty_color";
constexpr std::size_t kMaxRequests = 526;

using kitty::color::Key;
using Request = kitty::color::OSC::Request;

std::optional<Key> parse_key(std::string_view key) {
  if (auto s = kitty::color::special_from_name(key)) return Key{*s};
  if (key.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 255) return std::nullopt;
  }
  return Key{static_cast<std::uint8_t>(v)};
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (parser.allocator() == nullptr || !parser.capturing()) return parser.fail();
  kitty::color::OSC command{std::pmr::vector<Request>(parser.allocator()),
                            terminator_from(terminator)};
  std::string_view rest = parser.payload();
  while (true) {
    std::size_t semi = rest.find(';');
    std::string_view field = rest.substr(0, semi);
    if (command.list.size() >= kMaxRequests) {
      lib::log::warn(kScope, "exceeded limit for number of keys in kitty color protocol, ignoring");
      return parser.fail();
    }
    std::size_t eq = field.find('=');
    std::string_view key_text = field.substr(0, eq);
    std::optional<Request> request;
    if (key_text.empty()) {
      lib::log::warn(kScope, "zero length key in kitty color protocol");
    } else if (auto key = parse_key(key_text); !key) {
      lib::log::warn(kScope, "unknown key in kitty color protocol: {}", key_text);
    } else {
      std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : trim_spaces(field.substr(eq + 1));
      if (value.empty()) {
        request = Request{Request::Reset{*key}};
      } else if (value == "?") {
        request = Request{Request::Query{*key}};
      } else if (auto rgb = terminal::color::RGB::parse(value)) {
        request = Request{Request::Set{*key, *rgb}};
      } else {
        lib::log::warn(kScope, "invalid color format in kitty color protocol: {}", value);
      }
    }
    if (request) {
      try {
        command.list.push_back(*request);
      } catch (const std::bad_alloc&) {
        lib::log::warn(kScope, "unable to append kitty color protocol option: error.OutOfMemory");
      }
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return parser.set_command(std::move(command));
}

}  // namespace vorlen::terminal::osc::parsers::kitty_color
