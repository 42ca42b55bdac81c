// C interface of the render state and its row and cell iterators.
#include <algorithm>
#include <cstring>
#include <new>

#include "c/grid.hpp"
#include "c/terminal.hpp"
#include "terminal/render.hpp"
#include "vorlen.h"

namespace render = vorlen::terminal::render;
namespace page = vorlen::terminal::page;
namespace style = vorlen::terminal::style;
namespace color = vorlen::terminal::color;
namespace tc = vorlen::terminal::c;
namespace lalloc = vorlen::lib::allocator;

static_assert(sizeof(VorlenRenderStateCursor) == 24);
static_assert(offsetof(VorlenRenderStateCursor, x) == 10);
static_assert(offsetof(VorlenRenderStateCursor, style) == 20);
static_assert(offsetof(VorlenRenderStateColors, background) == 8);
static_assert(offsetof(VorlenRenderStateColors, cursor_present) == 17);
static_assert(offsetof(VorlenRenderStateColors, palette) == 18);
static_assert(offsetof(VorlenRenderStateRowSelection, start) == 8);

// The host's allocator record is copied into every handle, so the library
// allocator built on it lives exactly as long as the handle.
struct VorlenRenderStateImpl {
  explicit VorlenRenderStateImpl(const VorlenAllocator* host) : kept(host), state(kept.get()) {}

  lalloc::KeptAllocator kept;
  render::RenderState state;
};

struct VorlenRowIteratorImpl {
  lalloc::KeptAllocator kept;
  std::span<render::Row> rows{};
  const render::Dirty* dirty = nullptr;
  const color::Palette* palette = nullptr;
  std::uint32_t first_y = 0;
  // Before the first row: -1.
  std::int64_t pos = -1;
};

struct VorlenRowCellsImpl {
  lalloc::KeptAllocator kept;
  const render::Row* row = nullptr;
  const color::Palette* palette = nullptr;
  std::uint32_t count = 0;
  std::int64_t pos = -1;
};

namespace {

template <class T>
void put(void* out, T v) {
  std::memcpy(out, &v, sizeof v);
}

VorlenRgb rgb(color::RGB c) { return VorlenRgb{c.r, c.g, c.b}; }

std::optional<VorlenRgb> resolve(const style::Color& c, const color::Palette& palette) {
  switch (c.kind) {
    case style::Color::Kind::none: return std::nullopt;
    case style::Color::Kind::palette: return rgb(palette[c.payload[0]]);
    case style::Color::Kind::rgb: return VorlenRgb{c.payload[0], c.payload[1], c.payload[2]};
  }
  return std::nullopt;
}

// UTF-8 length of a code point; 0 when it cannot be encoded.
std::size_t utf8_len(std::uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp < 0x10000) return 3;
  if (cp <= 0x10FFFF) return 4;
  return 0;
}

std::uint8_t* utf8_put(std::uint8_t* p, std::uint32_t cp) {
  switch (utf8_len(cp)) {
    case 1: *p++ = static_cast<std::uint8_t>(cp); break;
    case 2:
      *p++ = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
      *p++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
      break;
    case 3:
      *p++ = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
      *p++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
      break;
    default:
      *p++ = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
      *p++ = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
      break;
  }
  return p;
}

template <class T>
int32_t create(const VorlenAllocator* host, T** out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = lalloc::make<T>(lalloc::host_or_default(host), T{lalloc::KeptAllocator(host)});
  return *out == nullptr ? VORLEN_OUT_OF_MEMORY : VORLEN_SUCCESS;
}

// Moves an iterator's position to the next of `count` entries; at the end
// it stays past the last one.
bool step(std::int64_t& pos, std::uint64_t count) {
  if (pos + 1 >= static_cast<std::int64_t>(count)) {
    pos = static_cast<std::int64_t>(count);
    return false;
  }
  ++pos;
  return true;
}

