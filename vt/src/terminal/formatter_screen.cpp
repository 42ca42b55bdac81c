// Screen and terminal formatters: the page formatter over every page chunk
// of a range, then the state cells do not carry.
#include <algorithm>

#include "terminal/formatter.hpp"
#include "terminal/screen.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal::formatter {
namespace {

using lib::writer::Writer;
using page_list::Node;
using page_list::Pin;
using point::Coordinate;
using Ex = std::expected<void, Error>;
using WriteResult = lib::writer::Result;

Ex written(WriteResult r) {
  if (!r) return std::unexpected(Error::WriteFailed);
  return {};
}

#define STEP_TRY(expr)                                  \
  do {                                                 \
    if (auto try_result_ = (expr); !try_result_)       \
      return std::unexpected(try_result_.error());     \
  } while (0)

#define WRITE_TRY(expr)                                \
  do {                                                 \
    if (auto try_result_ = (expr); !try_result_)       \
      return try_result_;                              \
  } while (0)

WriteResult put_hex2(Writer& w, std::uint8_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char hex[2] = {kDigits[v >> 4], kDigits[v & 15]};
  return w.write(std::string_view(hex, 2));
}

// Appends n copies of `at` to the map's coordinates, in `node`.
Ex map_bytes(const PinMap& pm, const Node* node, Coordinate at, std::size_t n) {
  if (n == 0) return {};
  STEP_TRY(pm.map->set_node(pm.alloc, node));
  if (!pm.map->coordinates.append_n(pm.alloc, at, n)) return std::unexpected(Error::OutOfMemory);
  return {};
}

// Where bytes that follow the cells are anchored: the last coordinate
// written and its node, or the first cell of the screen.
std::pair<const Node*, Coordinate> anchor(const PinMap& pm, const Screen& screen) {
  const PinMap::Map& m = *pm.map;
  if (!m.coordinates.empty()) {
    if (auto found = m.at(m.coordinates.len - 1)) return *found;
  }
  return {screen.pages.pages.first, Coordinate{}};
}

// Bytes `fn` writes, measured in a discarding sink.
template <class Fn>
std::size_t measure(Fn&& fn) {
  lib::writer::Discarding counter;
  (void)fn(counter);
  return counter.count();
}

// --- screen extras ----------------------------------------------------------

WriteResult write_cursor(const ScreenFormatter& f, Writer& w) {
  const Screen& s = *f.screen;
  const screen::Cursor& cur = s.cursor;
  // A wrap is pending in the last column or, with left and right margins,
  // at the right margin: printing the cell again there recreates it, as the
  // margins are replayed before the cursor.
  const bool wrap = cur.pending_wrap && cur.page_pin != nullptr;
  const page::Cell* cell = wrap ? cur.page_pin->cell() : nullptr;
  const bool tail = cell != nullptr && cell->wide() == page::Wide::spacer_right;
  std::uint16_t x = cur.x;
  if (tail && x > 0) --x;
  const std::uint32_t row = (cur.y > f.origin_y ? cur.y - f.origin_y : 0) + 1u;
  const std::uint32_t col = (x > f.origin_x ? x - f.origin_x : 0) + 1u;
  WRITE_TRY(w.write("\x1b["));
  WRITE_TRY(w.print_decimal(row));
  WRITE_TRY(w.write_byte(';'));
  WRITE_TRY(w.print_decimal(col));
  WRITE_TRY(w.write_byte('H'));
  if (!wrap) return {};
  // A cell with a background colour or a style but no text is not blank
  // either: it goes out again as a space in that look.
  if (tail || !vt_blank(*cell)) {
    // Printed again, the cell leaves the receiving cursor in the same
    // pending wrap.
    PageFormatter pf;
    pf.page = &cur.page_pin->node->restore();
    pf.options = f.options;
    pf.options.emit = Emit::vt;
    pf.start_x = cur.x;
    pf.start_y = cur.page_pin->y;
    pf.end_x = cur.x;
    pf.end_y = cur.page_pin->y;
    if (!pf.format_with_state(w)) return std::unexpected(lib::writer::Error::WriteFailed);
    return {};
  }
  return w.write(" \x1b" "7\x1b[X\x1b" "8");
}

WriteResult write_hyperlink(const Screen& s, Writer& w) {
  const hyperlink::Hyperlink* h = s.cursor.hyperlink;
  if (h == nullptr) return {};
  const std::string_view uri(h->uri.data(), h->uri.size());
  if (h->kind == hyperlink::IdKind::implicit) {
    WRITE_TRY(w.write("\x1b]8;;"));
  } else {
    WRITE_TRY(w.write("\x1b]8;id="));
    WRITE_TRY(w.write(std::string_view(h->explicit_id.data(), h->explicit_id.size())));
    WRITE_TRY(w.write_byte(';'));
  }
  WRITE_TRY(w.write(uri));
  return w.write("\x1b\\");
}

WriteResult write_charsets(const Screen& s, Writer& w) {
  using charsets::Charset;
  using charsets::Slot;
  const charsets::CharsetState& cs = s.charset;
  static constexpr char kSlot[4] = {'(', ')', '*', '+'};
  for (std::size_t i = 0; i < 4; ++i) {
    char set = 0;
    switch (cs.charsets[i]) {
      case Charset::ascii: set = 'B'; break;
      case Charset::british: set = 'A'; break;
      case Charset::dec_special: set = '0'; break;
      case Charset::utf8: break;
    }
    if (set == 0) continue;
    const char seq[3] = {'\x1b', kSlot[i], set};
    WRITE_TRY(w.write(std::string_view(seq, 3)));
  }
  switch (cs.gl) {
    case Slot::g0: break;
    case Slot::g1: WRITE_TRY(w.write_byte('\x0e')); break;
    case Slot::g2: WRITE_TRY(w.write("\x1bn")); break;
    case Slot::g3: WRITE_TRY(w.write("\x1bo")); break;
  }
  switch (cs.gr) {
    case Slot::g2: return {};
    case Slot::g3: return w.write("\x1b|");
    default: return w.write("\x1b~");
  }
}

WriteResult write_screen_extras(const ScreenFormatter& f, Writer& w) {
  const Screen& s = *f.screen;
  const ScreenExtra& e = f.extra;
  if (e.cursor) WRITE_TRY(write_cursor(f, w));
  if (e.style) WRITE_TRY((style::Style::VTFormatter{s.cursor.style, nullptr}.format(w)));
  if (e.hyperlink) WRITE_TRY(write_hyperlink(s, w));
  if (e.protection && s.cursor.protected_) WRITE_TRY(w.write("\x1b[1\"q"));
  if (e.kitty_keyboard) {
    const unsigned flags = s.kitty_keyboard.current() & 0x1F;
    if (flags != 0) {
      WRITE_TRY(w.write("\x1b[="));
      WRITE_TRY(w.print_decimal(flags));
      WRITE_TRY(w.write(";1u"));
    }
  }
  if (e.charsets) WRITE_TRY(write_charsets(s, w));
  return {};
}

// --- screen cells -----------------------------------------------------------

Ex write_cells(const ScreenFormatter& f, bool keep_rows, Writer& w) {
  const PageList& list = f.screen->pages;
  if (list.pages.first == nullptr) return {};
  Pin tl, br;
  bool rect = false;
  if (f.content.selection) {
    tl = f.content.selection->top_left(list);
    br = f.content.selection->bottom_right(list);
    rect = f.content.selection->rectangle;
  } else {
    auto last = list.get_bottom_right(point::Tag::screen);
    if (!last) return {};
    tl = Pin{list.pages.first, 0, 0, false};
    br = *last;
  }
  if (tl.node == nullptr || br.node == nullptr) return {};
  if (f.options.unwrap && !rect) {
    br.node->restore();
    if (br.cell()->wide() == page::Wide::spacer_wrap) {
      // Take the wide character that wrapped onto the next row.
      if (br.x + 1 < br.node->cols()) {
        ++br.x;
      } else if (auto next = br.down(1)) {
        br = *next;
        br.x = 0;
      }
    }
  }

  std::optional<TrailingState> state;
  auto chunks = list.page_iterator(page_list::Direction::down, tl, br);
  while (auto chunk = chunks.next()) {
    if (chunk->end <= chunk->start) continue;
    PageFormatter pf;
    pf.page = &chunk->node->restore();
    pf.options = f.options;
    if (f.pin_map) {
      STEP_TRY(f.pin_map->map->set_node(f.pin_map->alloc, chunk->node));
      pf.point_map = PointMap{f.pin_map->alloc, &f.pin_map->map->coordinates};
      pf.point_map_start = f.pin_map->map->coordinates.len;
    }
    pf.start_x = rect || chunk->node == tl.node ? tl.x : 0;
    pf.start_y = chunk->start;
    if (rect || chunk->node == br.node) pf.end_x = br.x;
    pf.end_y = static_cast<std::uint16_t>(chunk->end - 1);
    pf.rectangle = rect;
    pf.state = state;
    auto next = pf.format_with_state(w);
    if (!next) return std::unexpected(next.error());
    state = *next;
  }
  // The last row's own break is not owed: the replay's cursor stays on it.
  if (!keep_rows || !state || state->rows <= 1) return {};
  const std::size_t breaks = state->rows - 1;
  for (std::size_t i = 0; i < breaks; ++i) STEP_TRY(written(w.write("\r\n")));
  if (!f.pin_map) return {};
  const auto [node, at] = anchor(*f.pin_map, *f.screen);
  return map_bytes(*f.pin_map, node, at, 2 * breaks);
}

// --- terminal-wide state ----------------------------------------------------

WriteResult write_palette(const Terminal& t, Emit emit, Writer& w) {
  const color::Palette& p = t.colors.palette.current();
  if (emit == Emit::vt) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      WRITE_TRY(w.write("\x1b]4;"));
      WRITE_TRY(w.print_decimal(i));
      WRITE_TRY(w.write(";rgb:"));
      WRITE_TRY(put_hex2(w, p[i].r));
      WRITE_TRY(w.write_byte('/'));
      WRITE_TRY(put_hex2(w, p[i].g));
      WRITE_TRY(w.write_byte('/'));
      WRITE_TRY(put_hex2(w, p[i].b));
      WRITE_TRY(w.write("\x1b\\"));
    }
    return {};
  }
  if (emit != Emit::html) return {};
  WRITE_TRY(w.write("<style>:root{"));
  for (std::size_t i = 0; i < p.size(); ++i) {
    WRITE_TRY(w.write("--vt-palette-"));
    WRITE_TRY(w.print_decimal(i));
    WRITE_TRY(w.write(": #"));
    WRITE_TRY(put_hex2(w, p[i].r));
    WRITE_TRY(put_hex2(w, p[i].g));
    WRITE_TRY(put_hex2(w, p[i].b));
    WRITE_TRY(w.write_byte(';'));
  }
  return w.write("}</style>");
}

