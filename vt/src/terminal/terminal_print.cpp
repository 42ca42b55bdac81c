#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "lib/log.hpp"
#include "terminal/terminal.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/props.hpp"

namespace vorlen::terminal {

namespace {

using page::Cell;
using page::Wide;

bool is_vs(std::uint32_t cp) { return cp == 0xFE0E || cp == 0xFE0F; }

// A mode by its bit position, without searching the mode table.
bool mode_on(const modes::ModeState& m, unsigned bit) { return ((m.values.bits >> bit) & 1) != 0; }

}  // namespace

std::uint16_t Terminal::right_limit() const {
  const Screen& s = screen();
  return s.cursor.x > scrolling_region.right ? cols
                                             : static_cast<std::uint16_t>(scrolling_region.right + 1);
}

void Terminal::move_right(std::uint16_t n) {
  Screen& s = screen();
  s.cursor_horizontal_absolute(static_cast<std::uint16_t>(s.cursor.x + n));
}

void Terminal::write_cell(std::uint32_t cp, Wide width) {
  Screen& s = screen();
  page::Page& p = s.cursor.page_pin->node->restore();
  Cell* cell = s.cursor.page_cell;
  page::Row* row = s.cursor.page_row;
  if (cell->wide() != width &&
      (cell->wide() == Wide::wide || cell->wide() == Wide::spacer_right)) {
    if (cell->wide() == Wide::wide) {
      if (s.cursor.x + 1u < cols) s.clear_cells(p, row, cell + 1, 1);
    } else if (s.cursor.x > 0) {
      s.clear_cells(p, row, cell - 1, 1);
    }
    if (s.cursor.y > 0 && s.cursor.x <= 1) {
      if (auto prev = s.pages.pin(point::active(static_cast<std::uint16_t>(cols - 1),
                                                static_cast<std::uint16_t>(s.cursor.y - 1)))) {
        Cell* pc = prev->cell();
        if (pc->wide() == Wide::spacer_wrap) {
          pc->set_wide(Wide::narrow);
          prev->row()->set_dirty(true);
        }
      }
    }
  }
  if (cell->has_grapheme()) {
    p.clear_grapheme(row, cell);
    cell->set_content_kind(page::ContentKind::codepoint);
    bool any = false;
    Cell* cells = p.get_cells(row);
    for (std::size_t i = 0; i < p.size.cols && !any; ++i) any = cells[i].has_grapheme();
    row->set_has_grapheme(any);
  }
  const style::Id old_style = cell->style_id();
  if (old_style != s.cursor.style_id && old_style != 0) p.styles.release(p.base(), old_style);
  const bool had_link = cell->hyperlink();
  Cell fresh;
  fresh.set_content_kind(page::ContentKind::codepoint);
  fresh.set_codepoint(cp);
  fresh.set_style_id(s.cursor.style_id);
  fresh.set_wide(width);
  fresh.set_protected(s.cursor.protected_);
  fresh.set_semantic(s.cursor.semantic_content);
  fresh.set_hyperlink(had_link);
  *cell = fresh;
  if (old_style != s.cursor.style_id && s.cursor.style_id != 0) {
    p.styles.use(p.base(), s.cursor.style_id);
    row->set_has_style(true);
  }
  if (cp == page::kKittyPlaceholder) row->set_kitty_virtual_placeholder(true);
  if (s.cursor.hyperlink_id != 0) {
    if (auto r = s.cursor_set_hyperlink(); !r) {
      lib::log::warn("terminal",
                     "error reallocating for more hyperlink space, ignoring hyperlink err={}",
                     r.error());
      if (had_link) {
        page::Page& p2 = s.cursor.page_pin->node->restore();
        p2.clear_hyperlink(s.cursor.page_row, s.cursor.page_cell);
        s.cursor.page_cell->set_hyperlink(false);
      }
    }
  } else if (had_link) {
    p.clear_hyperlink(row, cell);
    cell->set_hyperlink(false);
    bool any = false;
    Cell* cells = p.get_cells(row);
    for (std::size_t i = 0; i < p.size.cols && !any; ++i) any = cells[i].hyperlink();
    row->set_has_hyperlink(any);
  }
}

std::expected<void, Terminal::Error> Terminal::index() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const auto& r = scrolling_region;
  // The failure kept apart from an expected: GCC takes the expected's unset
  // error for uninitialized once this is inlined.
  std::optional<Error> failed;
  if (s.cursor.y < r.top || s.cursor.y > r.bottom) {
    if (s.cursor.y + 1u < rows) s.cursor_down(1);
  } else if (s.cursor.y != r.bottom || s.cursor.x < r.left || s.cursor.x > r.right) {
    if (s.cursor.y < r.bottom) s.cursor_down(1);
  } else {
    s.kitty_images.dirty = true;
    const bool full_width = r.left == 0 && r.right == cols - 1;
    if (full_width && r.top == 0 && (!s.no_scrollback || r.bottom == 0)) {
      if (auto e = s.cursor_scroll_above(); !e) failed = terminal::from_screen(e.error());
    } else if (full_width) {
      s.cursor_scroll_region_up(static_cast<std::uint16_t>(r.bottom - r.top));
    } else {
      // Side margins: only the region's columns move.
      if (auto e = scroll_up(1); !e) failed = e.error();
    }
  }
  if (s.cursor.semantic_content != page::SemanticContent::output) {
    if (s.cursor.single_line_input) {
      s.cursor.semantic_content = page::SemanticContent::output;
      s.cursor.single_line_input = false;
    } else {
      s.cursor.page_row->set_prompt(page::SemanticPrompt::prompt_continuation);
    }
  }
  if (failed) return std::unexpected(*failed);
  return {};
}

