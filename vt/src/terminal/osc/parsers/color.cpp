#include "terminal/osc/parsers/color.hpp"

#include <new>

#include "lib/log.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::color {

namespace {

using terminal::color::RGB;

// Calls f(field) for each non-empty ";"-separated field until f returns false.
template <class F>
void for_each_field(std::string_view payload, F&& f) {
  while (true) {
    std::size_t semi = payload.find(';');
    std::string_view field = payload.substr(0, semi);
    if (!field.empty() && !f(field)) return;
    if (semi == std::string_view::npos) return;
    payload.remove_prefix(semi + 1);
  }
}

std::optional<unsigned> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 100000) return std::nullopt;
  }
  return v;
}

// An OSC 4 index: palette 0-255, special 256-260.
std::optional<Target> palette_or_special(std::string_view s) {
  auto v = decimal(s);
  if (!v || *v > 260) return std::nullopt;
  if (*v < 256) return Target{Target::Kind::palette, static_cast<std::uint8_t>(*v)};
  return Target{Target::Kind::special, static_cast<std::uint8_t>(*v - 256)};
}

std::optional<Target> special(std::string_view s) {
  auto v = decimal(s);
  if (!v || *v > 4) return std::nullopt;
  return Target{Target::Kind::special, static_cast<std::uint8_t>(*v)};
}

// Index/spec pairs of OSC 4 and OSC 5; the first bad index or spec ends them.
template <class IndexFn>
void parse_pairs(std::string_view payload, std::pmr::vector<Request>& out, IndexFn&& index_of) {
  std::optional<Target> pending;
  bool stopped = false;
  for_each_field(payload, [&](std::string_view field) {
    if (!pending) {
      pending = index_of(field);
      if (!pending) stopped = true;
      return !stopped;
    }
    Target target = *pending;
    pending.reset();
    if (field == "?") {
      out.push_back(Request{Request::Query{target}});
      return true;
    }
    auto rgb = RGB::parse(field);
    if (!rgb) return false;
    out.push_back(Request{Request::Set{*rgb, target}});
    return true;
  });
}

void parse_payload(State state, std::string_view payload, std::pmr::vector<Request>& out) {
  switch (state) {
    case State::n4:
      return parse_pairs(payload, out, palette_or_special);
    case State::n5:
      return parse_pairs(payload, out, special);
    case State::n104:
      for_each_field(payload, [&](std::string_view field) {
        if (auto t = palette_or_special(field)) out.push_back(Request{Request::Reset{*t}});
        return true;
      });
      if (out.empty()) out.push_back(Request{Request::ResetPalette{}});
      return;
    case State::n105:
      for_each_field(payload, [&](std::string_view field) {
        if (auto t = special(field)) out.push_back(Request{Request::Reset{*t}});
        return true;
      });
      if (out.empty()) out.push_back(Request{Request::ResetSpecial{}});
      return;
    default:
      break;
  }
  std::string_view name = state_name(state);
  unsigned number = *decimal(name);
  if (number >= 10 && number <= 19) {
    parse_get_set_dynamic_color(static_cast<std::uint8_t>(number), payload, out);
  } else if (number >= 110 && number <= 119) {
    if (payload.find_first_not_of(';') == std::string_view::npos) {
      out.push_back(Request{
          Request::Reset{Target{Target::Kind::dynamic, static_cast<std::uint8_t>(number - 100)}}});
    }
  }
}

}  // namespace

bool parse_get_set_dynamic_color(std::uint8_t first, std::string_view payload,
                                 std::pmr::vector<Request>& out) {
  unsigned next = first;
  bool ok = true;
  for_each_field(payload, [&](std::string_view field) {
    if (next > 19) return false;
    Target target{Target::Kind::dynamic, static_cast<std::uint8_t>(next++)};
    if (field == "?") {
      out.push_back(Request{Request::Query{target}});
      return true;
    }
    auto rgb = RGB::parse(field);
    if (!rgb) {
      ok = false;
      return false;
    }
    out.push_back(Request{Request::Set{*rgb, target}});
    return true;
  });
  return ok;
}

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (parser.allocator() == nullptr) return parser.fail();
  State state = parser.state();
  std::string_view payload = parser.capturing() ? parser.payload() : std::string_view{};
  Operation op{static_cast<std::uint16_t>(*decimal(state_name(state))),
               std::pmr::vector<Request>(parser.allocator()), terminator_from(terminator)};
  try {
    parse_payload(state, payload, op.requests);
  } catch (const std::bad_alloc&) {
    op.requests.clear();
    lib::log::info("osc_color", "failed to parse OSC {} color request err=error.OutOfMemory data={}",
                   op.source, payload);
  }
  return parser.set_command(std::move(op));
}

}  // namespace vorlen::terminal::osc::parsers::color
