// Handler actions for modes and their reports, protection, and the colour
// sequences (OSC 4, 5, 10-19, 104, 105, 110-119 and the kitty OSC 21).
#include <array>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "lib/log.hpp"
#include "terminal/size_report.hpp"
#include "terminal/stream_terminal.hpp"

namespace vorlen::terminal::stream_terminal {

namespace {

using modes::Mode;
using ColorTarget = osc::parsers::color::Target;
using ColorRequest = osc::parsers::color::Request;
using KittyRequest = kitty::color::OSC::Request;
using KittySpecial = kitty::color::Special;

// Replies start in a stack area of this size and grow on the handler's
// memory resource.
using ReplyBuffer = fmt::basic_memory_buffer<char, 1024, std::pmr::polymorphic_allocator<char>>;

void append_rgb16(ReplyBuffer& out, color::RGB c) {
  fmt::format_to(std::back_inserter(out), "rgb:{:04x}/{:04x}/{:04x}", c.r * 257u, c.g * 257u, c.b * 257u);
}

void append_rgb8(ReplyBuffer& out, color::RGB c) {
  fmt::format_to(std::back_inserter(out), "rgb:{:02x}/{:02x}/{:02x}", c.r, c.g, c.b);
}

void append(ReplyBuffer& out, std::string_view s) { out.append(s.data(), s.data() + s.size()); }

std::span<const std::uint8_t> bytes_of(const ReplyBuffer& b) {
  return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
}

}  // namespace

std::expected<void, Terminal::Error> Handler::apply_mode(Mode m, bool value) {
  Terminal& t = *terminal_;
  if (m == Mode::synchronized_output) {
    if (t.modes.get(m) == value) return {};
    t.modes.set(m, value);
    if (effects.render_hold != nullptr) effects.render_hold(effects.ctx, value);
    return {};
  }
  // A DECCOLM resize ends synchronized output; the host must hear of it or
  // it would hold rendering until the program happened to set it again.
  const bool held = t.modes.get(Mode::synchronized_output);
  auto r = t.set_mode(m, value);
  if (held && !t.modes.get(Mode::synchronized_output) && effects.render_hold != nullptr)
    effects.render_hold(effects.ctx, false);
  if (!r) return r;
  if (value && m == Mode::report_visibility) send_visibility_report();
  if (value && m == Mode::in_band_size_reports) send_size_report_2048();
  return {};
}

void Handler::send_mode_report(std::uint16_t value, bool ansi) {
  const auto flavor = answers == stream::Answers::core ? modes::ReportFlavor::core : modes::ReportFlavor::standard;
  const modes::Report report =
      terminal_->modes.get_report(value, ansi, effects.clipboard_read != nullptr, flavor);
  std::array<char, modes::Report::kMaxEncodedSize> buf{};
  const auto n = report.encode(buf);
  if (!n) {
    lib::log::warn("stream_terminal", "error encoding mode report err=error.NoSpaceLeft");
    return;
  }
  effects.reply(std::string_view(buf.data(), *n));
}

void Handler::send_visibility_report() {
  effects.reply(terminal_->flags.visible ? std::string_view("\x1b[?999;1n") : std::string_view("\x1b[?999;2n"));
}

void Handler::send_size_report_2048() {
  if (effects.size == nullptr || effects.write_pty == nullptr) return;
  const auto size = effects.size(effects.ctx);
  if (!size) return;
  std::array<char, 127> buf{};
  const size_report::ReportSize report{size->rows, size->cols, size->width_px, size->height_px};
  if (auto n = size_report::encode(buf, size_report::Style::in_band, report)) {
    effects.reply(std::string_view(buf.data(), *n));
  }
}

void Handler::protected_mode(stream::ProtectedMode mode) {
  switch (mode) {
    case stream::ProtectedMode::off: terminal_->set_protected_mode(screen::ProtectedMode::off); break;
    case stream::ProtectedMode::iso: terminal_->set_protected_mode(screen::ProtectedMode::iso); break;
    case stream::ProtectedMode::dec: terminal_->set_protected_mode(screen::ProtectedMode::dec); break;
  }
}

void Handler::color_operation(const osc::ColorOperation& op) {
  Terminal& t = *terminal_;
  color::Colors& colors = t.colors;
  const bool can_reply = effects.write_pty != nullptr;
  const std::string_view end = osc::terminator_bytes(op.terminator);

  // The dynamic colour a target 10, 11 or 12 names.
  auto dynamic = [&](const ColorTarget& target) -> color::DynamicRGB* {
    if (target.kind != ColorTarget::Kind::dynamic) return nullptr;
    switch (target.index) {
      case 10: return &colors.foreground;
      case 11: return &colors.background;
      case 12: return &colors.cursor;
      default: return nullptr;
    }
  };

  try {
    ReplyBuffer reply{std::pmr::polymorphic_allocator<char>(memory_)};
    for (const ColorRequest& req : op.requests) {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ColorRequest::Set>) {
              if (v.target.kind == ColorTarget::Kind::palette)
                t.set_palette_color(v.target.index, v.color);
              else if (auto* d = dynamic(v.target))
                d->set(v.color);
            } else if constexpr (std::is_same_v<V, ColorRequest::Reset>) {
              if (v.target.kind == ColorTarget::Kind::palette)
                t.reset_palette_color(v.target.index);
              else if (auto* d = dynamic(v.target))
                d->reset();
            } else if constexpr (std::is_same_v<V, ColorRequest::ResetPalette>) {
              t.reset_palette();
            } else if constexpr (std::is_same_v<V, ColorRequest::Query>) {
              if (!can_reply) return;
              if (v.target.kind == ColorTarget::Kind::palette) {
                fmt::format_to(std::back_inserter(reply), "\x1b]4;{};", v.target.index);
                append_rgb16(reply, colors.palette[v.target.index]);
                append(reply, end);
                return;
              }
              const color::DynamicRGB* d = dynamic(v.target);
              if (d == nullptr) return;
              const auto rgb = d == &colors.cursor ? colors.cursor_for_query() : d->get();
              if (!rgb) return;
              fmt::format_to(std::back_inserter(reply), "\x1b]{};", v.target.index);
              append_rgb16(reply, *rgb);
              append(reply, end);
            }
            // reset_special and the special colours: nothing to change.
          },
          req.value);
    }
    effects.reply(bytes_of(reply));
  } catch (const std::bad_alloc&) {
    lib::log::warn("stream_terminal", "error reporting OSC color err=error.OutOfMemory");
  }
}