std::expected<void, Terminal::Error> Terminal::print_wrap() {
  Screen& s = screen();
  const bool mark = s.cursor.x == cols - 1;
  if (mark) s.cursor.page_row->set_wraps(true);
  const auto zone = s.cursor.semantic_content;
  const bool single = s.cursor.single_line_input;
  auto r = index();
  s.cursor_horizontal_absolute(scrolling_region.left);
  s.cursor.semantic_content = zone;
  s.cursor.single_line_input = single;
  if (zone == page::SemanticContent::prompt)
    s.cursor.page_row->set_prompt(page::SemanticPrompt::prompt_continuation);
  if (mark) s.cursor.page_row->set_continues(true);
  return r;
}

// The cell a joining code point attaches to, or null. While a wrap is
// pending the cursor's own cell holds the last character, with or without
// wraparound; in grapheme mode without wraparound, the last column's own
// text decides instead.
page::Cell* Terminal::previous_cell(bool grapheme) {
  Screen& s = screen();
  const std::uint16_t rl = right_limit();
  unsigned dist;
  if (grapheme && !mode_on(modes, modes::bit::wraparound) && s.cursor.x == rl - 1) {
    dist = s.cursor.page_cell->has_text() ? 0 : 1;
  } else {
    dist = s.cursor.pending_wrap ? 0 : 1;
  }
  if (dist > s.cursor.x) return nullptr;
  Cell* c = s.cursor.page_cell - dist;
  std::uint16_t x = static_cast<std::uint16_t>(s.cursor.x - dist);
  if (c->wide() == Wide::spacer_right) {
    if (x == 0) return nullptr;
    --c;
  }
  return c;
}

void Terminal::print(std::uint32_t c) { (void)print_checked(c); }

