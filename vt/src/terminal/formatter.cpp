#include "terminal/formatter.hpp"

#include <algorithm>
#include <cstring>

#include "terminal/hyperlink.hpp"

namespace vorlen::terminal::formatter {
namespace {

using lib::writer::Writer;
using page::Cell;
using page::ContentKind;
using page::Wide;
using point::Coordinate;
using Ex = std::expected<void, Error>;

constexpr Error to_error(lib::writer::Error) { return Error::WriteFailed; }
constexpr Error to_error(lib::allocator::Error) { return Error::OutOfMemory; }

#define VT_TRY(expr)                                                          \
  do {                                                                        \
    if (auto try_result_ = (expr); !try_result_)                              \
      return std::unexpected(to_error(try_result_.error()));                  \
  } while (0)

// Longest text of one codepoint in any form: "&#2097151;".
constexpr std::size_t kMaxCodepointText = 12;

std::size_t encode_utf8(std::uint32_t cp, char* out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::size_t encode_decimal(std::uint32_t v, char* out) {
  char tmp[10];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

std::size_t encode_html(std::uint32_t cp, char* out) {
  auto put = [&](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return s.size();
  };
  switch (cp) {
    case '"':
      return put("&quot;");
    case '&':
      return put("&amp;");
    case '\'':
      return put("&#39;");
    case '<':
      return put("&lt;");
    case '>':
      return put("&gt;");
    default:
      break;
  }
  if (cp < 128) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  std::size_t n = put("&#");
  n += encode_decimal(cp, out + n);
  out[n++] = ';';
  return n;
}

std::size_t encode_text(Emit emit, std::uint32_t cp, char* out) {
  return emit == Emit::html ? encode_html(cp, out) : encode_utf8(cp, out);
}

lib::writer::Result write_text(Writer& w, Emit emit, std::uint32_t cp) {
  char buf[kMaxCodepointText];
  return w.write(std::string_view(buf, encode_text(emit, cp, buf)));
}

// Calls fn on each codepoint of `s`; every byte that does not start a valid
// sequence gives U+FFFD.
template <class Fn>
lib::writer::Result for_each_codepoint(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    std::size_t need = 0;
    std::uint32_t min = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3, cp = b0 & 0x07, min = 0x10000;
    }
    if (need > 0) {
      bool ok = need < s.size() - i;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
          ok = false;
        else
          cp = (cp << 6) | (b & 0x3F);
      }
      if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        len = need + 1;
      } else {
        cp = 0xFFFD;
      }
    }
    if (auto r = fn(cp); !r) return r;
    i += len;
  }
  return {};
}

lib::writer::Result write_with_replacement(Writer& w, Emit emit, const CodepointMap* map,
                                           std::uint32_t cp) {
  const CodepointMap::Replacement* rep = map != nullptr ? map->lookup(cp) : nullptr;
  if (rep == nullptr) return write_text(w, emit, cp);
  if (rep->kind == CodepointMap::Replacement::Kind::codepoint)
    return write_text(w, emit, rep->codepoint);
  return for_each_codepoint(rep->string,
                            [&](std::uint32_t c) { return write_text(w, emit, c); });
}

// The text of a non-blank cell: a space for an empty or background-only
// cell, else its codepoint and the extra codepoints of its grapheme cluster.
lib::writer::Result write_cell(Writer& w, Emit emit, const CodepointMap* map,
                               const page::Page& p, const Cell& c) {
  if (!c.is_text_kind() || c.codepoint() == 0) return w.write_byte(' ');
  if (auto r = write_with_replacement(w, emit, map, c.codepoint()); !r) return r;
  if (!c.has_grapheme()) return {};
  auto cps = p.lookup_grapheme(&c);
  if (!cps) return {};
  for (std::uint32_t cp : *cps)
    if (auto r = write_with_replacement(w, emit, map, cp); !r) return r;
  return {};
}

