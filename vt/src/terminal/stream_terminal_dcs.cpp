// Device control strings, APC strings and rectangle checksums.
#include <algorithm>
#include <memory_resource>
#include <new>

#include "terminal/checksum.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal::stream_terminal {

namespace {

dcs::CursorVisual visual_of(screen::CursorStyle s) {
  switch (s) {
    case screen::CursorStyle::bar:
      return dcs::CursorVisual::bar;
    case screen::CursorStyle::underline:
      return dcs::CursorVisual::underline;
    case screen::CursorStyle::block_hollow:
      return dcs::CursorVisual::block_hollow;
    case screen::CursorStyle::block:
      break;
  }
  return dcs::CursorVisual::block;
}

}  // namespace

std::expected<void, dcs::Error> Handler::dcs_unhook() {
  dcs::Request req = dcs_.unhook();
  switch (req.kind) {
    case dcs::Request::Kind::none:
      return {};
    case dcs::Request::Kind::decrqss: {
      const Terminal& t = *terminal_;
      const screen::Cursor& cursor = t.screen().cursor;
      dcs::Settings v;
      v.pen = cursor.style;
      v.cursor = visual_of(cursor.cursor_style);
      v.cursor_blinking = t.modes.get(modes::Mode::cursor_blinking);
      v.top = t.scrolling_region.top;
      v.bottom = t.scrolling_region.bottom;
      v.left = t.scrolling_region.left;
      v.right = t.scrolling_region.right;
      v.left_right_margins = t.modes.get(modes::Mode::enable_left_and_right_margin);
      auto reply = dcs::decrqss_reply(req.setting, v);
      if (!reply) return std::unexpected(reply.error());
      effects.reply(reply->view());
      return {};
    }
    case dcs::Request::Kind::xtgettcap:
      if (effects.write_pty == nullptr) return {};
      dcs::xtgettcap_answer(req.capabilities, dcs_.terminal_name(),
                            [&](std::string_view r) { effects.reply(r); });
      return {};
  }
  return {};
}

void Handler::checksum_extension(std::uint16_t value) {
  if (!options.checksum_report) return;
  terminal_->flags.checksum_extension = static_cast<std::uint8_t>(value & checksum::kMask);
}

void Handler::checksum_rect(const stream::ChecksumRect& rect) {
  if (!options.checksum_report) return;
  const Terminal& t = *terminal_;
  checksum::Origin origin;
  if (t.modes.get(modes::Mode::origin)) origin = {t.scrolling_region.top, t.scrolling_region.left};
  const std::uint16_t value =
      checksum::rect_value(t.screen().pages, rect, origin, t.flags.checksum_extension);
  effects.reply(checksum::reply(rect.id, value).view());
}

// --- APC -------------------------------------------------------------------
// Kitty graphics strings (first byte "G") are claimed and dropped here; any
// other string is unclaimed and, when the host takes them, reported whole or
// cut at the capture limit or where memory ran out.

void Handler::apc_start() {
  std::pmr::vector<std::uint8_t>(memory_).swap(apc_unknown_);
  apc_truncated_ = false;
  apc_kind_ = ApcKind::identify;
}

void Handler::apc_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (apc_kind_ == ApcKind::identify) {
    const bool capture = bytes[0] != 'G' && effects.unknown_sequence != nullptr && unknown_apc_max_bytes > 0;
    apc_kind_ = capture ? ApcKind::unknown : ApcKind::ignore;
  }
  if (apc_kind_ != ApcKind::unknown) return;
  const std::size_t room = unknown_apc_max_bytes - std::min(unknown_apc_max_bytes, apc_unknown_.size());
  const std::size_t take = std::min(room, bytes.size());
  if (take < bytes.size()) apc_truncated_ = true;
  try {
    apc_unknown_.insert(apc_unknown_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  } catch (const std::bad_alloc&) {
    // Keep what fits; the report says it was cut.
    apc_truncated_ = true;
  }
}

void Handler::apc_put(std::uint8_t byte) { apc_bytes(std::span(&byte, 1)); }

void Handler::consume_apc_string(std::span<const std::uint8_t> bytes) { apc_bytes(bytes); }

void Handler::apc_end(bool ended_normally) {
  if (ended_normally && apc_kind_ == ApcKind::unknown && effects.unknown_sequence != nullptr) {
    UnknownSequenceEvent ev;
    ev.kind = UnknownSequenceEvent::Kind::apc;
    ev.truncated = apc_truncated_;
    ev.bytes = apc_unknown_;
    effects.unknown_sequence(effects.ctx, ev);
  }
  std::pmr::vector<std::uint8_t>(memory_).swap(apc_unknown_);
  apc_truncated_ = false;
  apc_kind_ = ApcKind::ignore;
}

}  // namespace vorlen::terminal::stream_terminal