std::expected<void, Terminal::Error> Terminal::print_checked(std::uint32_t c) {
  if (status_display != terminal::StatusDisplay::main) return {};
  Screen& s = screen();
  const charsets::Charset cs = s.charset.take_for_print();
  const std::uint16_t rl = right_limit();
  const bool wrap = mode_on(modes, modes::bit::wraparound);

  // With a wrap pending the cell before is the cursor's own, also in column 0
  // of a terminal one column wide.
  if (c > 255 && mode_on(modes, modes::bit::grapheme_cluster) && (s.cursor.x > 0 || s.cursor.pending_wrap)) {
    Cell* prev = previous_cell(true);
    if (prev != nullptr && prev->has_text()) {
      page::Page& p = s.cursor.page_pin->node->restore();
      // The cell's cluster: its code point and at most a page's limit of more.
      std::array<std::uint32_t, page::kMaxGraphemeCodepoints + 1> held;
      held[0] = prev->codepoint();
      std::size_t held_len = 1;
      if (prev->has_grapheme())
        if (auto g = p.lookup_grapheme(prev)) {
          const std::size_t more = std::min(g->size(), page::kMaxGraphemeCodepoints);
          std::copy_n(g->begin(), more, held.begin() + 1);
          held_len += more;
        }
      const std::span<const std::uint32_t> cluster(held.data(), held_len);
      unicode::grapheme::BreakState st = 0;
      for (std::size_t i = 1; i < cluster.size(); ++i)
        (void)unicode::grapheme::grapheme_break(cluster[i - 1], cluster[i], st);
      if (!unicode::grapheme::grapheme_break(cluster.back(), c, st)) {
        if (is_vs(c) && !unicode::properties(cluster.back()).emoji_vs_base()) return {};
        const auto props = unicode::properties(c);
        const std::uint16_t prev_x = static_cast<std::uint16_t>(prev - p.get_cells(s.cursor.page_row));
        // A region one column wide holds no wide cell (as for width 2 below):
        // the cluster stays narrow there.
        if ((c == 0xFE0F || (c != 0xFE0E && !props.width_zero_in_grapheme())) &&
            prev->wide() != Wide::wide && rl - scrolling_region.left > 1) {
          s.cursor.pending_wrap = false;
          s.cursor_horizontal_absolute(prev_x);
          if (s.cursor.x == rl - 1) {
            if (!wrap) return {};
            const std::uint32_t base = s.cursor.page_cell->codepoint();
            const std::span<const std::uint32_t> extra = cluster.subspan(1);
            write_cell(0, rl == cols ? Wide::spacer_wrap : Wide::narrow);
            if (rl == cols) s.cursor.page_row->set_wraps(true);
            if (auto r = print_wrap(); !r) return r;
            write_cell(base, Wide::wide);
            if (!extra.empty())
              if (auto r = s.set_graphemes(s.cursor.page_cell, extra); !r)
                return std::unexpected(terminal::from_screen(r.error()));
          } else {
            s.cursor.page_cell->set_wide(Wide::wide);
          }
          move_right(1);
          write_cell(0, Wide::spacer_right);
          if (s.cursor.x == rl - 1) s.cursor.pending_wrap = true;
          else move_right(1);
          // The cluster now sits left of the spacer.
          Cell* base_cell = s.cursor.pending_wrap ? s.cursor.page_cell - 1 : s.cursor.page_cell - 2;
          s.cursor.page_row->set_dirty(true);
          if (auto r = s.append_grapheme(base_cell, c); !r)
            return std::unexpected(terminal::from_screen(r.error()));
          return {};
        }
        if (c == 0xFE0E && prev->wide() == Wide::wide) {
          prev->set_wide(Wide::narrow);
          if (prev_x + 1u < cols) (prev + 1)->set_wide(Wide::narrow);
          s.cursor.pending_wrap = false;
          s.cursor_horizontal_absolute(
              static_cast<std::uint16_t>(std::min<unsigned>(prev_x + 1u, rl - 1u)));
          prev = s.cursor.page_row == nullptr ? prev : p.get_cells(s.cursor.page_row) + prev_x;
        }
        s.cursor.page_row->set_dirty(true);
        if (auto r = s.append_grapheme(prev, c); !r)
          return std::unexpected(terminal::from_screen(r.error()));
        return {};
      }
    }
  }

  const std::uint8_t width = c <= 255 ? 1 : unicode::properties(c).width();
  if (width == 0) {
    if (mode_on(modes, modes::bit::grapheme_cluster)) return {};
    Cell* prev = previous_cell(false);
    if (prev == nullptr || !prev->has_text()) {
      lib::log::warn("terminal", "zero-width character with no prior character, ignoring");
      return {};
    }
    if (is_vs(c) && !unicode::properties(prev->codepoint()).extended_pictographic()) return {};
    if (auto r = s.append_grapheme(prev, c); !r)
      return std::unexpected(terminal::from_screen(r.error()));
    return {};
  }

  previous_char = c;
  if (s.cursor.pending_wrap) {
    if (wrap) {
      if (auto r = print_wrap(); !r) return r;
    } else {
      s.cursor.pending_wrap = false;
    }
  }
  if (mode_on(modes, modes::bit::insert) && s.cursor.x + width < cols) insert_blanks(width);

  const auto mapped = [&](std::uint32_t cp) -> std::uint32_t {
    if (cp <= 255 && (cs == charsets::Charset::british || cs == charsets::Charset::dec_special))
      return charsets::map(cs, static_cast<char32_t>(cp));
    return cp;
  };
  if (width == 1) {
    s.cursor.page_row->set_dirty(true);
    write_cell(mapped(c), Wide::narrow);
  } else {
    if (rl - scrolling_region.left <= 1) {
      s.cursor.page_row->set_dirty(true);
      write_cell(0, Wide::narrow);
    } else {
      if (s.cursor.x == rl - 1) {
        if (!wrap) return {};
        write_cell(0, rl == cols ? Wide::spacer_wrap : Wide::narrow);
        if (rl == cols) s.cursor.page_row->set_wraps(true);
        if (auto r = print_wrap(); !r) return r;
      }
      s.cursor.page_row->set_dirty(true);
      write_cell(mapped(c), Wide::wide);
      move_right(1);
      write_cell(0, Wide::spacer_right);
    }
  }
  if (s.cursor.x == right_limit() - 1) s.cursor.pending_wrap = true;
  else move_right(1);
  return {};
}