style::Style cell_style(const page::Page& p, const Cell& c) {
  style::Style s;
  switch (c.content_kind()) {
    case ContentKind::bg_palette:
      s.bg_color = style::Color::palette(c.palette());
      return s;
    case ContentKind::bg_rgb: {
      const std::uint32_t v = c.rgb();
      s.bg_color = style::Color::rgb(static_cast<std::uint8_t>(v),
                                     static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16));
      return s;
    }
    case ContentKind::codepoint:
    case ContentKind::grapheme:
      break;
  }
  const style::Id id = c.style_id();
  if (id == style::kDefaultId || id >= p.styles.layout.cap) return s;
  if (p.styles.ref_count(p.base(), id) == 0) return s;
  return p.styles.get(p.base(), id);
}

struct Link {
  hyperlink::Id id = 0;
  std::string_view uri{};
};

// The cell's link as the HTML form writes it: none without an entry or for
// a scheme that gets no anchor.
std::optional<Link> cell_link(const page::Page& p, const Cell& c) {
  if (!c.hyperlink()) return std::nullopt;
  auto id = p.lookup_hyperlink(&c);
  if (!id || *id == 0 || *id >= p.hyperlink_set.layout.cap) return std::nullopt;
  if (p.hyperlink_set.ref_count(p.base(), *id) == 0) return std::nullopt;
  const std::string_view uri = p.hyperlink_set.get(p.base(), *id).uri_text(p);
  if (!html_link_allowed(uri)) return std::nullopt;
  return Link{*id, uri};
}

// Two lower-case hexadecimal digits per component, no separator.
lib::writer::Result put_hex(Writer& w, color::RGB c, std::string_view sep) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint8_t v[3] = {c.r, c.g, c.b};
  for (int i = 0; i < 3; ++i) {
    if (i > 0)
      if (auto r = w.write(sep); !r) return r;
    const char hex[2] = {kDigits[v[i] >> 4], kDigits[v[i] & 15]};
    if (auto r = w.write(std::string_view(hex, 2)); !r) return r;
  }
  return {};
}

// State of one format_with_state call.
class Run {
 public:
  Run(const PageFormatter& f, Writer& w)
      : f_(f),
        w_(w),
        p_(*f.page),
        emit_(f.options.emit),
        map_(f.options.codepoint_map && !f.options.codepoint_map->empty()
                 ? &*f.options.codepoint_map
                 : nullptr),
        cols_(f.page->size.cols) {}

  std::expected<TrailingState, Error> format() {
    const std::uint16_t rows = p_.size.rows;
    if (f_.state && ((f_.start_x == 0 && f_.start_y == 0) || (f_.rectangle && f_.start_y == 0))) {
      owed_rows_ = f_.state->rows;
      owed_cells_ = f_.state->cells;
    }
    if (f_.start_x >= cols_ || f_.start_y >= rows) return TrailingState{owed_rows_, owed_cells_};
    const std::size_t last_x = f_.end_x ? std::min<std::size_t>(*f_.end_x, cols_ - 1) : cols_ - 1;
    const std::size_t last_y = f_.end_y ? std::min<std::size_t>(*f_.end_y, rows - 1) : rows - 1;
    if (last_y < f_.start_y || (last_y == f_.start_y && last_x < f_.start_x))
      return TrailingState{owed_rows_, owed_cells_};

    if (auto r = head(); !r) return std::unexpected(r.error());
    for (std::size_t y = f_.start_y; y <= last_y; ++y) {
      const bool first = y == f_.start_y;
      const bool last = y == last_y;
      const std::size_t xs = first || f_.rectangle ? f_.start_x : 0;
      const std::size_t xe = last || f_.rectangle ? last_x : cols_ - 1;
      if (auto r = row(y, xs, xe); !r) return std::unexpected(r.error());
    }
    if (auto r = tail(); !r) return std::unexpected(r.error());

    std::size_t rows_owed = owed_rows_;
    if (emit_ == Emit::html && rows_owed > 0) --rows_owed;
    return TrailingState{rows_owed, owed_cells_};
  }

 private:
  bool mapping() const { return f_.point_map && f_.point_map->list != nullptr; }
  lib::array_list::ArrayList<Coordinate>& list() const { return *f_.point_map->list; }