void Handler::kitty_color(const osc::KittyColor& cmd) {
  Terminal& t = *terminal_;
  color::Colors& colors = t.colors;
  const bool can_reply = effects.write_pty != nullptr;

  auto dynamic = [&](KittySpecial s) -> color::DynamicRGB* {
    switch (s) {
      case KittySpecial::foreground: return &colors.foreground;
      case KittySpecial::background: return &colors.background;
      case KittySpecial::cursor: return &colors.cursor;
      default: return nullptr;
    }
  };

  try {
    ReplyBuffer reply{std::pmr::polymorphic_allocator<char>(memory_)};
    auto open_reply = [&] {
      if (reply.size() == 0) append(reply, "\x1b]21");
    };
    for (const KittyRequest& req : cmd.list) {
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            const auto* index = std::get_if<std::uint8_t>(&v.key);
            const auto* special = std::get_if<KittySpecial>(&v.key);
            if constexpr (std::is_same_v<V, KittyRequest::Set>) {
              if (index != nullptr)
                t.set_palette_color(*index, v.color);
              else if (auto* d = dynamic(*special))
                d->set(v.color);
            } else if constexpr (std::is_same_v<V, KittyRequest::Reset>) {
              if (index != nullptr)
                t.reset_palette_color(*index);
              else if (auto* d = dynamic(*special))
                d->reset();
            } else {
              if (!can_reply) return;
              if (index != nullptr) {
                open_reply();
                fmt::format_to(std::back_inserter(reply), ";{}=", *index);
                append_rgb8(reply, colors.palette[*index]);
                return;
              }
              const color::DynamicRGB* d = dynamic(*special);
              if (d == nullptr) return;
              open_reply();
              fmt::format_to(std::back_inserter(reply), ";{}=", kitty::color::special_name(*special));
              // The cursor does not fall back to the foreground here.
              if (const auto rgb = d->get()) append_rgb8(reply, *rgb);
            }
          },
          req.value);
    }
    if (reply.size() == 0) return;
    append(reply, osc::terminator_bytes(cmd.terminator));
    effects.reply(bytes_of(reply));
  } catch (const std::bad_alloc&) {
    lib::log::warn("stream_terminal", "error reporting Kitty colors err=error.OutOfMemory");
  }
}

}  // namespace vorlen::terminal::stream_terminal