namespace {

constexpr std::uint64_t kCellWideShift = 42;
constexpr std::uint64_t kCellStyleShift = 26;
// Cells a run may overwrite directly: narrow (or a spacer at a wrap), plain
// codepoint or background content, no hyperlink.
constexpr std::uint64_t kCellWideBits = std::uint64_t{3} << kCellWideShift;
constexpr std::uint64_t kCellLinkBit = std::uint64_t{1} << 45;

// What a run finds under it: whether every cell may be overwritten directly,
// whether any holds a style other than `sid` and whether all have the default
// style (blank rows, the usual case), which then need no releases.
struct UnderRun {
  bool plain;
  bool other_style;
  bool all_default;
};

UnderRun inspect_cells(const Cell* cells, std::size_t n, style::Id sid) {
  // Plain OR reductions, masked once at the end: the loop vectorises.
  // Content kind 1 (grapheme) is the only one with bit 0 set and bit 1 clear.
  const std::uint64_t want = std::uint64_t{sid} << kCellStyleShift;
  std::uint64_t any = 0;
  std::uint64_t grapheme = 0;
  std::uint64_t style_diff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t raw = cells[i].raw;
    any |= raw;
    grapheme |= raw & ~(raw >> 1);
    style_diff |= raw ^ want;
  }
  const bool plain = (any & (kCellWideBits | kCellLinkBit)) == 0 && (grapheme & 1) == 0;
  return {plain, ((style_diff >> kCellStyleShift) & 0xFFFF) != 0, ((any >> kCellStyleShift) & 0xFFFF) == 0};
}

// Joins the zero-width code points from cps[k] to `prev` (the cell a run
// wrote last, or the spacer after it), as print does outside grapheme mode:
// selectors after a base that takes none are dropped, and up to four go in at
// once while the cell has none yet. Returns the index after what it took; k
// when the cell has no text or the page no room, nothing changed.
std::size_t join_zero_width(page::Page& p, page::Row* row, Cell* prev, std::span<const std::uint32_t> cps,
                            std::size_t k) {
  if (prev->wide() == Wide::spacer_right) --prev;
  if (!prev->has_text()) return k;
  const bool takes_vs = unicode::properties(prev->codepoint()).extended_pictographic();
  const auto kept = [&](std::uint32_t c) { return !is_vs(c) || takes_vs; };
  if (prev->has_grapheme()) {
    if (!kept(cps[k])) return k + 1;
    return p.append_grapheme(row, prev, cps[k]) ? k + 1 : k;
  }
  std::array<std::uint32_t, 4> joined;
  std::size_t m = 0;
  std::size_t j = k;
  do {
    if (kept(cps[j])) joined[m++] = cps[j];
    ++j;
  } while (j < cps.size() && m < joined.size() && cps[j] > 255 && unicode::properties(cps[j]).width() == 0);
  if (m != 0 && !p.start_grapheme(row, prev, std::span(joined.data(), m))) return k;
  return j;
}

}  // namespace