// The modes a full reset restores.
modes::ModePacked reset_modes(const Terminal& t) {
  modes::ModePacked p = t.modes.default_;
  p.set(modes::Mode::cursor_blinking, t.default_cursor_blink.value_or(true));
  return p;
}

WriteResult write_modes(const Terminal& t, Writer& w) {
  const modes::ModePacked reset = reset_modes(t);
  for (const modes::ModeEntry& e : modes::kModeTable) {
    const bool now = t.modes.values.get(e.mode);
    if (now == reset.get(e.mode)) continue;
    WRITE_TRY(w.write("\x1b["));
    if (!modes::is_ansi(e.mode)) WRITE_TRY(w.write_byte('?'));
    WRITE_TRY(w.print_decimal(modes::number(e.mode)));
    WRITE_TRY(w.write_byte(now ? 'h' : 'l'));
  }
  return {};
}

WriteResult write_tabstops(const Terminal& t, Writer& w) {
  WRITE_TRY(w.write("\x1b[3g"));
  for (std::size_t c = 0; c < t.cols; ++c) {
    if (!t.tabstops.get(c)) continue;
    WRITE_TRY(w.write("\x1b["));
    WRITE_TRY(w.print_decimal(c + 1));
    WRITE_TRY(w.write("G\x1bH"));
  }
  return w.write("\x1b[H");
}

