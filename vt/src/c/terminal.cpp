#include "c/terminal.hpp"

#include <array>
#include <new>
#include <string_view>
#include <span>

#include "terminal/size_report.hpp"
#include "vorlen.h"

using vorlen::terminal::Terminal;
namespace allocator = vorlen::lib::allocator;
namespace term = vorlen::terminal::terminal;
namespace size_report = vorlen::terminal::size_report;

namespace {

constexpr std::uint64_t kScrollbackBytes = 10'000;

int32_t result_of(term::Error e) {
  switch (e) {
    case term::Error::InvalidValue: return VORLEN_INVALID_VALUE;
    case term::Error::OutOfSpace: return VORLEN_OUT_OF_SPACE;
    default: return VORLEN_OUT_OF_MEMORY;
  }
}

}  // namespace

extern "C" int32_t vorlen_terminal_new(const VorlenAllocator* host, VorlenTerminal* out,
                                       uint16_t cols, uint16_t rows) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = nullptr;
  if (cols == 0 || rows == 0) return VORLEN_INVALID_VALUE;
  auto* impl = allocator::make<VorlenTerminalImpl>(allocator::host_or_default(host), host);
  if (impl == nullptr) return VORLEN_OUT_OF_MEMORY;
  term::Options opts;
  opts.cols = cols;
  opts.rows = rows;
  opts.max_scrollback_bytes = kScrollbackBytes;
  if (auto r = impl->terminal.init(nullptr, impl->alloc, opts); !r) {
    allocator::unmake(impl);
    return r.error() == term::Error::InvalidValue ? VORLEN_INVALID_VALUE : VORLEN_OUT_OF_MEMORY;
  }
  *out = impl;
  return VORLEN_SUCCESS;
}

extern "C" void vorlen_terminal_free(VorlenTerminal t) {
  allocator::unmake(t);
}

extern "C" int32_t vorlen_terminal_resize(VorlenTerminal t, uint16_t cols, uint16_t rows,
                                          uint32_t width_px, uint32_t height_px) {
  if (t == nullptr) return VORLEN_INVALID_VALUE;
  term::ResizeRequest req;
  req.cols = cols;
  req.rows = rows;
  req.cell_size = term::ResizeRequest::CellSize{width_px, height_px};
  const bool held = t->terminal.modes.get(vorlen::terminal::modes::Mode::synchronized_output);
  if (auto r = t->terminal.resize(t->alloc, req); !r) return result_of(r.error());
  const auto& fx = t->stream.handler.effects;
  // The resize ends a render hold.
  if (held && fx.render_hold != nullptr) fx.render_hold(fx.ctx, false);
  if (t->terminal.modes.get(vorlen::terminal::modes::Mode::in_band_size_reports)) {
    std::array<char, 127> buf{};
    const size_report::ReportSize size{rows, cols, width_px, height_px};
    if (auto n = size_report::encode(buf, size_report::Style::in_band, size)) {
      fx.reply(std::string_view(buf.data(), *n));
    }
  }
  return VORLEN_SUCCESS;
}

extern "C" void vorlen_terminal_scroll_viewport(VorlenTerminal t, VorlenScrollViewport how) {
  if (t == nullptr) return;
  term::ScrollViewport sv;
  using Tag = term::ScrollViewport::Tag;
  switch (static_cast<std::uint32_t>(how.tag)) {
    case VORLEN_SCROLL_VIEWPORT_TOP: sv.tag = Tag::top; break;
    case VORLEN_SCROLL_VIEWPORT_BOTTOM: sv.tag = Tag::bottom; break;
    case VORLEN_SCROLL_VIEWPORT_DELTA:
      sv.tag = Tag::delta;
      sv.delta = how.value;
      break;
    case VORLEN_SCROLL_VIEWPORT_ROW:
      sv.tag = Tag::row;
      sv.row = static_cast<std::uint64_t>(how.value);
      break;
    case VORLEN_SCROLL_VIEWPORT_DELTA_PROMPT:
      sv.tag = Tag::delta_prompt;
      sv.delta = how.value;
      break;
    default: return;
  }
  t->terminal.scroll_viewport(sv);
}

extern "C" void vorlen_terminal_vt_write(VorlenTerminal t, const uint8_t* bytes, size_t len) {
  if (t == nullptr || (bytes == nullptr && len != 0)) return;
  t->stream.write(std::span<const std::uint8_t>(bytes, len));
}
