#include "terminal/osc/parsers/program_status.hpp"

#include <array>

#include "lib/log.hpp"
#include "terminal/osc/base64_scalar.hpp"
#include "terminal/osc/encoding.hpp"
#include "terminal/osc/kitty_metadata.hpp"
#include "terminal/osc/osc.hpp"

namespace vorlen::terminal::osc::parsers::program_status {

namespace {

constexpr std::string_view kScope = "osc_program_status";

constexpr std::array<std::string_view, 6> kStates = {"idle",    "working", "done",
                                                      "blocked", "error",   "clear"};
constexpr std::array<std::string_view, 3> kKinds = {"permission", "question", "auth"};

constexpr std::string_view kQueryReplyBel =
    "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth\x07";
constexpr std::string_view kQueryReplySt =
    "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth\x1b\\";
static_assert(kQueryReplyBel.size() == 79);
static_assert(kQueryReplySt.size() == 80);

constexpr bool is_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.' || c == '_';
}

std::expected<void, Error> check_id(std::string_view id) {
  if (id.size() > max_id) return std::unexpected(Error::TooLong);
  std::size_t segments = 0;
  while (true) {
    std::size_t slash = id.find('/');
    std::string_view segment = id.substr(0, slash);
    if (++segments > max_id_segments) return std::unexpected(Error::TooLong);
    if (segment.size() > max_id_segment) return std::unexpected(Error::TooLong);
    if (segment.empty()) return std::unexpected(Error::InvalidId);
    for (char c : segment)
      if (!is_id_byte(c)) return std::unexpected(Error::InvalidId);
    if (slash == std::string_view::npos) return {};
    id.remove_prefix(slash + 1);
  }
}

// Every visible value of key must be at most max bytes.
std::expected<void, Error> check_lengths(std::string_view payload, std::string_view key,
                                         std::size_t max) {
  kitty_metadata::ValueIterator it(payload, key);
  while (auto v = it.next())
    if (v->size() > max) return std::unexpected(Error::TooLong);
  return {};
}

std::optional<std::string_view> last_value(std::string_view payload, std::string_view key) {
  kitty_metadata::ValueIterator it(payload, key);
  std::optional<std::string_view> last;
  while (auto v = it.next()) last = v;
  return last;
}

}  // namespace

std::string_view error_name(Error e) {
  switch (e) {
    case Error::TooLong: return "TooLong";
    case Error::InvalidId: return "InvalidId";
    case Error::InvalidText: return "InvalidText";
    case Error::InvalidState: return "InvalidState";
  }
  return "Unknown";
}

std::optional<std::uint32_t> state_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (kStates[i] == word) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

std::optional<std::uint32_t> kind_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == word) return static_cast<std::uint32_t>(i + 1);
  return std::nullopt;
}

std::expected<std::string_view, Error> decode_text(std::string_view text, std::span<char> out) {
  std::size_t n = text.size();
  std::size_t size;
  if (!text.empty() && text.back() == '=') {
    if (n % 4 != 0) return std::unexpected(Error::InvalidText);
    size = n / 4 * 3 - (text[n - 1] == '=' ? 1 : 0) - (text[n - 2] == '=' ? 1 : 0);
  } else {
    if (n % 4 == 1) return std::unexpected(Error::InvalidText);
    size = n / 4 * 3 + (n % 4) * 3 / 4;
  }
  if (size > max_decoded || size > out.size()) return std::unexpected(Error::TooLong);
  auto written = base64_scalar::decode(
      text, std::span(reinterpret_cast<std::uint8_t*>(out.data()), size));
  if (!written || *written != size) return std::unexpected(Error::InvalidText);
  std::string_view decoded(out.data(), size);
  if (!encoding::is_safe_utf8(decoded)) return std::unexpected(Error::InvalidText);
  return decoded;
}

std::expected<std::uint32_t, Error> validate_report(std::string_view payload) {
  // Key lengths, over every field with an "=".
  std::string_view rest = payload;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view field = rest.substr(0, colon);
    std::size_t eq = field.find('=');
    if (eq != std::string_view::npos && kitty_metadata::trim(field.substr(0, eq)).size() > max_key)
      return std::unexpected(Error::TooLong);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }

  kitty_metadata::ValueIterator ids(payload, "id");
  while (auto id = ids.next())
    if (auto ok = check_id(*id); !ok) return std::unexpected(ok.error());
  if (auto ok = check_lengths(payload, "app", max_app); !ok) return std::unexpected(ok.error());
  if (auto ok = check_lengths(payload, "title", max_title_encoded); !ok)
    return std::unexpected(ok.error());
  if (auto ok = check_lengths(payload, "msg", max_msg_encoded); !ok)
    return std::unexpected(ok.error());

  std::array<char, max_decoded> scratch;
  if (auto title = last_value(payload, "title")) {
    auto decoded = decode_text(*title, scratch);
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->size() > max_title_decoded) return std::unexpected(Error::TooLong);
  }
  if (auto msg = last_value(payload, "msg")) {
    auto decoded = decode_text(*msg, scratch);
    if (!decoded) return std::unexpected(decoded.error());
  }

  auto word = last_value(payload, "state");
  if (!word) return std::unexpected(Error::InvalidState);
  auto state = state_from_word(*word);
  if (!state) return std::unexpected(Error::InvalidState);
  return *state;
}

osc::Command* parse(Parser& parser, std::optional<std::uint8_t> terminator) {
  if (!parser.capturing()) return parser.fail();
  std::string_view payload = parser.payload();
  if (payload.size() > max_payload) {
    lib::log::warn(kScope, "OSC 7501 sequence too long len={}", payload.size());
    return parser.fail();
  }
  if (payload == "?") {
    return parser.set_command(ProgramStatus{ProgramStatus::Query{terminator_from(terminator)}});
  }
  auto state = validate_report(payload);
  if (!state) {
    lib::log::warn(kScope, "invalid OSC 7501 report err=error.{}", error_name(state.error()));
    return parser.fail();
  }
  return parser.set_command(ProgramStatus{ProgramStatus::Report{payload, *state}});
}

HostRecord host_record(std::string_view payload, std::uint32_t state,
                       std::span<char, max_title_decoded> title_buffer,
                       std::span<char, max_decoded> msg_buffer) {
  HostRecord out;
  out.state = state;
  constexpr std::uint32_t blocked = 3;
  constexpr std::uint32_t working = 1;
  if (state == blocked) {
    if (auto kind = last_value(payload, "kind")) out.kind = kind_from_word(*kind).value_or(0);
  }
  if (state == working || state == blocked) {
    if (auto p = last_value(payload, "progress");
        p && !p->empty() && p->find_first_not_of("0123456789") == std::string_view::npos) {
      unsigned v = 0;
      for (char c : *p) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 100) break;
      }
      if (v <= 100) out.progress = static_cast<std::uint8_t>(v);
    }
  }
  out.id = last_value(payload, "id").value_or(std::string_view{});
  if (auto app = last_value(payload, "app")) {
    bool plain = true;
    for (char c : *app) plain = plain && is_id_byte(c);
    if (plain) out.app = *app;
  }
  if (auto title = last_value(payload, "title")) {
    if (auto decoded = decode_text(*title, title_buffer)) out.title = *decoded;
  }
  if (auto msg = last_value(payload, "msg")) {
    if (auto decoded = decode_text(*msg, msg_buffer)) out.msg = *decoded;
  }
  return out;
}

std::string_view query_reply(Terminator terminator) {
  return terminator == Terminator::bel ? kQueryReplyBel : kQueryReplySt;
}

}  // namespace vorlen::terminal::osc::parsers::program_status
