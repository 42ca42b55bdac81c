// Grid references, raw row and cell decoding.
#include "c/grid.hpp"

#include <algorithm>
#include <cstring>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace vorlen::terminal::c {

std::optional<page_list::Pin> pin_of(const VorlenGridRef& ref) {
  if (ref.node == nullptr) return std::nullopt;
  auto* node = static_cast<page_list::Node*>(ref.node);
  if (ref.y >= node->rows() || ref.x >= node->cols()) return std::nullopt;
  return page_list::Pin{node, ref.y, ref.x};
}

VorlenGridRef grid_ref_of(const page_list::Pin& pin) {
  VorlenGridRef r{};
  r.size = sizeof(VorlenGridRef);
  r.node = pin.node;
  r.x = pin.x;
  r.y = pin.y;
  return r;
}

namespace {

void color_to_c(const style::Color& c, std::uint64_t& tag, std::uint64_t& value) {
  switch (c.kind) {
    case style::Color::Kind::none: tag = VORLEN_STYLE_COLOR_NONE; value = 0; break;
    case style::Color::Kind::palette: tag = VORLEN_STYLE_COLOR_PALETTE; value = c.payload[0]; break;
    case style::Color::Kind::rgb:
      tag = VORLEN_STYLE_COLOR_RGB;
      value = std::uint64_t{c.payload[0]} | (std::uint64_t{c.payload[1]} << 8) |
              (std::uint64_t{c.payload[2]} << 16);
      break;
  }
}

}  // namespace

void style_to_c(const style::Style& s, VorlenStyle* out) {
  std::memset(out, 0, sizeof(VorlenStyle));
  out->size = sizeof(VorlenStyle);
  color_to_c(s.fg_color, out->fg_tag, out->fg_value);
  color_to_c(s.bg_color, out->bg_tag, out->bg_value);
  color_to_c(s.underline_color, out->underline_tag, out->underline_value);
  using S = style::Style;
  out->bold = (s.flags & S::kBold) != 0;
  out->italic = (s.flags & S::kItalic) != 0;
  out->faint = (s.flags & S::kFaint) != 0;
  out->blink = (s.flags & S::kBlink) != 0;
  out->inverse = (s.flags & S::kInverse) != 0;
  out->invisible = (s.flags & S::kInvisible) != 0;
  out->strikethrough = (s.flags & S::kStrikethrough) != 0;
  out->overline = (s.flags & S::kOverline) != 0;
  out->underline = static_cast<std::uint32_t>(s.underline());
}

}  // namespace vorlen::terminal::c

static_assert(sizeof(VorlenGridRef) == 24);
static_assert(sizeof(VorlenPoint) == 24);
static_assert(offsetof(VorlenPoint, coord) == 8);
static_assert(offsetof(VorlenPointCoordinate, y) == 4);
static_assert(sizeof(VorlenStyle) == 72);
static_assert(offsetof(VorlenStyle, underline) == 64);
static_assert(sizeof(VorlenSelection) == 64);

namespace {

namespace tc = vorlen::terminal::c;
namespace page = vorlen::terminal::page;
using vorlen::terminal::page_list::Pin;

// The page, row and cell behind a grid reference (restored when compressed).
struct Target {
  page::Page* page = nullptr;
  page::Row* row = nullptr;
  page::Cell* cell = nullptr;
};

std::optional<Target> target_of(const VorlenGridRef* ref) {
  if (ref == nullptr) return std::nullopt;
  const auto pin = tc::pin_of(*ref);
  if (!pin) return std::nullopt;
  page::Page& p = pin->node->restore();
  page::Row* row = p.get_row(pin->y);
  return Target{&p, row, p.get_cells(row) + pin->x};
}

template <class T>
void put(void* out, T v) {
  std::memcpy(out, &v, sizeof v);
}

}  // namespace