// Runs of characters that fit the cursor's row are written straight into the
// row's cells: one style reference update per run, one dirty mark per row;
// zero-width code points outside grapheme mode join the run's last cell.
// Everything else (joining code points in grapheme mode, wide characters at
// the limit, insert mode, hyperlinks, single shifts, wide or grapheme cells
// under the run, a zero-width code point with no room or no text before it)
// goes through print_checked one code point at a time.
std::expected<void, Terminal::Error> Terminal::print_slice(std::span<const std::uint32_t> cps) {
  if (status_display != terminal::StatusDisplay::main) return {};
  const std::size_t n = cps.size();
  std::size_t i = 0;
  while (i < n) {
    Screen& s = screen();
    if (mode_on(modes, modes::bit::insert) || s.cursor.hyperlink_id != 0 || s.charset.single_shift) {
      if (auto r = print_checked(cps[i]); !r) return r;
      ++i;
      continue;
    }
    const bool grapheme = mode_on(modes, modes::bit::grapheme_cluster);
    const bool wrap = mode_on(modes, modes::bit::wraparound);
    // A code point above 255 may join the cell before it: the first of a run
    // goes the slow way in grapheme mode.
    if (cps[i] > 255 && grapheme) {
      if (auto r = print_checked(cps[i]); !r) return r;
      ++i;
      continue;
    }
    if (s.cursor.pending_wrap) {
      // Only a character that takes cells gets here: step 8 of print.
      // print keeps the limit it took before wrapping; beyond the right
      // margin that differs from the limit at the new position.
      const std::uint32_t c0 = cps[i];
      if ((c0 > 255 && unicode::properties(c0).width() == 0) || s.cursor.x > scrolling_region.right) {
        if (auto r = print_checked(c0); !r) return r;
        ++i;
        continue;
      }
      if (wrap) {
        if (auto r = print_wrap(); !r) return r;
      } else {
        s.cursor.pending_wrap = false;
      }
    }

    const std::uint16_t rl = right_limit();
    const std::uint16_t x0 = s.cursor.x;
    const charsets::Charset cs = s.charset.gl_charset();
    const charsets::Table* table = cs == charsets::Charset::british       ? &charsets::british
                                   : cs == charsets::Charset::dec_special ? &charsets::dec_special
                                                                          : nullptr;

    page_list::Node* node = s.cursor.page_pin->node;
    page::Page& p = node->is_compressed ? node->restore() : node->data;
    page::Row* row = s.cursor.page_row;
    Cell* const row_cells = p.get_cells(row);
    const style::Id sid = s.cursor.style_id;
    Cell tmpl;
    tmpl.set_style_id(sid);
    tmpl.set_protected(s.cursor.protected_);
    tmpl.set_semantic(s.cursor.semantic_content);
    const std::uint64_t base = tmpl.raw;

    // Latin-1 needs no lookups: eight at a time.
    std::size_t k = i;
    const std::size_t stop = i + std::min<std::size_t>(n - i, rl - x0);
    while (k + 8 <= stop) {
      std::uint32_t any = 0;
      for (std::size_t j = 0; j < 8; ++j) any |= cps[k + j];
      if (any > 255) break;
      k += 8;
    }
    while (k < stop && cps[k] <= 255) ++k;
    unsigned pos = x0 + static_cast<unsigned>(k - i);

    if (k == stop && k > i) {
      // Only Latin-1 up to the limit or the end: check the cells under the
      // run, then write them in one go.
      Cell* cells = row_cells + x0;
      const std::size_t count = k - i;
      const UnderRun under = inspect_cells(cells, count, sid);
      if (!under.plain) {
        for (; i < k; ++i)
          if (auto r = print_checked(cps[i]); !r) return r;
        continue;
      }
      // Style references: every cell whose style differs gives up its own
      // and takes the cursor's.
      if (under.other_style) {
        std::size_t taken = under.all_default ? count : 0;
        for (std::size_t j = 0; j < count && !under.all_default; ++j) {
          const auto old = static_cast<style::Id>((cells[j].raw >> kCellStyleShift) & 0xFFFF);
          if (old == sid) continue;
          ++taken;
          if (old != 0) p.styles.release(p.base(), old);
        }
        if (sid != 0) {
          p.styles.use_n(p.base(), sid, taken);
          row->set_has_style(true);
        }
      }
      previous_char = cps[k - 1];
      const std::uint32_t* in = cps.data() + i;
      if (table == nullptr) {
        for (std::size_t j = 0; j < count; ++j) cells[j].raw = base | (std::uint64_t{in[j]} << 2);
      } else {
        for (std::size_t j = 0; j < count; ++j)
          cells[j].raw = base | (std::uint64_t{(*table)[in[j]]} << 2);
      }
    } else {
      // Mixed text: measure, check the cells under and write in one pass. The
      // run ends before a code point that cannot join it or a cell that is
      // not plain; what follows starts the next run.
      constexpr std::uint64_t wide = std::uint64_t{1} << kCellWideShift;
      constexpr std::uint64_t spacer = std::uint64_t{2} << kCellWideShift;
      constexpr std::uint64_t not_plain = kCellWideBits | kCellLinkBit;
      std::size_t taken = 0;
      bool placeholder = false;
      const auto take = [&](std::uint64_t raw) __attribute__((always_inline)) {
        const auto old = static_cast<style::Id>((raw >> kCellStyleShift) & 0xFFFF);
        if (old == sid) return;
        ++taken;
        if (old != 0) p.styles.release(p.base(), old);
      };
      k = i;
      pos = x0;
      // The last code point that took cells.
      std::size_t last = i;
      const bool one_column = rl - scrolling_region.left <= 1;
      while (k < n && pos < rl) {
        std::uint32_t c = cps[k];
        unsigned w = 1;
        if (c <= 255) {
          if (table != nullptr) c = (*table)[c];
        } else {
          w = unicode::properties(c).width();
          if (w == 0) {
            // Outside grapheme mode it joins the cell this run wrote last;
            // when that cell has no text or the page no room, the run ends
            // and print_checked takes it.
            if (!grapheme && k > i) {
              if (const std::size_t next = join_zero_width(p, row, row_cells + pos - 1, cps, k); next > k) {
                k = next;
                continue;
              }
            }
            break;
          }
          if (grapheme) {
            // A run never starts here with such a code point, so the cell
            // before is the previous code point's, without extra code points.
            if (k == i || !wrap) break;
            std::uint32_t prev = cps[k - 1];
            if (table != nullptr && prev <= 255) prev = charsets::map(cs, prev);
            unicode::grapheme::BreakState st = 0;
            if (!unicode::grapheme::grapheme_break(prev, c, st)) break;
          }
          if (w == 2 && (pos + 2 > rl || one_column)) break;
        }
        const std::uint64_t r0 = row_cells[pos].raw;
        if ((r0 & not_plain) != 0 || (r0 & 3) == 1) break;
        if (w == 2) {
          const std::uint64_t r1 = row_cells[pos + 1].raw;
          if ((r1 & not_plain) != 0 || (r1 & 3) == 1) break;
          take(r0);
          take(r1);
          row_cells[pos].raw = base | wide | (std::uint64_t{c & 0x1FFFFF} << 2);
          row_cells[pos + 1].raw = base | spacer;
        } else {
          take(r0);
          row_cells[pos].raw = base | (std::uint64_t{c & 0x1FFFFF} << 2);
        }
        placeholder |= c == page::kKittyPlaceholder;
        pos += w;
        last = k++;
      }
      if (taken != 0 && sid != 0) {
        p.styles.use_n(p.base(), sid, taken);
        row->set_has_style(true);
      }
      if (placeholder) row->set_kitty_virtual_placeholder(true);
      if (k == i) {
        if (auto r = print_checked(cps[i]); !r) return r;
        ++i;
        continue;
      }
      previous_char = cps[last];
    }
    row->set_dirty(true);

    // The cursor ends after the run, or on the limit's cell with a pending wrap.
    std::uint16_t x = static_cast<std::uint16_t>(pos);
    if (pos == rl) {
      x = static_cast<std::uint16_t>(rl - 1);
      s.cursor.pending_wrap = true;
    }
    s.cursor.x = x;
    s.cursor.page_pin->x = x;
    s.cursor.page_cell = row_cells + x;
    i = k;
  }
  return {};
}

std::expected<void, Terminal::Error> Terminal::print_repeat(std::size_t count) {
  if (!previous_char) return {};
  std::array<std::uint32_t, 256> buf;
  buf.fill(*previous_char);
  for (std::size_t left = std::max<std::size_t>(count, 1); left > 0;) {
    const std::size_t n = std::min(left, buf.size());
    if (auto r = print_slice(std::span<const std::uint32_t>(buf.data(), n)); !r) return r;
    left -= n;
  }
  return {};
}

}  // namespace vorlen::terminal
