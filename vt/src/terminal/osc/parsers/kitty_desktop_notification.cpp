#include "terminal/osc/parsers/kitty_desktop_notification.hpp"

#include "lib/log.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/osc/kitty_metadata.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::kitty_desktop_notification {

namespace {
constexpr std::string_view kScope = "kitty_desktop_notification";
constexpr std::string_view kValueAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_+./,(){}[]*&^%$#@!`~=?";
}  // namespace

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (!parser.capturing()) return parser.fail();
  std::string_view all = parser.payload();
  std::size_t semi = all.find(';');
  if (semi == std::string_view::npos) {
    lib::log::warn(kScope, "missing semicolon before payload");
    return parser.fail();
  }
  std::string_view metadata = all.substr(0, semi);
  std::string_view payload = all.substr(semi + 1);

  kitty_metadata::ValueIterator values(metadata, "e", kValueAlphabet);
  std::optional<std::string_view> e = values.next();
  std::size_t limit = e == std::optional<std::string_view>("1") ? 4096 : 2048;
  if (payload.size() > limit) {
    lib::log::warn(kScope, "payload is too large: size={} max={}", payload.size(), limit);
    return parser.fail();
  }
  if (!encoding::is_safe_utf8(payload)) {
    lib::log::warn(kScope, "payload is not escape code safe UTF-8");
    return parser.fail();
  }
  return parser.set_command(
      KittyDesktopNotification{metadata, payload, terminator_from(terminator)});
}

}  // namespace vorlen::terminal::osc::parsers::kitty_desktop_notification