extern "C" int32_t vorlen_terminal_grid_ref(VorlenTerminal t, VorlenGridRef* out,
                                            VorlenPoint point) {
  if (t == nullptr || point.tag > VORLEN_POINT_HISTORY) return VORLEN_INVALID_VALUE;
  const auto& list = t->terminal.screen().pages;
  if (point.coord.x >= list.cols) return VORLEN_INVALID_VALUE;
  const auto pin = list.pin({static_cast<vorlen::terminal::point::Tag>(point.tag), point.coord.x,
                             point.coord.y});
  if (!pin) return VORLEN_INVALID_VALUE;
  if (out != nullptr) *out = tc::grid_ref_of(*pin);
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_terminal_point_from_grid_ref(VorlenTerminal t, const VorlenGridRef* ref,
                                                       uint32_t tag, VorlenPointCoordinate* out) {
  if (t == nullptr || ref == nullptr || ref->node == nullptr || tag > VORLEN_POINT_HISTORY)
    return VORLEN_INVALID_VALUE;
  const Pin pin{static_cast<vorlen::terminal::page_list::Node*>(ref->node), ref->y, ref->x};
  const auto pt = t->terminal.screen().pages.point_from_pin(
      static_cast<vorlen::terminal::point::Tag>(tag), pin);
  if (!pt) return VORLEN_NO_VALUE;
  if (out != nullptr) {
    out->x = pt->x;
    out->y = pt->y;
  }
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_grid_ref_cell(const VorlenGridRef* ref, uint64_t* out) {
  const auto t = target_of(ref);
  if (!t) return VORLEN_INVALID_VALUE;
  if (out != nullptr) *out = t->cell->raw;
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_grid_ref_row(const VorlenGridRef* ref, uint64_t* out) {
  const auto t = target_of(ref);
  if (!t) return VORLEN_INVALID_VALUE;
  if (out != nullptr) *out = t->row->raw;
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_grid_ref_style(const VorlenGridRef* ref, VorlenStyle* out) {
  const auto t = target_of(ref);
  if (!t) return VORLEN_INVALID_VALUE;
  if (out == nullptr) return VORLEN_SUCCESS;
  vorlen::terminal::style::Style s{};
  if (const auto id = t->cell->style_id(); id != vorlen::terminal::style::kDefaultId)
    s = t->page->styles.get(t->page->base(), id);
  tc::style_to_c(s, out);
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_grid_ref_graphemes(const VorlenGridRef* ref, uint32_t* buf,
                                             size_t capacity, size_t* out_count) {
  const auto t = target_of(ref);
  if (!t || out_count == nullptr) return VORLEN_INVALID_VALUE;
  if (!t->cell->has_text()) {
    *out_count = 0;
    return VORLEN_SUCCESS;
  }
  std::span<const std::uint32_t> extra;
  if (t->cell->has_grapheme())
    if (auto g = t->page->lookup_grapheme(t->cell)) extra = *g;
  const std::size_t count = 1 + extra.size();
  *out_count = count;
  if (buf == nullptr || capacity < count) return VORLEN_OUT_OF_SPACE;
  buf[0] = t->cell->codepoint();
  std::copy(extra.begin(), extra.end(), buf + 1);
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_grid_ref_hyperlink_uri(const VorlenGridRef* ref, uint8_t* buf,
                                                 size_t capacity, size_t* out_len) {
  const auto t = target_of(ref);
  if (!t || out_len == nullptr) return VORLEN_INVALID_VALUE;
  std::string_view uri;
  if (t->cell->hyperlink())
    if (auto id = t->page->lookup_hyperlink(t->cell))
      uri = t->page->hyperlink_set.get(t->page->base(), *id).uri_text(*t->page);
  *out_len = uri.size();
  if (uri.empty()) return VORLEN_SUCCESS;
  if (buf == nullptr || capacity < uri.size()) return VORLEN_OUT_OF_SPACE;
  std::memcpy(buf, uri.data(), uri.size());
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_row_get(uint64_t raw, uint32_t code, void* out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  const page::Row row{raw};
  switch (code) {
    case VORLEN_ROW_DATA_WRAP: put(out, row.wraps()); break;
    case VORLEN_ROW_DATA_WRAP_CONTINUATION: put(out, row.continues()); break;
    case VORLEN_ROW_DATA_GRAPHEME: put(out, row.has_grapheme()); break;
    case VORLEN_ROW_DATA_STYLED: put(out, row.has_style()); break;
    case VORLEN_ROW_DATA_HYPERLINK: put(out, row.has_hyperlink()); break;
    case VORLEN_ROW_DATA_SEMANTIC_PROMPT: put(out, static_cast<uint32_t>(row.prompt())); break;
    case VORLEN_ROW_DATA_KITTY_VIRTUAL_PLACEHOLDER: put(out, row.kitty_virtual_placeholder()); break;
    case VORLEN_ROW_DATA_DIRTY: put(out, row.dirty()); break;
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}

extern "C" int32_t vorlen_cell_get(uint64_t raw, uint32_t code, void* out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  const page::Cell cell{raw};
  switch (code) {
    case VORLEN_CELL_DATA_CODEPOINT:
      put(out, cell.is_text_kind() ? cell.codepoint() : uint32_t{0});
      break;
    case VORLEN_CELL_DATA_CONTENT_TAG: put(out, static_cast<uint32_t>(cell.content_kind())); break;
    case VORLEN_CELL_DATA_WIDE: put(out, static_cast<uint32_t>(cell.wide())); break;
    case VORLEN_CELL_DATA_HAS_TEXT: put(out, cell.has_text()); break;
    case VORLEN_CELL_DATA_HAS_STYLING: put(out, cell.style_id() != 0); break;
    case VORLEN_CELL_DATA_STYLE_ID: put(out, static_cast<uint16_t>(cell.style_id())); break;
    case VORLEN_CELL_DATA_HAS_HYPERLINK: put(out, cell.hyperlink()); break;
    case VORLEN_CELL_DATA_PROTECTED: put(out, cell.protected_()); break;
    case VORLEN_CELL_DATA_SEMANTIC_CONTENT: put(out, static_cast<uint32_t>(cell.semantic())); break;
    case VORLEN_CELL_DATA_COLOR_PALETTE: put(out, cell.palette()); break;
    case VORLEN_CELL_DATA_COLOR_RGB: {
      const uint32_t v = cell.rgb();
      put(out, VorlenRgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                         static_cast<uint8_t>(v >> 16)});
      break;
    }
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}