  Coordinate last_any() const {
    return mapping() && !list().empty() ? list().back() : Coordinate{};
  }
  Coordinate last_of_page() const {
    return mapping() && list().len > f_.point_map_start ? list().back() : Coordinate{};
  }
  Ex map_n(Coordinate c, std::size_t n) {
    if (!mapping() || n == 0) return {};
    VT_TRY(list().append_n(f_.point_map->alloc, c, n));
    return {};
  }
  // n spaces before the cell at (x, y) map to the n positions just before it.
  Ex map_blanks(std::size_t n, std::size_t x, std::size_t y) {
    if (!mapping() || n == 0) return {};
    auto slots = list().add_many(f_.point_map->alloc, n);
    if (!slots) return std::unexpected(Error::OutOfMemory);
    Coordinate pos{static_cast<std::uint16_t>(x), static_cast<std::uint32_t>(y)};
    for (std::size_t i = n; i-- > 0;) {
      if (pos.x > 0) {
        --pos.x;
      } else if (pos.y > 0) {
        --pos.y;
        pos.x = static_cast<std::uint16_t>(cols_ - 1);
      }
      (*slots)[i] = pos;
    }
    return {};
  }

  Ex closing(std::string_view markup) {
    VT_TRY(w_.write(markup));
    return map_n(last_any(), markup.size());
  }
  // Writes an item for the cell at `at` and maps every byte of it there.
  template <class Fn>
  Ex for_cell(Coordinate at, Fn&& fn) {
    VT_TRY(fn(w_));
    if (!mapping()) return {};
    lib::writer::Discarding counter;
    (void)fn(counter);
    return map_n(at, counter.count());
  }

  Ex close_style() {
    if (cur_style_.is_default()) return {};
    if (auto r = closing(emit_ == Emit::html ? "</div>" : "\x1b[0m"); !r) return r;
    cur_style_ = style::Style{};
    cur_style_id_ = style::kDefaultId;
    return {};
  }
  Ex close_link() {
    if (!open_link_) return {};
    open_link_.reset();
    return closing("</a>");
  }

  Ex head() {
    if (emit_ == Emit::plain) return {};
    char storage[1024];
    lib::writer::Fixed buf(std::span<char>(storage, emit_ == Emit::html ? 1024 : 512));
    const auto& o = f_.options;
    lib::writer::Result r;
    if (emit_ == Emit::vt) {
      if (o.foreground) {
        r = buf.write("\x1b]10;rgb:");
        if (r) r = put_hex(buf, *o.foreground, "/");
        if (r) r = buf.write("\x1b\\");
      }
      if (r && o.background) {
        r = buf.write("\x1b]11;rgb:");
        if (r) r = put_hex(buf, *o.background, "/");
        if (r) r = buf.write("\x1b\\");
      }
    } else {
      r = buf.write("<div style=\"font-family: monospace; white-space: pre;");
      if (r && o.background) {
        r = buf.write("background-color: #");
        if (r) r = put_hex(buf, *o.background, "");
        if (r) r = buf.write_byte(';');
      }
      if (r && o.foreground) {
        r = buf.write("color: #");
        if (r) r = put_hex(buf, *o.foreground, "");
        if (r) r = buf.write_byte(';');
      }
      if (r) r = buf.write("\">");
    }
    VT_TRY(r);
    VT_TRY(w_.write(buf.buffered()));
    return map_n(Coordinate{}, buf.buffered().size());
  }

  Ex tail();
  Ex row(std::size_t y, std::size_t xs, std::size_t xe);
  Ex breaks();
  Ex blanks(std::size_t x, std::size_t y);
  Ex cell(std::size_t x, std::size_t y, const Cell& c);
  std::expected<std::size_t, Error> cell_run(const Cell* cells, std::size_t x, std::size_t xe,
                                             std::size_t y);
  bool blank(const Cell& c) const {
    if (emit_ == Emit::plain)
      return !c.is_text_kind() || c.codepoint() == 0 || (f_.options.trim && c.codepoint() == ' ');
    return vt_blank(c);
  }