int32_t get_cursor(const render::Cursor& c, void* out) {
  VorlenRenderStateCursor rec{};
  std::memcpy(&rec.size, out, sizeof rec.size);
  if (rec.size < 8) return VORLEN_INVALID_VALUE;
  const std::size_t n = std::min<std::uint64_t>(rec.size, sizeof rec);
  std::memcpy(&rec, out, n);
  rec.in_viewport = c.in_viewport;
  if (c.in_viewport) {
    rec.x = c.viewport_x;
    rec.y = c.viewport_y;
    rec.wide_tail = c.wide_tail;
  }
  rec.visible = c.visible;
  rec.blinking = c.blinking;
  rec.flag = c.flag;
  rec.style = c.visual_style;
  // Write back only the fields that fit; the size field stays the caller's.
  std::memcpy(static_cast<std::uint8_t*>(out) + 8, reinterpret_cast<std::uint8_t*>(&rec) + 8,
              n - 8);
  return VORLEN_SUCCESS;
}

int32_t get_colors(const render::RenderState& s, void* out) {
  std::uint64_t size = 0;
  std::memcpy(&size, out, sizeof size);
  if (size < 8) return VORLEN_INVALID_VALUE;
  auto* base = static_cast<std::uint8_t*>(out);
  auto write_rgb = [&](std::size_t off, color::RGB c) {
    const VorlenRgb v = rgb(c);
    std::memcpy(base + off, &v, 3);
  };
  if (size > 10) write_rgb(8, s.background);
  if (size > 13) write_rgb(11, s.foreground);
  if (s.cursor_color && size >= 17) write_rgb(14, *s.cursor_color);
  if (size > 17) base[17] = s.cursor_color.has_value() ? 1 : 0;
  if (size > 18) {
    const std::size_t n = std::min<std::uint64_t>(256, (size - 18) / 3);
    for (std::size_t i = 0; i < n; ++i) write_rgb(18 + 3 * i, s.palette[i]);
  }
  return VORLEN_SUCCESS;
}

}  // namespace

extern "C" int32_t vorlen_render_state_new(const VorlenAllocator* host, VorlenRenderState* out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  *out = lalloc::make<VorlenRenderStateImpl>(lalloc::host_or_default(host), host);
  return *out == nullptr ? VORLEN_OUT_OF_MEMORY : VORLEN_SUCCESS;
}

extern "C" void vorlen_render_state_free(VorlenRenderState s) {
  lalloc::unmake(s);
}

