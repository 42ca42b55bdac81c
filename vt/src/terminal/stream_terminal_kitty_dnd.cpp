// The kitty drag-and-drop protocol (OSC 72): a program may register as a
// drop target and say which types it accepts; dragging out is refused and
// no drop data is ever handed to programs.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory_resource>
#include <string>

#include "lib/log.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal::stream_terminal {
namespace {

constexpr std::string_view kTypes = "AEMPRaekmopqr";

// 1 to 10 decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  auto v = parse_u32(s);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(negative ? 0u - *v : *v);
}

// "k=v" pairs separated by ":" (a trailing ":" allowed); nothing when any
// part is malformed.
std::optional<KittyDndMetadata> parse_metadata(std::string_view text) {
  KittyDndMetadata m;
  while (!text.empty()) {
    if (text.size() < 3 || text[1] != '=') return std::nullopt;
    const char key = text[0];
    const std::size_t colon = text.find(':');
    const std::string_view value = text.substr(2, colon == std::string_view::npos ? colon : colon - 2);
    if (value.empty()) return std::nullopt;
    switch (key) {
      case 't':
        if (value.size() != 1 || kTypes.find(value[0]) == std::string_view::npos) return std::nullopt;
        m.type = value[0];
        break;
      case 'i':
      case 'm':
      case 'o': {
        auto v = parse_u32(value);
        if (!v) return std::nullopt;
        if (key == 'i') m.id = *v;
        else if (key == 'm') m.more = *v != 0;
        else m.operation = *v;
        break;
      }
      case 'x':
      case 'y':
      case 'X':
      case 'Y': {
        auto v = parse_i32(value);
        if (!v) return std::nullopt;
        (key == 'x' ? m.x : key == 'y' ? m.y : key == 'X' ? m.big_x : m.big_y) = *v;
        break;
      }
      default:
        return std::nullopt;
    }
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return m;
}

void encode(std::pmr::string& out, std::string_view head, std::uint32_t id, std::string_view payload, bool bel) {
  out += "\x1b]72;";
  out += head;
  if (id != 0) fmt::format_to(std::back_inserter(out), ":i={}", id);
  if (!payload.empty()) {
    out += ":m=0;";
    out += payload;
  }
  out += bel ? std::string_view("\x07") : std::string_view("\x1b\\");
}

struct ErrorNumbers {
  std::int32_t x = 0, y = 0, big_y = 0;
};

// Error codes and messages are this file's constants, so head and payload
// fit fixed buffers: "t=K" and three signed 32-bit numbers, "CODE:message".
void encode_error(std::pmr::string& out, char kind, ErrorNumbers n, std::uint32_t id, std::string_view code,
                  std::string_view message, bool bel) {
  std::array<char, 64> head;
  auto end = fmt::format_to(head.data(), "t={}", kind);
  if (n.x != 0) end = fmt::format_to(end, ":x={}", n.x);
  if (n.y != 0) end = fmt::format_to(end, ":y={}", n.y);
  if (n.big_y != 0) end = fmt::format_to(end, ":Y={}", n.big_y);
  std::array<char, 96> payload;
  const auto r = fmt::format_to_n(payload.data(), payload.size(), "{}:{}", code, message);
  if (r.size > payload.size()) return;
  encode(out, std::string_view(head.data(), static_cast<std::size_t>(end - head.data())), id,
         std::string_view(payload.data(), r.size), bel);
}

constexpr std::string_view kDragOut = "drag out is not supported by this terminal";

}  // namespace

void Handler::kitty_dnd(const osc::KittyDndProtocol& raw) {
  try {
    const auto parsed = parse_metadata(raw.metadata);
    if (!parsed) return;
    KittyDndMetadata m = *parsed;
    const std::string_view payload = raw.payload.value_or("");
    const bool bel = raw.terminator == osc::Terminator::bel;

    bool continuing = false;
    if (kitty_drop_ && kitty_drop_->more) {
      const bool more = m.more;
      const KittyDndMetadata& s = kitty_drop_->stored;
      m.type = s.type;
      m.id = s.id;
      m.operation = s.operation;
      m.x = s.x;
      m.y = s.y;
      m.big_y = s.big_y;
      m.more = more;
      kitty_drop_->more = more;
      continuing = true;
    } else if (kitty_drop_ && m.more) {
      kitty_drop_->stored = m;
      kitty_drop_->more = true;
    }
    if (!m.type) return;

    std::pmr::string out(memory_);
    switch (*m.type) {
      case 'q':
        encode(out, "t=q", m.id, {}, bel);
        break;
      case 'P':
      case 'p':
        encode_error(out, 'E', {}, m.id, "EPERM", kDragOut, bel);
        break;
      case 'o':
        if (m.x == 0) encode_error(out, 'E', {}, m.id, "EPERM", kDragOut, bel);
        break;
      case 'a': {
        if (m.x == 1) break;
        if (!kitty_drop_) {
          kitty_drop_.emplace(memory_);
          if (m.more) {
            kitty_drop_->stored = m;
            kitty_drop_->more = true;
          }
        }
        KittyDndDrop& d = *kitty_drop_;
        d.program_id = m.id;
        if (!continuing) d.registration.clear();
        if (d.registration.size() + payload.size() > KittyDndDrop::kMaxText) break;
        d.registration += payload;
        break;
      }
      case 'm': {
        if (!kitty_drop_) break;
        KittyDndDrop& d = *kitty_drop_;
        if (!d.accept_in_progress) {
          d.accept.clear();
          d.accept_in_progress = true;
          d.accept_operation = m.operation == 1 || m.operation == 2 ? static_cast<std::uint8_t>(m.operation) : 0;
          d.accept_set = true;
        }
        if (!payload.empty() && d.accept.size() + payload.size() > KittyDndDrop::kMaxText) break;
        d.accept += payload;
        if (m.more) break;
        d.accept_in_progress = false;
        std::replace(d.accept.begin(), d.accept.end(), ' ', '\0');
        if (!d.accept.empty()) d.accept += '\0';
        break;
      }
      case 'r': {
        const std::uint32_t id = kitty_drop_ ? kitty_drop_->program_id : 0;
        if (m.big_y != 0) {
          encode_error(out, 'R', {m.x, 0, m.big_y}, id, "EINVAL", "remote drop data is not supported", bel);
        } else if (m.y != 0) {
          encode_error(out, 'R', {m.x, m.y, 0}, id, "EINVAL", "remote drop data is not supported", bel);
        } else if (m.x != 0) {
          encode_error(out, 'R', {m.x, 0, 0}, id, "ENOENT", "no drop data available", bel);
        } else if (kitty_drop_) {
          kitty_drop_->accept.clear();
          kitty_drop_->accept.shrink_to_fit();
          kitty_drop_->accept_operation = 0;
          kitty_drop_->accept_set = false;
          kitty_drop_->accept_in_progress = false;
        }
        break;
      }
      case 'A':
        kitty_drop_.reset();
        break;
      default:
        break;
    }
    if (!out.empty()) effects.reply(out);
  } catch (const std::bad_alloc&) {
    lib::log::warn("stream_terminal", "error handling kitty dnd err=error.OutOfMemory");
  }
}

}  // namespace vorlen::terminal::stream_terminal