  const PageFormatter& f_;
  Writer& w_;
  const page::Page& p_;
  Emit emit_;
  const CodepointMap* map_;
  std::size_t cols_;
  std::size_t owed_rows_ = 0;
  std::size_t owed_cells_ = 0;
  style::Style cur_style_{};
  // Style id whose style is the current one, when known.
  std::optional<style::Id> cur_style_id_ = style::kDefaultId;
  std::optional<Link> open_link_{};
};

Ex Run::tail() {
  if (emit_ == Emit::vt) return close_style();
  if (emit_ == Emit::html) {
    if (auto r = close_style(); !r) return r;
    if (auto r = close_link(); !r) return r;
    return closing("</div>");
  }
  return {};
}

Ex Run::row(std::size_t y, std::size_t xs, std::size_t xe) {
  const page::Row* row = p_.get_row(y);
  const Cell* cells = p_.get_cells(row);
  if (xs > 0) {
    const Wide w = cells[xs].wide();
    if (w == Wide::spacer_right) --xs;  // take the whole wide character
    else if (w == Wide::spacer_wrap) return {};
  }
  // With trim, a row of spaces holds no text: a line break written for it
  // would be the last byte of the output. In the vt and html forms a row
  // holds something to write when a cell is not blank there (a background
  // colour or a style on an empty cell counts), so that the row shows.
  const bool trim_spaces = emit_ == Emit::plain && f_.options.trim;
  bool text = false;
  for (std::size_t x = xs; x <= xe && !text; ++x) {
    const Cell& c = cells[x];
    if (emit_ != Emit::plain)
      text = !blank(c) && c.wide() != Wide::spacer_right && c.wide() != Wide::spacer_wrap;
    else
      text = c.has_text() && !(trim_spaces && c.codepoint() == ' ');
  }
  if (!text) {
    ++owed_rows_;
    return {};
  }
  if (auto r = breaks(); !r) return r;
  if (!(row->continues() && f_.options.unwrap)) owed_cells_ = 0;
  for (std::size_t x = xs; x <= xe;) {
    if (map_ == nullptr) {
      auto n = cell_run(cells, x, xe, y);
      if (!n) return std::unexpected(n.error());
      if (*n > 0) {
        x += *n;
        continue;
      }
    }
    if (auto r = cell(x, y, cells[x]); !r) return r;
    ++x;
  }
  owed_rows_ = row->wraps() && f_.options.unwrap ? 0 : 1;
  return {};
}

Ex Run::breaks() {
  if (owed_rows_ == 0) return {};
  if (emit_ != Emit::plain)
    if (auto r = close_style(); !r) return r;
  const std::string_view brk = emit_ == Emit::vt ? "\r\n" : "\n";
  const Coordinate first = last_of_page();
  for (std::size_t k = 0; k < owed_rows_; ++k) {
    VT_TRY(w_.write(brk));
    const Coordinate at =
        k == 0 ? first : Coordinate{0, static_cast<std::uint32_t>(first.y + k)};
    if (auto r = map_n(at, brk.size()); !r) return r;
  }
  owed_rows_ = 0;
  return {};
}

// Owed blank cells are default cells: their spaces go out in the default
// style and outside any link.
Ex Run::blanks(std::size_t x, std::size_t y) {
  if (owed_cells_ == 0) return {};
  if (emit_ == Emit::html)
    if (auto r = close_link(); !r) return r;
  if (emit_ != Emit::plain)
    if (auto r = close_style(); !r) return r;
  VT_TRY(w_.splat_byte(' ', owed_cells_));
  if (auto r = map_blanks(owed_cells_, x, y); !r) return r;
  owed_cells_ = 0;
  return {};
}