extern "C" int32_t vorlen_render_state_update(VorlenRenderState s, VorlenTerminal t) {
  if (s == nullptr || t == nullptr) return VORLEN_INVALID_VALUE;
  if (!s->state.update(t->terminal)) return VORLEN_OUT_OF_MEMORY;
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_render_state_clean(VorlenRenderState s) {
  if (s == nullptr) return VORLEN_INVALID_VALUE;
  s->state.clean();
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_render_state_get(VorlenRenderState s, uint32_t code, void* out) {
  if (s == nullptr || out == nullptr) return VORLEN_INVALID_VALUE;
  const render::RenderState& st = s->state;
  const render::Cursor& c = st.cursor;
  switch (code) {
    case VORLEN_RENDER_STATE_DATA_COLS: put(out, st.cols); break;
    case VORLEN_RENDER_STATE_DATA_ROWS: put(out, st.rows); break;
    case VORLEN_RENDER_STATE_DATA_DIRTY: put(out, static_cast<uint32_t>(st.dirty)); break;
    case VORLEN_RENDER_STATE_DATA_ROW_ITERATOR: {
      VorlenRowIterator it = nullptr;
      std::memcpy(&it, out, sizeof it);
      if (it == nullptr) return VORLEN_INVALID_VALUE;
      it->rows = st.render_rows();
      it->dirty = &st.dirty;
      it->palette = &st.palette;
      it->first_y = 0;
      it->pos = -1;
      break;
    }
    case VORLEN_RENDER_STATE_DATA_BACKGROUND: put(out, rgb(st.background)); break;
    case VORLEN_RENDER_STATE_DATA_FOREGROUND: put(out, rgb(st.foreground)); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_COLOR:
      if (!st.cursor_color) return VORLEN_INVALID_VALUE;
      put(out, rgb(*st.cursor_color));
      break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_COLOR_PRESENT: put(out, st.cursor_color.has_value()); break;
    case VORLEN_RENDER_STATE_DATA_PALETTE:
      for (std::size_t i = 0; i < 256; ++i) {
        const VorlenRgb v = rgb(st.palette[i]);
        std::memcpy(static_cast<std::uint8_t*>(out) + 3 * i, &v, 3);
      }
      break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_STYLE: put(out, c.visual_style); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_VISIBLE: put(out, c.visible); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_BLINKING: put(out, c.blinking); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_FLAG: put(out, c.flag); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_IN_VIEWPORT: put(out, c.in_viewport); break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_X:
      if (!c.in_viewport) return VORLEN_INVALID_VALUE;
      put(out, c.viewport_x);
      break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_VIEWPORT_Y:
      if (!c.in_viewport) return VORLEN_INVALID_VALUE;
      put(out, c.viewport_y);
      break;
    case VORLEN_RENDER_STATE_DATA_CURSOR_WIDE_TAIL:
      if (!c.in_viewport) return VORLEN_INVALID_VALUE;
      put(out, c.wide_tail);
      break;
    case VORLEN_RENDER_STATE_DATA_CURSOR: return get_cursor(c, out);
    case VORLEN_RENDER_STATE_DATA_COLORS: return get_colors(st, out);
    case VORLEN_RENDER_STATE_DATA_EXTRA_ROWS_USED: put(out, st.extra_rows_used); break;
    case VORLEN_RENDER_STATE_DATA_EXTRA_ROWS: put(out, st.extra_rows); break;
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_render_state_row_iterator_new(const VorlenAllocator* host,
                                                        VorlenRowIterator* out) {
  return create(host, out);
}

extern "C" void vorlen_render_state_row_iterator_free(VorlenRowIterator it) {
  lalloc::unmake(it);
}

extern "C" bool vorlen_render_state_row_iterator_next(VorlenRowIterator it) {
  return it != nullptr && step(it->pos, it->rows.size());
}

extern "C" int32_t vorlen_render_state_row_get(VorlenRowIterator it, uint32_t code, void* out) {
  if (it == nullptr || out == nullptr || it->pos < 0 ||
      it->pos >= static_cast<std::int64_t>(it->rows.size()))
    return VORLEN_INVALID_VALUE;
  const render::Row& r = it->rows[static_cast<std::size_t>(it->pos)];
  switch (code) {
    case VORLEN_RENDER_STATE_ROW_DATA_DIRTY: put(out, r.dirty); break;
    case VORLEN_RENDER_STATE_ROW_DATA_RAW: put(out, r.raw); break;
    case VORLEN_RENDER_STATE_ROW_DATA_CELLS: {
      VorlenRowCells cells = nullptr;
      std::memcpy(&cells, out, sizeof cells);
      if (cells == nullptr) return VORLEN_INVALID_VALUE;
      cells->row = &r;
      cells->palette = it->palette;
      cells->count = r.cells.len;
      cells->pos = -1;
      break;
    }
    case VORLEN_RENDER_STATE_ROW_DATA_SELECTION: {
      std::uint64_t size = 0;
      std::memcpy(&size, out, sizeof size);
      if (size < 16) return VORLEN_INVALID_VALUE;
      if (!r.selection.present) return VORLEN_NO_VALUE;
      auto* base = static_cast<std::uint8_t*>(out);
      std::memcpy(base + 8, &r.selection.start, 2);
      std::memcpy(base + 10, &r.selection.end, 2);
      break;
    }
    case VORLEN_RENDER_STATE_ROW_DATA_RAW_CELLS:
      put(out, VorlenRenderStateRawCells{r.cells.ptr, r.cells.len});
      break;
    case VORLEN_RENDER_STATE_ROW_DATA_Y:
      put(out, static_cast<uint32_t>(it->first_y + it->pos));
      break;
    case VORLEN_RENDER_STATE_ROW_DATA_IDENTITY:
      put(out, VorlenRenderStateRowIdentity{r.serial, std::uint64_t{r.y} + 1});
      break;
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_render_state_row_cells_new(const VorlenAllocator* host,
                                                     VorlenRowCells* out) {
  return create(host, out);
}

extern "C" void vorlen_render_state_row_cells_free(VorlenRowCells cells) {
  lalloc::unmake(cells);
}

extern "C" bool vorlen_render_state_row_cells_next(VorlenRowCells c) {
  return c != nullptr && step(c->pos, c->count);
}

extern "C" int32_t vorlen_render_state_row_cells_get(VorlenRowCells c, uint32_t code, void* out) {
  if (c == nullptr || out == nullptr || c->row == nullptr || c->pos < 0 ||
      c->pos >= static_cast<std::int64_t>(c->count))
    return VORLEN_INVALID_VALUE;
  const render::Row& r = *c->row;
  const auto x = static_cast<std::size_t>(c->pos);
  const page::Cell cell{r.cells[x]};
  const style::Style& st = r.styles[x];
  std::span<const std::uint32_t> extra;
  if (cell.content_kind() == page::ContentKind::grapheme) extra = r.grapheme(x);
  const std::uint32_t count =
      !cell.has_text() ? 0u : 1u + static_cast<std::uint32_t>(extra.size());

  switch (code) {
    case VORLEN_RENDER_STATE_CELL_DATA_RAW: put(out, cell.raw); break;
    case VORLEN_RENDER_STATE_CELL_DATA_STYLE: {
      VorlenStyle s{};
      tc::style_to_c(cell.style_id() != 0 ? st : style::Style{}, &s);
      put(out, s);
      break;
    }
    case VORLEN_RENDER_STATE_CELL_DATA_CODEPOINT_COUNT: put(out, count); break;
    case VORLEN_RENDER_STATE_CELL_DATA_CODEPOINTS:
      if (count != 0) {
        auto* dst = static_cast<std::uint32_t*>(out);
        dst[0] = cell.codepoint();
        std::copy(extra.begin(), extra.end(), dst + 1);
      }
      break;
    case VORLEN_RENDER_STATE_CELL_DATA_BACKGROUND: {
      std::optional<VorlenRgb> bg;
      if (cell.content_kind() == page::ContentKind::bg_palette) {
        bg = rgb((*c->palette)[cell.palette()]);
      } else if (cell.content_kind() == page::ContentKind::bg_rgb) {
        const std::uint32_t v = cell.rgb();
        bg = VorlenRgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                       static_cast<uint8_t>(v >> 16)};
      } else if (cell.style_id() != 0) {
        bg = resolve(st.bg_color, *c->palette);
      }
      if (!bg) return VORLEN_INVALID_VALUE;
      put(out, *bg);
      break;
    }
    case VORLEN_RENDER_STATE_CELL_DATA_FOREGROUND: {
      if (cell.style_id() == 0) return VORLEN_INVALID_VALUE;
      const auto fg = resolve(st.fg_color, *c->palette);
      if (!fg) return VORLEN_INVALID_VALUE;
      put(out, *fg);
      break;
    }
    case VORLEN_RENDER_STATE_CELL_DATA_SELECTED:
      put(out, r.selection.present && r.selection.start <= x && x <= r.selection.end);
      break;
    case VORLEN_RENDER_STATE_CELL_DATA_HAS_STYLE: put(out, cell.style_id() != 0); break;
    case VORLEN_RENDER_STATE_CELL_DATA_UTF8: {
      VorlenBuffer buf{};
      std::memcpy(&buf, out, sizeof buf);
      std::size_t need = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t cp = i == 0 ? cell.codepoint() : extra[i - 1];
        const std::size_t n = utf8_len(cp);
        if (n == 0) return VORLEN_INVALID_VALUE;
        need += n;
      }
      std::memcpy(static_cast<std::uint8_t*>(out) + offsetof(VorlenBuffer, len), &need,
                  sizeof need);
      if (need == 0) return VORLEN_SUCCESS;
      if (buf.ptr == nullptr || buf.capacity < need) return VORLEN_OUT_OF_SPACE;
      std::uint8_t* p = buf.ptr;
      for (std::uint32_t i = 0; i < count; ++i) p = utf8_put(p, i == 0 ? cell.codepoint() : extra[i - 1]);
      break;
    }
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}
