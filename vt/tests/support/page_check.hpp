// Consistency checks for tests and fuzz targets. A page's bookkeeping
// against its cells: map entries match cell bits and row flags, every living
// style and hyperlink is referenced exactly by the cells holding it (plus
// references held elsewhere, such as a cursor's), and no chunk is lost. A
// page list's structure: links, row totals, sizes and tracked pins.
#pragma once

#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "terminal/page.hpp"
#include "terminal/page_list.hpp"
#include "terminal/screen.hpp"

namespace vorlen::test {

// References a page's sets hold besides its cells.
struct OuterRefs {
  terminal::style::Id style = 0;
  terminal::hyperlink::Id link = 0;
};

namespace page_check_detail {

inline std::uint64_t used_bits(std::span<const std::uint64_t> words) {
  std::uint64_t n = 0;
  for (auto w : words) n += static_cast<std::uint64_t>(std::popcount(w));
  return n;
}

}  // namespace page_check_detail

// The first thing found out of balance, or empty.
inline std::string page_problems(terminal::page::Page& p, OuterRefs outer = {}) {
  using namespace terminal;
  using page_check_detail::used_bits;
  std::uint8_t* base = p.base();
  std::map<std::uint32_t, std::uint32_t> style_refs, link_refs;
  if (outer.style != 0) ++style_refs[outer.style];
  if (outer.link != 0) ++link_refs[outer.link];
  std::uint32_t grapheme_cells = 0, link_cells = 0;
  std::uint64_t grapheme_chunks = 0;
  for (std::uint16_t y = 0; y < p.size.rows; ++y) {
    const page::Row* row = p.get_row(y);
    for (std::uint16_t x = 0; x < p.size.cols; ++x) {
      const page::Cell* c = p.get_cell(x, y);
      const auto g = p.grapheme_map.get(base, p.offset_of(c));
      if (c->has_grapheme() != g.has_value()) return fmt::format("{},{}: grapheme bit and map disagree", x, y);
      if (g) {
        if (g->len < 1) return fmt::format("{},{}: empty grapheme entry", x, y);
        if (!row->has_grapheme()) return fmt::format("{},{}: grapheme in a row not flagged", x, y);
        ++grapheme_cells;
        grapheme_chunks += (g->len * 4 + 15) / 16;
      }
      const auto l = p.hyperlink_map.get(base, p.offset_of(c));
      if (c->hyperlink() != l.has_value()) return fmt::format("{},{}: link bit and map disagree", x, y);
      if (l) {
        if (!row->has_hyperlink()) return fmt::format("{},{}: link in a row not flagged", x, y);
        ++link_cells;
        ++link_refs[*l];
      }
      if (c->style_id() != 0) {
        if (!row->has_style()) return fmt::format("{},{}: style in a row not flagged", x, y);
        ++style_refs[c->style_id()];
      }
    }
  }
  if (p.grapheme_map.count(base) != grapheme_cells) return "grapheme map holds entries of no cell";
  if (p.hyperlink_map.count(base) != link_cells) return "link map holds entries of no cell";
  if (used_bits(p.grapheme_alloc.words(base)) != grapheme_chunks) return "grapheme chunks lost";

  // Every id of a set referenced exactly by its holders; `each` sees each id.
  const auto balanced = [&](auto& set, std::map<std::uint32_t, std::uint32_t>& refs, std::string_view what,
                            auto each) -> std::string {
    std::uint64_t living = 0;
    for (std::uint16_t id = 1; id < set.next_id; ++id) {
      const auto want = refs.contains(id) ? refs[id] : 0u;
      if (set.ref_count(base, id) != want)
        return fmt::format("{} {}: {} references, {} holders", what, id, set.ref_count(base, id), want);
      living += want > 0;
      each(id);
    }
    if (set.living != living) return fmt::format("living {}s miscounted", what);
    return {};
  };
  if (std::string e = balanced(p.styles, style_refs, "style", [](std::uint16_t) {}); !e.empty()) return e;
  std::uint64_t string_chunks = 0;
  const auto strings = [&](std::uint16_t id) {
    const auto& item = p.hyperlink_set.item(base, id);
    if (item.bucket == ref_counted_set::kNoBucket) return;
    string_chunks += (item.value.uri.len + 31) / 32;
    if (item.value.kind() == hyperlink::IdKind::explicit_) string_chunks += (item.value.id.len + 31) / 32;
  };
  if (std::string e = balanced(p.hyperlink_set, link_refs, "link", strings); !e.empty()) return e;
  if (used_bits(p.string_alloc.words(base)) != string_chunks) return "string chunks lost";
  return {};
}

// The list's structural invariants; empty when they hold.
inline std::string list_problems(const terminal::PageList& list) {
  std::string err;
  std::uint64_t total = 0;
  std::uint64_t bytes = 0;
  const terminal::page_list::Node* prev = nullptr;
  for (const auto* n = list.pages.first; n != nullptr; n = n->next) {
    if (n->prev != prev) err += "broken prev link; ";
    if (n->cols() != list.cols) err += "page width " + std::to_string(n->cols()) + "; ";
    if (n->rows() > n->data.capacity.rows) err += "rows beyond capacity; ";
    total += n->rows();
    bytes += terminal::PageList::MemoryPool::block_bytes(*n);
    prev = n;
  }
  if (list.pages.last != prev) err += "wrong last node; ";
  if (total != list.total_rows) err += "total_rows " + std::to_string(list.total_rows) + " != " +
                                       std::to_string(total) + "; ";
  if (total < list.rows) err += "fewer rows than the screen; ";
  if (list.spare_node != nullptr) err += "spare node held; ";
  if (bytes != list.page_size) err += "page_size off; ";
  for (const auto* p : list.tracked_pins.items()) {
    if (!list.pin_is_valid(*p)) err += "pin off the list; ";
  }
  if (!list.tracked_pins.contains(list.viewport_pin)) err += "viewport pin untracked; ";
  return err;
}

// A screen's page list, then each of its pages with the cursor's pen and link
// counted on the cursor's page; the first problem, or empty.
inline std::string screen_problems(terminal::Screen& s) {
  if (std::string p = list_problems(s.pages); !p.empty()) return p;
  for (auto* node = s.pages.pages.first; node != nullptr; node = node->next) {
    OuterRefs cursor;
    if (node == s.cursor.page_pin->node) cursor = {s.cursor.style_id, s.cursor.hyperlink_id};
    if (std::string p = page_problems(node->restore(), cursor); !p.empty()) return p;
  }
  return {};
}

}  // namespace vorlen::test