Ex Run::cell(std::size_t x, std::size_t y, const Cell& c) {
  const Wide wide = c.wide();
  if (wide == Wide::spacer_right || wide == Wide::spacer_wrap) return {};
  if (blank(c)) {
    ++owed_cells_;
    return {};
  }
  if (auto r = blanks(x, y); !r) return r;
  const Coordinate at{static_cast<std::uint16_t>(x), static_cast<std::uint32_t>(y)};
  if (emit_ != Emit::plain) {
    const style::Style s = cell_style(p_, c);
    if (!s.eql(cur_style_)) {
      if (emit_ == Emit::vt) {
        if (!cur_style_.is_default() && s.is_default())
          if (auto r = closing("\x1b[0m"); !r) return r;
        if (!s.is_default()) {
          const style::Style::VTFormatter fmt{s, f_.options.palette};
          if (auto r = for_cell(at, [&](Writer& o) { return fmt.format(o); }); !r) return r;
        }
      } else {
        if (!cur_style_.is_default())
          if (auto r = closing("</div>"); !r) return r;
        if (!s.is_default()) {
          auto open = [&](Writer& o) {
            return PageFormatter::format_style_open(f_.options.palette, o, s);
          };
          if (auto r = for_cell(at, open); !r) return r;
        }
      }
      cur_style_ = s;
    }
    cur_style_id_ =
        c.is_text_kind() ? std::optional<style::Id>(c.style_id()) : std::nullopt;
    if (emit_ == Emit::html) {
      const std::optional<Link> link = cell_link(p_, c);
      if (open_link_ && (!link || link->id != open_link_->id))
        if (auto r = close_link(); !r) return r;
      if (link && !open_link_) {
        auto open = [&](Writer& o) { return PageFormatter::format_hyperlink_open(o, link->uri); };
        if (auto r = for_cell(at, open); !r) return r;
        open_link_ = link;
      }
    }
  }
  return for_cell(at, [&](Writer& o) { return write_cell(o, emit_, map_, p_, c); });
}

// Fast path without codepoint replacements: cells that keep the current
// style (and, in html, the current link) go through a local buffer. Returns
// the number of cells taken; it stops at the first cell that needs the
// per-cell path.
std::expected<std::size_t, Error> Run::cell_run(const Cell* cells, std::size_t x0,
                                                std::size_t xe, std::size_t y) {
  char buf[512];
  std::size_t pending = 0;
  std::size_t total = 0;  // bytes put so far
  auto flush = [&]() -> Ex {
    if (pending == 0) return {};
    VT_TRY(w_.write(std::string_view(buf, pending)));
    pending = 0;
    return {};
  };
  auto put = [&](const char* bytes, std::size_t n) -> Ex {
    if (pending > 496)
      if (auto r = flush(); !r) return r;
    std::memcpy(buf + pending, bytes, n);
    pending += n;
    total += n;
    return {};
  };
  auto put_cp = [&](std::uint32_t cp) -> Ex {
    char text[kMaxCodepointText];
    return put(text, encode_text(emit_, cp, text));
  };

  std::size_t x = x0;
  for (; x <= xe; ++x) {
    const Cell& c = cells[x];
    const Wide wide = c.wide();
    if (wide == Wide::spacer_right || wide == Wide::spacer_wrap) continue;
    if (blank(c)) {
      ++owed_cells_;
      continue;
    }
    if (emit_ != Emit::plain) {
      if (!c.is_text_kind() || !cur_style_id_ || c.style_id() != *cur_style_id_) break;
      if (emit_ == Emit::html) {
        const std::optional<Link> link = cell_link(p_, c);
        if (link.has_value() != open_link_.has_value()) break;
        if (link && link->id != open_link_->id) break;
      }
      if (owed_cells_ > 0 && (!cur_style_.is_default() || open_link_)) break;
    }
    if (owed_cells_ > 0) {
      for (std::size_t i = 0; i < owed_cells_; ++i)
        if (auto r = put(" ", 1); !r) return std::unexpected(r.error());
      if (auto r = map_blanks(owed_cells_, x, y); !r) return std::unexpected(r.error());
      owed_cells_ = 0;
    }
    const std::size_t before = total;
    if (!c.is_text_kind() || c.codepoint() == 0) {
      if (auto r = put(" ", 1); !r) return std::unexpected(r.error());
    } else {
      if (auto r = put_cp(c.codepoint()); !r) return std::unexpected(r.error());
      if (c.has_grapheme()) {
        if (auto cps = p_.lookup_grapheme(&c))
          for (std::uint32_t cp : *cps)
            if (auto r = put_cp(cp); !r) return std::unexpected(r.error());
      }
    }
    const Coordinate at{static_cast<std::uint16_t>(x), static_cast<std::uint32_t>(y)};
    if (auto r = map_n(at, total - before); !r) return std::unexpected(r.error());
  }
  if (auto r = flush(); !r) return std::unexpected(r.error());
  return x - x0;
}

}  // namespace