// Margins, modifyOtherKeys and the working directory, as the extra asks.
WriteResult write_after_cells(const Terminal& t, const TerminalExtra& e, Writer& w) {
  const terminal::ScrollingRegion& r = t.scrolling_region;
  if (e.scrolling_region) {
    if (r.top != 0 || r.bottom + 1 != t.rows) {
      WRITE_TRY(w.write("\x1b["));
      WRITE_TRY(w.print_decimal(r.top + 1u));
      WRITE_TRY(w.write_byte(';'));
      WRITE_TRY(w.print_decimal(r.bottom + 1u));
      WRITE_TRY(w.write_byte('r'));
    }
    if (r.left != 0 || r.right + 1 != t.cols) {
      WRITE_TRY(w.write("\x1b["));
      WRITE_TRY(w.print_decimal(r.left + 1u));
      WRITE_TRY(w.write_byte(';'));
      WRITE_TRY(w.print_decimal(r.right + 1u));
      WRITE_TRY(w.write_byte('s'));
    }
  }
  if (e.modify_other_keys && t.flags.modify_other_keys_2) WRITE_TRY(w.write("\x1b[>4;2m"));
  if (e.pwd) {
    std::string_view dir(reinterpret_cast<const char*>(t.pwd.data()), t.pwd.size());
    // Stored with a terminating NUL.
    while (!dir.empty() && dir.back() == '\0') dir.remove_suffix(1);
    if (!dir.empty()) {
      WRITE_TRY(w.write("\x1b]7;"));
      WRITE_TRY(w.write(dir));
      WRITE_TRY(w.write("\x1b\\"));
    }
  }
  return {};
}

}  // namespace

