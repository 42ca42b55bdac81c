#include "terminal/osc/parsers/context_signal.hpp"

#include "lib/log.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::context_signal {

namespace {
constexpr std::string_view kScope = "osc_context_signal";
constexpr std::size_t kMaxId = 64;
}  // namespace

osc::Command* parse(Parser& parser) {
  if (!parser.capturing()) return parser.fail();
  std::string_view payload = parser.payload();
  if (payload.empty()) return parser.fail();

  bool end = false;
  std::string_view rest;
  if (payload.size() <= 5) {
    if (payload.starts_with("end=")) {
      end = true;
      rest = payload.substr(4);
    } else {
      lib::log::warn(kScope, "OSC 3008: expected 'start=' or 'end=' prefix, got: {}",
                     payload.substr(0, 10));
      return parser.fail();
    }
  } else if (payload.starts_with("start=")) {
    rest = payload.substr(6);
  } else if (payload.starts_with("end=")) {
    end = true;
    rest = payload.substr(4);
  } else {
    lib::log::warn(kScope, "OSC 3008: expected 'start=' or 'end=' prefix, got: {}",
                   payload.substr(0, 10));
    return parser.fail();
  }

  if (rest.empty()) {
    lib::log::warn(kScope, "OSC 3008: missing context ID");
    return parser.fail();
  }
  std::size_t semi = rest.find(';');
  std::string_view id = rest.substr(0, semi);
  std::string_view metadata = semi == std::string_view::npos ? std::string_view{}
                                                             : rest.substr(semi + 1);
  if (id.empty() || id.size() > kMaxId) {
    lib::log::warn(kScope, "OSC 3008: context ID length {} out of range (1-{})", id.size(),
                   kMaxId);
    return parser.fail();
  }
  for (char c : id) {
    auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20 || b > 0x7E) {
      lib::log::warn(kScope, "OSC 3008: invalid character 0x{:02x} in context ID", b);
      return parser.fail();
    }
  }
  return parser.set_command(ContextSignal{end, id, metadata});
}

}  // namespace vorlen::terminal::osc::parsers::context_signal
