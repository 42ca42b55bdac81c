// C entry for exporting a terminal's selection, and the host-side
// allocation functions that release what `_alloc` functions return.
#include <expected>

#include "c/grid.hpp"
#include "c/terminal.hpp"
#include "lib/writer.hpp"
#include "terminal/formatter.hpp"
#include "vorlen.h"

namespace {

namespace allocator = vorlen::lib::allocator;
namespace fmt_ = vorlen::terminal::formatter;
using vorlen::terminal::Selection;

constexpr std::uint64_t kOptionsMinSize = 24;
static_assert(sizeof(VorlenSelectionFormatOptions) == kOptionsMinSize);

enum class FormatError : std::uint8_t { InvalidValue, NoValue, OutOfMemory, WriteFailed };

std::expected<void, FormatError> format_selection(const vorlen::terminal::Terminal& t,
                                                  const VorlenSelectionFormatOptions& o,
                                                  vorlen::lib::writer::Writer& w) {
  if (o.size < kOptionsMinSize || o.emit > VORLEN_FORMAT_EMIT_HTML)
    return std::unexpected(FormatError::InvalidValue);
  Selection sel;
  if (o.selection != nullptr) {
    // Each reference must name a cell of its page, not only a page node.
    const auto start = vorlen::terminal::c::pin_of(o.selection->start);
    const auto end = vorlen::terminal::c::pin_of(o.selection->end);
    if (!start || !end) return std::unexpected(FormatError::InvalidValue);
    sel = Selection::init(*start, *end, o.selection->rectangle);
  } else {
    const auto& current = t.screen().selection;
    if (!current) return std::unexpected(FormatError::NoValue);
    sel = *current;
  }

  fmt_::TerminalFormatter f;
  f.terminal = &t;
  f.options.emit = static_cast<fmt_::Emit>(o.emit);
  f.options.unwrap = (o.unwrap & 1) != 0;
  f.options.trim = (o.trim & 1) != 0;
  f.options.codepoint_map = fmt_::CodepointMap{};
  f.content = fmt_::FormatContent::of(sel);
  f.extra.palette = true;
  f.extra.screen.style = true;
  f.extra.screen.hyperlink = true;
  if (auto r = f.format(w); !r)
    return std::unexpected(r.error() == fmt_::Error::OutOfMemory ? FormatError::OutOfMemory
                                                                 : FormatError::WriteFailed);
  return {};
}

}  // namespace

extern "C" void* vorlen_alloc(const VorlenAllocator* host, size_t len) {
  if (len == 0) return nullptr;
  return allocator::host_or_default(host).raw_alloc(len, 0);
}

extern "C" void vorlen_free(const VorlenAllocator* host, void* ptr, size_t len) {
  if (ptr == nullptr || len == 0) return;
  allocator::host_or_default(host).raw_free(ptr, len, 0);
}

extern "C" int32_t vorlen_terminal_selection_format_alloc(VorlenTerminal t,
                                                          const VorlenAllocator* host,
                                                          uint8_t** out, size_t* out_len,
                                                          VorlenSelectionFormatOptions options) {
  if (out != nullptr) *out = nullptr;
  if (out_len != nullptr) *out_len = 0;
  if (t == nullptr || out == nullptr || out_len == nullptr) return VORLEN_INVALID_VALUE;
  vorlen::lib::writer::Growable w(allocator::host_or_default(host));
  if (auto r = format_selection(t->terminal, options, w); !r) {
    switch (r.error()) {
      case FormatError::InvalidValue: return VORLEN_INVALID_VALUE;
      case FormatError::NoValue: return VORLEN_NO_VALUE;
      default: return VORLEN_OUT_OF_MEMORY;
    }
  }
  auto owned = w.to_owned();
  if (!owned) return VORLEN_OUT_OF_MEMORY;
  if (owned->empty()) return VORLEN_SUCCESS;
  *out = reinterpret_cast<uint8_t*>(owned->data());
  *out_len = owned->size();
  return VORLEN_SUCCESS;
}