std::uint16_t TerminalExtra::packed() const {
  const bool flags[12] = {palette,       modes,          scrolling_region, tabstops,
                          pwd,           modify_other_keys, screen.cursor, screen.style,
                          screen.hyperlink, screen.protection, screen.kitty_keyboard,
                          screen.charsets};
  std::uint16_t bits = 0;
  for (unsigned i = 0; i < 12; ++i)
    if (flags[i]) bits = static_cast<std::uint16_t>(bits | (1u << i));
  return bits;
}

TerminalExtra TerminalExtra::from_packed(std::uint16_t bits) {
  auto bit = [&](unsigned i) { return ((bits >> i) & 1) != 0; };
  TerminalExtra e;
  e.palette = bit(0);
  e.modes = bit(1);
  e.scrolling_region = bit(2);
  e.tabstops = bit(3);
  e.pwd = bit(4);
  e.modify_other_keys = bit(5);
  e.screen = {bit(6), bit(7), bit(8), bit(9), bit(10), bit(11)};
  return e;
}

std::expected<void, Error> PinMap::Map::set_node(lib::allocator::Allocator alloc,
                                                 const Node* node) {
  if (!nodes.empty() && nodes.back().node == node) return {};
  if (!nodes.append(alloc, NodeEntry{coordinates.len, node}))
    return std::unexpected(Error::OutOfMemory);
  return {};
}

std::optional<std::pair<const Node*, Coordinate>> PinMap::Map::at(std::size_t offset) const {
  if (offset >= coordinates.len) return std::nullopt;
  const auto entries = nodes.items();
  // Last entry whose start is not greater than the offset.
  auto it = std::upper_bound(entries.begin(), entries.end(), offset,
                             [](std::size_t o, const NodeEntry& e) { return o < e.start; });
  if (it == entries.begin()) return std::nullopt;
  return std::pair{std::prev(it)->node, coordinates.items()[offset]};
}

void PinMap::Map::deinit(lib::allocator::Allocator alloc) {
  coordinates.deinit(alloc);
  nodes.deinit(alloc);
}

std::expected<void, Error> ScreenFormatter::format(Writer& w) const {
  if (screen == nullptr) return {};
  if (content.kind != FormatContent::Kind::none) {
    const bool whole = !content.selection && options.emit == Emit::vt;
    STEP_TRY(write_cells(*this, whole && (keep_rows || extra.cursor), w));
  }
  if (options.emit != Emit::vt || !extra.any()) return {};
  STEP_TRY(written(write_screen_extras(*this, w)));
  if (!pin_map) return {};
  ScreenFormatter copy = *this;
  copy.content = FormatContent::nothing();
  copy.pin_map.reset();
  const std::size_t n = measure([&](Writer& o) { return write_screen_extras(copy, o); });
  const auto [node, at] = anchor(*pin_map, *screen);
  return map_bytes(*pin_map, node, at, n);
}

std::expected<void, Error> TerminalFormatter::format(Writer& w) const {
  if (terminal == nullptr) return {};
  const Terminal& t = *terminal;
  const Screen& s = t.screen();
  const Emit emit = options.emit;
  const bool vt = emit == Emit::vt;
  const Node* first = s.pages.pages.first;

  // A step before the cells, then its bytes at the screen's first cell.
  auto head_step = [&](auto&& step) -> Ex {
    STEP_TRY(written(step(w)));
    if (!pin_map) return {};
    return map_bytes(*pin_map, first, Coordinate{}, measure(step));
  };
  if (extra.palette) STEP_TRY(head_step([&](Writer& o) { return write_palette(t, emit, o); }));
  if (vt && extra.modes) STEP_TRY(head_step([&](Writer& o) { return write_modes(t, o); }));
  if (vt && extra.tabstops) STEP_TRY(head_step([&](Writer& o) { return write_tabstops(t, o); }));

  ScreenFormatter cells;
  cells.screen = &s;
  cells.options = options;
  cells.content = content;
  cells.pin_map = pin_map;
  cells.keep_rows = extra.screen.cursor;
  STEP_TRY(cells.format(w));

  if (vt) {
    auto after = [&](Writer& o) { return write_after_cells(t, extra, o); };
    STEP_TRY(written(after(w)));
    if (pin_map) {
      const auto [node, at] = anchor(*pin_map, s);
      STEP_TRY(map_bytes(*pin_map, node, at, measure(after)));
    }
  }

  if (!vt || !extra.screen.any()) return {};
  ScreenFormatter extras;
  extras.screen = &s;
  extras.options = options;
  extras.content = FormatContent::nothing();
  extras.pin_map = pin_map;
  extras.extra = extra.screen;
  if (t.modes.get(modes::Mode::origin) && extra.modes && extra.scrolling_region) {
    extras.origin_x = t.scrolling_region.left;
    extras.origin_y = t.scrolling_region.top;
  }
  return extras.format(w);
}

}  // namespace vorlen::terminal::formatter