const CodepointMap::Replacement* CodepointMap::lookup(std::uint32_t cp) const {
  for (std::size_t i = entries.size(); i-- > 0;) {
    const Entry& e = entries[i];
    if (cp >= e.first && cp <= e.last) return &e.replacement;
  }
  return nullptr;
}

bool html_link_allowed(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = uri.substr(0, colon);
  auto is = [&](std::string_view name) {
    if (scheme.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char ch = scheme[i];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (ch != name[i]) return false;
    }
    return true;
  };
  return is("http") || is("https") || is("mailto") || is("file");
}

std::expected<TrailingState, Error> PageFormatter::format_with_state(Writer& w) const {
  return Run(*this, w).format();
}

lib::writer::Result PageFormatter::format_style_open(const color::Palette* palette, Writer& w,
                                                     const style::Style& s) {
  using style::Style;
  using Html = Style::HtmlFormatter;
  lib::writer::Result r = w.write("<div style=\"display: inline;");
  if (r) r = Html::format_color(palette, w, "color", s.fg_color);
  if (r) r = Html::format_color(palette, w, "background-color", s.bg_color);
  if (r) r = Html::format_color(palette, w, "text-decoration-color", s.underline_color);
  const unsigned underline = (s.flags >> Style::kUnderlineShift) & 7;
  const bool strike = (s.flags & Style::kStrikethrough) != 0;
  const bool overline = (s.flags & Style::kOverline) != 0;
  const bool blink = (s.flags & Style::kBlink) != 0;
  if (r && (underline != 0 || strike || overline || blink)) {
    r = w.write("text-decoration-line:");
    if (r && underline != 0) r = w.write(" underline");
    if (r && strike) r = w.write(" line-through");
    if (r && overline) r = w.write(" overline");
    if (r && blink) r = w.write(" blink");
    if (r) r = w.write_byte(';');
  }
  static constexpr std::string_view kUnderlineStyle[8] = {
      {},
      "text-decoration-style: solid;",
      "text-decoration-style: double;",
      "text-decoration-style: wavy;",
      "text-decoration-style: dotted;",
      "text-decoration-style: dashed;",
      {},
      {},
  };
  if (r) r = w.write(kUnderlineStyle[underline]);
  struct Decl {
    std::uint16_t bit;
    std::string_view css;
  };
  static constexpr Decl kDecls[] = {
      {Style::kBold, "font-weight: bold;"},       {Style::kItalic, "font-style: italic;"},
      {Style::kFaint, "opacity: 0.5;"},           {Style::kInvisible, "visibility: hidden;"},
      {Style::kInverse, "filter: invert(100%);"},
  };
  for (const Decl& d : kDecls)
    if (r && (s.flags & d.bit) != 0) r = w.write(d.css);
  if (r) r = w.write("\">");
  return r;
}

lib::writer::Result PageFormatter::format_hyperlink_open(Writer& w, std::string_view uri) {
  lib::writer::Result r = w.write("<a href=\"");
  for (std::size_t i = 0; r && i < uri.size(); ++i) {
    char text[kMaxCodepointText];
    r = w.write(std::string_view(text, encode_html(static_cast<unsigned char>(uri[i]), text)));
  }
  if (r) r = w.write("\">");
  return r;
}

lib::writer::Result PageFormatter::write_codepoint_html(Writer& w, std::uint32_t cp) {
  return write_text(w, Emit::html, cp);
}

}  // namespace vorlen::terminal::formatter
