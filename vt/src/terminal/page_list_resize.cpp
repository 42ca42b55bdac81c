// Page-list resize: columns and rows without reflow, and the column reflow
// that rebuilds the list at a new width in one pass.
#include <algorithm>
#include <cstring>

#include "lib/log.hpp"
#include "terminal/page_list.hpp"

namespace vorlen::terminal {

using page::Cell;
using page::CloneError;
using page::ContentKind;
using page::Row;
using page::Wide;
using page_list::Adjustment;
using page_list::Error;
using page_list::Node;
using page_list::Pin;

namespace {

bool empty_cell(const Cell& c) {
  return c.is_text_kind() && c.codepoint() == 0 && c.wide() == Wide::narrow;
}

// Releases the row's managed memory, zeroes its cells and leaves `dirty` as
// its only flag.
void blank_row(page::Page& p, Row* row) {
  p.clear_cells(row, 0, p.size.cols);
  const size::Offset cells = row->cells();
  row->raw = 0;
  row->set_cells(cells);
  row->set_dirty(true);
}

// A copy of fewer columns than the page's leaves these to the caller.
void copy_line_flags(Row* dst, const Row* src) {
  dst->set_wraps(src->wraps());
  dst->set_continues(src->continues());
}

// The capacity adjusted to `cols`; when it does not adjust, the same fields
// with `cols` columns and `fallback_rows` rows.
page::Capacity adjusted(const page::Capacity& cap, std::uint16_t cols,
                        std::uint16_t fallback_rows) {
  if (auto c = cap.adjust(cols)) return *c;
  page::Capacity c = cap;
  c.cols = cols;
  c.rows = std::max<std::uint16_t>(fallback_rows, 1);
  return c;
}

}  // namespace

namespace page_list {

// The write position of the column reflow in the chain of new pages.
class Reflow {
 public:
  Reflow(PageList& list, std::uint16_t cols) : list_(list), cols_(cols) {}

  // Rewrites every row of the chain starting at `src` into the list, whose
  // only node is `first` (one row). `keep` is the preserved cursor.
  std::expected<void, Error> run(Node* src, Node* first, const page::Capacity& cap,
                                 const Pin* keep) {
    node_ = first;
    cap_ = cap;
    keep_ = keep;
    while (src != nullptr) {
      Node* next = src->next;
      if (auto r = reflow_node(src); !r) {
        abandon(src);
        return r;
      }
      retire(src);
      src = next;
    }
    return {};
  }

  std::uint64_t total_rows() const { return total_rows_; }

 private:
  page::Page& page() { return node_->data; }
  Row* row() { return page().get_row(y_); }
  Cell* cell() { return page().get_cell(x_, y_); }

  void set_node(Node* n) {
    node_ = n;
    style_src_ = nullptr;
  }

  std::expected<void, Error> new_row() {
    if (y_ + 1u >= page().capacity.rows) {
      auto n = list_.create_page(cap_);
      if (!n) return std::unexpected(n.error());
      (*n)->data.set_rows(1);
      list_.insert_after(node_, *n);
      set_node(*n);
      y_ = 0;
    } else {
      page().set_rows(static_cast<std::uint16_t>(page().size.rows + 1));
      ++y_;
    }
    x_ = 0;
    pending_wrap_ = false;
    ++total_rows_;
    return {};
  }

  void advance() {
    if (x_ + 1u >= cols_) {
      pending_wrap_ = true;
    } else {
      ++x_;
    }
  }

  void pins_at(const Node* src, std::uint16_t sy, std::size_t sx) {
    for (Pin* p : list_.tracked_pins.items()) {
      if (p->node == src && p->y == sy && p->x == sx) *p = Pin{node_, y_, x_, p->garbage};
    }
  }

  std::expected<void, Error> reflow_node(Node* src) {
    page::Page& sp = src->restore();
    if (cap_src_ != src) {
      cap_src_ = src;
      cap_ = adjusted(sp.capacity, cols_, std::min<std::uint16_t>(sp.size.rows, 215));
    }
    style_src_ = nullptr;
    bool node_has_pins = false;
    for (const Pin* p : list_.tracked_pins.items()) node_has_pins |= p->node == src;

    for (std::uint16_t sy = 0; sy < sp.size.rows; ++sy) {
      if (auto r = reflow_row(src, sp, sy, node_has_pins); !r) return r;
    }
    return {};
  }

  std::expected<void, Error> reflow_row(Node* src, page::Page& sp, std::uint16_t sy,
                                        bool node_has_pins) {
    const Row* srow = sp.get_row(sy);
    const Cell* scells = sp.get_cells(srow);
    std::size_t len = sp.size.cols;
    if (!srow->wraps()) {
      while (len > 0 && empty_cell(scells[len - 1])) --len;
      if (len == 0 && srow->prompt() != page::SemanticPrompt::none) len = 1;
    }

    bool row_has_pins = false;
    if (node_has_pins) {
      for (Pin* p : list_.tracked_pins.items()) {
        if (p->node != src || p->y != sy) continue;
        row_has_pins = true;
        if (p == keep_) {
          len = std::max<std::size_t>(len, p->x + 1u);
          continue;
        }
        if (p->x >= len) {
          const std::size_t limit = new_rows_ == 0 && !pending_wrap_ ? cols_ - 1u - x_ : cols_ - 1u;
          p->x = static_cast<std::uint16_t>(std::min<std::size_t>(p->x, limit));
          len = std::max<std::size_t>(len, p->x + 1u);
        }
      }
    }

    // A blank row is deferred. A blank row that continues a line adds no
    // row of its own but still ends that line.
    if (len == 0) {
      if (!srow->continues() || new_rows_ == 0) ++new_rows_;
      return {};
    }

    for (; new_rows_ > 0; --new_rows_) {
      if (auto r = new_row(); !r) return r;
    }
    row()->set_prompt(srow->prompt());

    const bool fast = !row_has_pins && !srow->managed_memory() &&
                      !srow->kitty_virtual_placeholder() && cols_ >= 2;
    std::size_t c = 0;
    while (c < len) {
      if (pending_wrap_) {
        row()->set_wraps(true);
        if (auto r = new_row(); !r) return r;
        row()->set_prompt(srow->prompt());
        row()->set_continues(true);
      }
      if (row_has_pins) pins_at(src, sy, c);

      if (fast) {
        const std::size_t n = std::min<std::size_t>(len - c, cols_ - x_);
        std::size_t k = 0;
        while (k < n) {
          const Wide w = scells[c + k].wide();
          if (w == Wide::spacer_wrap) break;
          if (w == Wide::wide) {
            if (k + 1 >= n) break;
            k += 2;
            continue;
          }
          ++k;
        }
        if (k > 0) {
          std::memcpy(static_cast<void*>(cell()), scells + c, k * sizeof(Cell));
          if (x_ + k >= cols_) {
            x_ = static_cast<std::uint16_t>(cols_ - 1);
            pending_wrap_ = true;
          } else {
            x_ = static_cast<std::uint16_t>(x_ + k);
          }
          c += k;
          continue;
        }
      }

      const Cell& sc = scells[c];
      switch (sc.wide()) {
        case Wide::narrow:
          if (auto r = copy_cell(sp, sc); !r) return r;
          advance();
          ++c;
          break;
        case Wide::wide:
          if (cols_ == 1) {
            *cell() = Cell{};
            if (row_has_pins) pins_at(src, sy, c + 1);
            advance();
            c += 2;
          } else if (x_ + 1u == cols_) {
            Cell sw;
            sw.set_wide(Wide::spacer_wrap);
            *cell() = sw;
            advance();
          } else {
            if (auto r = copy_cell(sp, sc); !r) return r;
            advance();
            ++c;
          }
          break;
        case Wide::spacer_right:
          if (cols_ >= 2) {
            if (auto r = copy_cell(sp, sc); !r) return r;
            advance();
          }
          ++c;
          break;
        case Wide::spacer_wrap: ++c; break;
      }
    }
    if (!srow->wraps()) ++new_rows_;
    return {};
  }

  // Writes `sc` at the cursor with its extra codepoints, link and style,
  // growing the page as often as needed.
  std::expected<void, Error> copy_cell(page::Page& sp, const Cell& sc) {
    bool moved = false;
    for (int attempt = 0;; ++attempt) {
      page::Page& dp = page();
      Row* dr = row();
      Cell* dc = cell();
      auto r = write_cell(dp, dr, dc, sp, sc);
      if (r) return {};
      dp.clear_cells(dr, x_, x_ + 1u);
      auto grown = attempt >= 8 ? std::expected<Node*, Error>(std::unexpected(Error::OutOfSpace))
                                : list_.increase_capacity(node_, adjustment_for(r.error()));
      if (!grown) {
        if (grown.error() == Error::OutOfMemory) return std::unexpected(Error::OutOfMemory);
        if (y_ > 0 && !moved) {
          // The page is as large as it gets: the row starts a page of its own.
          if (auto m = move_row_to_new_page(); !m) return m;
          moved = true;
          continue;
        }
        lib::log::warn("page_list", "reflowRow OutOfSpace on first row, discarding cell managed memory");
        Cell plain = sc;
        plain.set_style_id(style::kDefaultId);
        plain.set_hyperlink(false);
        if (plain.has_grapheme()) plain.set_content_kind(ContentKind::codepoint);
        *cell() = plain;
        return {};
      }
      set_node(*grown);
    }
  }

  // Moves the row being written, the last of its page, to a new page.
  std::expected<void, Error> move_row_to_new_page() {
    Node* old = node_;
    page::Page& op = old->data;
    const std::uint16_t oy = y_;
    auto made = list_.create_page(cap_);
    if (!made) return std::unexpected(made.error());
    Node* n = *made;
    n->data.set_rows(1);
    list_.insert_after(old, n);
    auto c = list_.clone_row_grow_capacity(n, 0, op, op.get_row(oy));
    if (!c) {
      lib::log::err("page_list", "error cloning single row for moveLastRowToNewPage err={}",
                    c.error());
      Node* fresh = old->next;  // the new page, possibly replaced while growing
      list_.unlink(fresh);
      list_.pool.destroy_node_ext(fresh, &list_.page_size);
      return std::unexpected(c.error());
    }
    n = *c;
    for (Pin* p : list_.tracked_pins.items()) {
      if (p->node == old && p->y == oy) *p = Pin{n, 0, p->x, p->garbage};
    }
    blank_row(op, op.get_row(oy));
    --op.size.rows;
    if (op.size.rows == 0) {
      list_.unlink(old);
      list_.pool.destroy_node_ext(old, &list_.page_size);
    }
    set_node(n);
    y_ = 0;
    return {};
  }

  std::expected<void, CloneError> write_cell(page::Page& dp, Row* dr, Cell* dc, page::Page& sp,
                                             const Cell& sc) {
    Cell c = sc;
    c.set_style_id(style::kDefaultId);
    c.set_hyperlink(false);
    if (c.has_grapheme()) c.set_content_kind(ContentKind::codepoint);
    *dc = c;
    if (sc.is_kitty_placeholder()) dr->set_kitty_virtual_placeholder(true);

    if (sc.has_grapheme()) {
      if (auto cps = sp.lookup_grapheme(&sc)) {
        dr->set_has_grapheme(true);
        for (std::uint32_t cp : *cps) {
          if (!dp.append_grapheme(dr, dc, cp)) return std::unexpected(CloneError::GraphemeAllocOutOfMemory);
        }
      }
    }

    if (sc.hyperlink()) {
      const std::optional<hyperlink::Id> sid = sp.lookup_hyperlink(&sc);
      if (sid && *sid != 0) {
        if (dp.hyperlink_map.capacity == 0 || dp.hyperlink_map.full(dp.base()))
          return std::unexpected(CloneError::HyperlinkMapOutOfMemory);
        const hyperlink::PageEntry& entry = sp.hyperlink_set.get(sp.base(), *sid);
        hyperlink::Id id = 0;
        if (auto found = dp.hyperlink_set.lookup(dp.base(), dp.hyperlink_ctx(&sp), entry)) {
          dp.hyperlink_set.use(dp.base(), *found);
          id = *found;
        } else {
          auto dup = hyperlink::PageEntry::dupe(entry, sp, dp);
          if (!dup) return std::unexpected(CloneError::StringAllocOutOfMemory);
          auto added = dp.hyperlink_set.add_with_id(dp.base(), dp.hyperlink_ctx(), *dup, *sid);
          if (!added) {
            dup->free(dp);
            return std::unexpected(added.error() == ref_counted_set::Error::OutOfMemory
                                       ? CloneError::HyperlinkSetOutOfMemory
                                       : CloneError::HyperlinkSetNeedsRehash);
          }
          id = *added;
        }
        if (!dp.set_hyperlink(dr, dc, id)) {
          dp.hyperlink_set.release(dp.base(), id);
          return std::unexpected(CloneError::HyperlinkMapOutOfMemory);
        }
      }
    }

    if (const style::Id sid = sc.style_id(); sid != style::kDefaultId) {
      dr->set_has_style(true);
      if (style_src_ == &sp && style_src_id_ == sid) {
        dp.styles.use(dp.base(), style_dst_id_);
        dc->set_style_id(style_dst_id_);
      } else {
        auto added = dp.styles.add_with_id(dp.base(), dp.style_ctx(), sp.styles.get(sp.base(), sid), sid);
        if (!added) {
          return std::unexpected(added.error() == ref_counted_set::Error::OutOfMemory
                                     ? CloneError::StyleSetOutOfMemory
                                     : CloneError::StyleSetNeedsRehash);
        }
        dc->set_style_id(*added);
        style_src_ = &sp;
        style_src_id_ = sid;
        style_dst_id_ = *added;
      }
    }
    return {};
  }

  // A source node whose rows are all written: kept as the spare when its
  // block is pooled, else returned.
  void retire(Node* src) {
    for (Pin* p : list_.tracked_pins.items()) {
      if (p->node == src) *p = Pin{node_, y_, std::min<std::uint16_t>(p->x, cols_ - 1), p->garbage};
    }
    if (cap_src_ == src) cap_src_ = nullptr;
    style_src_ = nullptr;
    src->prev = src->next = nullptr;
    if (list_.spare_node == nullptr && !src->is_compressed && !src->unpooled) {
      list_.spare_node = src;
    } else {
      list_.pool.destroy_node_ext(src, &list_.page_size);
    }
  }

  // After a failure: the pins still on source rows go to the last written
  // row and the source nodes not yet written are released.
  void abandon(Node* src) {
    while (src != nullptr) {
      Node* next = src->next;
      for (Pin* p : list_.tracked_pins.items()) {
        if (p->node == src) *p = Pin{node_, y_, 0, p->garbage};
      }
      retire(src);
      src = next;
    }
  }

  PageList& list_;
  std::uint16_t cols_;
  Node* node_ = nullptr;
  const Pin* keep_ = nullptr;
  std::uint16_t x_ = 0;
  std::uint16_t y_ = 0;
  bool pending_wrap_ = false;
  std::uint64_t new_rows_ = 0;
  std::uint64_t total_rows_ = 1;
  const page::Page* style_src_ = nullptr;
  style::Id style_src_id_ = 0;
  style::Id style_dst_id_ = 0;
  const Node* cap_src_ = nullptr;
  page::Capacity cap_{};
};

}  // namespace page_list

// --- entry

void PageList::set_min_limits(std::uint16_t new_cols, std::uint16_t new_rows) {
  limits.min_max_size = min_max_size_for(new_cols, new_rows);
  limits.min_max_rows = rows_per_page(new_cols);
}

void PageList::viewport_back_to_active() {
  if (viewport == Viewport::pin && pin_is_active(*viewport_pin)) viewport = Viewport::active;
}

std::expected<void, Error> PageList::resize(const ResizeOptions& opts) {
  viewport_pin_row_offset.reset();
  if (!opts.reflow) {
    if (auto r = resize_without_reflow(opts); !r) return r;
    Limits::enforce(*this, Limits::Mode::rows);
    return {};
  }

  const Limits saved = limits;
  set_min_limits(opts.cols.value_or(cols), opts.rows.value_or(rows));
  std::expected<void, Error> r;
  if (!opts.cols || *opts.cols == cols) {
    r = resize_without_reflow(opts);
  } else if (*opts.cols > cols) {
    r = resize_cols(*opts.cols, opts);
    if (r) r = resize_without_reflow(opts);
  } else {
    ResizeOptions rows_only = opts;
    rows_only.cols = cols;
    r = resize_without_reflow(rows_only);
    if (r) r = resize_cols(*opts.cols, opts);
  }
  if (!r) {
    limits = saved;
    return r;
  }
  viewport_back_to_active();
  Limits::enforce(*this, Limits::Mode::rows);
  return {};
}

std::expected<void, Error> PageList::resize_without_reflow(const ResizeOptions& opts) {
  const Limits saved = limits;
  if (!opts.reflow) set_min_limits(opts.cols.value_or(cols), opts.rows.value_or(rows));
  if (opts.cols && *opts.cols != cols) {
    if (*opts.cols > cols) {
      if (auto r = resize_grow_cols(*opts.cols); !r) {
        limits = saved;
        return r;
      }
    } else {
      resize_shrink_cols(*opts.cols);
    }
  }
  if (opts.rows && *opts.rows != rows) {
    if (*opts.rows > rows) {
      if (auto r = resize_grow_rows(*opts.rows, opts); !r) {
        limits = saved;
        return r;
      }
    } else {
      resize_shrink_rows(*opts.rows);
    }
  }
  return {};
}

// --- columns without reflow

std::expected<void, Error> PageList::resize_grow_cols(std::uint16_t new_cols) {
  const std::uint16_t old_cols = cols;
  for (Node* n = pages.first; n != nullptr;) {
    Node* const next = n->next;
    page::Page& p = n->restore();
    const std::uint16_t used = p.size.rows;
    bool spacer_at_edge = false;
    for (std::uint16_t y = 0; y < used && !spacer_at_edge; ++y)
      spacer_at_edge = p.get_cell(old_cols - 1u, y)->wide() == Wide::spacer_wrap;
    if (p.capacity.cols >= new_cols && !spacer_at_edge) {
      p.size.cols = new_cols;
      n = next;
      continue;
    }
    const page::Capacity cap =
        adjusted(p.capacity, new_cols, std::min(p.capacity.rows, used));

    // Top rows first fill the previous page.
    Node* const prev = n->prev;
    std::uint16_t filled = 0;
    if (prev != nullptr && prev->rows() < prev->data.capacity.rows) {
      page::Page& pp = prev->restore();
      const std::uint16_t room = static_cast<std::uint16_t>(pp.capacity.rows - pp.size.rows);
      const std::uint16_t want = std::min(room, used);
      for (; filled < want; ++filled) {
        Row* dr = pp.get_row(pp.size.rows);
        pp.set_rows(static_cast<std::uint16_t>(pp.size.rows + 1));
        if (!pp.clone_partial_row_from(p, dr, p.get_row(filled), 0, new_cols)) {
          blank_row(pp, dr);
          --pp.size.rows;
          break;
        }
        copy_line_flags(dr, p.get_row(filled));
      }
    }

    // The remaining rows go into new pages linked before `n`.
    Node* first_fresh = nullptr;
    std::uint16_t y = filled;
    while (y < used || first_fresh == nullptr) {
      auto made = create_page(cap);
      if (!made) {
        // Undo this node's work, then bring the converted pages back to the
        // old width: their cells beyond it are blank.
        for (Node* f = first_fresh; f != nullptr && f != n;) {
          Node* fn = f->next;
          unlink(f);
          pool.destroy_node_ext(f, &page_size);
          f = fn;
        }
        if (filled > 0) {
          page::Page& pp = prev->data;
          for (std::uint16_t i = 0; i < filled; ++i) {
            --pp.size.rows;
            blank_row(pp, pp.get_row(pp.size.rows));
          }
        }
        for (Node* m = pages.first; m != nullptr; m = m->next)
          if (m->data.size.cols > old_cols) m->data.size.cols = old_cols;
        return std::unexpected(Error::OutOfMemory);
      }
      Node* f = *made;
      page::Page& fp = f->data;
      const std::uint16_t take = std::min<std::uint16_t>(fp.capacity.rows, used - y);
      std::uint16_t done = 0;
      for (; done < take; ++done) {
        Row* dr = fp.get_row(done);
        fp.set_rows(static_cast<std::uint16_t>(fp.size.rows + 1));
        auto r = fp.clone_partial_row_from(p, dr, p.get_row(y + done), 0, new_cols);
        if (!r) {
          lib::log::warn("page_list",
                         "unexpected cloneRowFrom failure during resizeWithoutReflowGrowCols: {}",
                         r.error());
          blank_row(fp, dr);
          --fp.size.rows;
          if (done == 0) {
            // A fresh page cannot hold it either: keep what fits.
            fp.clone_partial_row_degraded(p, dr, p.get_row(y), 0, new_cols);
            copy_line_flags(dr, p.get_row(y));
            fp.set_rows(static_cast<std::uint16_t>(fp.size.rows + 1));
            done = 1;
          }
          break;
        }
        copy_line_flags(dr, p.get_row(y + done));
      }
      insert_before(n, f);
      if (first_fresh == nullptr) first_fresh = f;
      y = static_cast<std::uint16_t>(y + done);
    }

    for (Pin* pin : tracked_pins.items()) {
      if (pin->node != n) continue;
      if (pin->y < filled) {
        pin->node = prev;
        pin->y = static_cast<std::uint16_t>(prev->rows() - filled + pin->y);
        continue;
      }
      std::uint16_t py = static_cast<std::uint16_t>(pin->y - filled);
      Node* f = first_fresh;
      while (f->next != n && py >= f->rows()) {
        py = static_cast<std::uint16_t>(py - f->rows());
        f = f->next;
      }
      pin->node = f;
      pin->y = std::min<std::uint16_t>(py, f->rows() == 0 ? 0 : f->rows() - 1);
    }
    unlink(n);
    pool.destroy_node_ext(n, &page_size);
    n = next;
  }
  cols = new_cols;
  return {};
}

void PageList::resize_shrink_cols(std::uint16_t new_cols) {
  for (Node* n = pages.first; n != nullptr; n = n->next) {
    page::Page& p = n->restore();
    for (std::uint16_t y = 0; y < p.size.rows; ++y) {
      Row* row = p.get_row(y);
      const std::size_t x0 =
          p.get_cell(new_cols - 1u, y)->wide() == Wide::wide ? new_cols - 1u : new_cols;
      p.clear_cells(row, x0, p.size.cols);
    }
    p.size.cols = new_cols;
  }
  for (Pin* pin : tracked_pins.items())
    if (pin->x >= new_cols) pin->x = static_cast<std::uint16_t>(new_cols - 1);
  cols = new_cols;
}

// --- rows without reflow

std::expected<void, Error> PageList::resize_grow_rows(std::uint16_t new_rows,
                                                      const ResizeOptions& opts) {
  const std::uint16_t old_rows = rows;
  rows = new_rows;
  std::uint64_t missing = new_rows - old_rows;
  const bool keep_bottom =
      opts.resize_keeps_rows && (!opts.cursor || opts.cursor->y + 1u >= old_rows);
  if (keep_bottom) {
    std::uint64_t have = 0;
    for (const Node* n = pages.first; n != nullptr && have < new_rows; n = n->next) have += n->rows();
    missing = have < new_rows ? new_rows - have : 0;
  }
  for (std::uint64_t i = 0; i < missing; ++i) {
    if (auto r = grow(); !r) {
      // The rows grown so far stay; the active area keeps the old height.
      rows = old_rows;
      return std::unexpected(r.error());
    }
  }
  if (keep_bottom) viewport_back_to_active();
  return {};
}

void PageList::resize_shrink_rows(std::uint16_t new_rows) {
  const std::uint64_t most = rows - new_rows;
  std::uint64_t trimmed = 0;
  Node* renumbered = nullptr;
  auto pinned = [&](const Node* n, std::uint16_t y) {
    for (const Pin* p : tracked_pins.items()) {
      if (p == viewport_pin && viewport != Viewport::pin) continue;
      if (p->node == n && p->y == y) return true;
    }
    return false;
  };
  while (trimmed < most && pages.last != nullptr) {
    Node* n = pages.last;
    page::Page& p = n->restore();
    if (p.size.rows == 0) break;
    const std::uint16_t y = static_cast<std::uint16_t>(p.size.rows - 1);
    Row* row = p.get_row(y);
    const Cell* cells = p.get_cells(row);
    bool text = false;
    for (std::size_t x = 0; x < p.size.cols && !text; ++x) text = cells[x].has_text();
    if (text || pinned(n, y)) break;

    if (p.size.rows >= 2 && renumbered != n) {
      n->serial = page_serial++;
      renumbered = n;
    }
    blank_row(p, row);
    --p.size.rows;
    ++trimmed;
    // The viewport pin stops the trim only while the viewport uses it;
    // otherwise it moves up off the row that goes.
    if (viewport_pin->node == n && viewport_pin->y == y && y > 0) --viewport_pin->y;
    if (p.size.rows == 0) {
      Node* heir = n->prev != nullptr ? n->prev : n->next;
      if (heir == nullptr) {
        p.set_rows(1);  // the list keeps one row
        --trimmed;
        break;
      }
      for (Pin* pin : tracked_pins.items())
        if (pin->node == n) *pin = Pin{heir, 0, 0, pin->garbage};
      unlink(n);
      pool.destroy_node_ext(n, &page_size);
    }
  }
  total_rows -= trimmed;
  rows = new_rows;
}

// --- column reflow

std::expected<void, Error> PageList::resize_cols(std::uint16_t new_cols,
                                                 const ResizeOptions& opts) {
  Pin* old_top = nullptr;
  Pin* own_cursor = nullptr;
  auto untrack_ours = [&] {
    untrack_pin(old_top);
    untrack_pin(own_cursor);
  };
  if (!opts.resize_keeps_rows) {
    auto t = track_pin(active_top());
    if (!t) return std::unexpected(t.error());
    old_top = *t;
  }

  // The rows with `continues` from the cursor's row up to the active top.
  auto wrapped_above = [&](const Pin& at) -> std::uint64_t {
    if (!pin_is_active(at)) return 0;
    const Pin top = active_top();
    std::uint64_t n = 0;
    Pin p = at;
    while (true) {
      if (p.row()->continues()) ++n;
      if (p.same_row(top)) break;
      auto up = p.up(1);
      if (!up) break;
      p = *up;
    }
    return n;
  };

  const Pin* keep = nullptr;
  std::uint64_t wrapped_before = 0;
  std::uint64_t rows_below = 0;
  if (opts.cursor) {
    std::optional<Pin> at;
    if (opts.cursor->pin != nullptr) {
      at = *opts.cursor->pin;
    } else {
      at = pin(point::Point{point::Tag::active, opts.cursor->x, opts.cursor->y});
    }
    if (at) {
      wrapped_before = wrapped_above(*at);
      if (opts.cursor->pin != nullptr) {
        keep = opts.cursor->pin;
      } else {
        auto t = track_pin(*at);
        if (!t) {
          untrack_ours();
          return std::unexpected(t.error());
        }
        own_cursor = *t;
        keep = own_cursor;
      }
      rows_below = rows > opts.cursor->y + 1u ? rows - (opts.cursor->y + 1u) : 0;
    }
  }

  page::Page& first_page = pages.first->restore();
  const page::Capacity cap =
      adjusted(first_page.capacity, new_cols, std::min(first_page.capacity.rows, first_page.size.rows));
  auto made = create_page(cap);
  if (!made) {
    untrack_ours();
    return std::unexpected(made.error());
  }
  Node* first = *made;
  first->data.set_rows(1);

  cols = new_cols;
  Node* src = pages.first;
  pages.first = pages.last = first;

  page_list::Reflow reflow(*this, new_cols);
  auto r = reflow.run(src, first, cap, keep);
  total_rows = reflow.total_rows();

  std::uint64_t have = 0;
  for (const Node* n = pages.first; n != nullptr && have < rows; n = n->next) have += n->rows();
  for (; have < rows; ++have) {
    if (auto g = grow(); !g) {
      if (r) r = std::unexpected(g.error());
      break;
    }
  }
  viewport_back_to_active();

  if (r && old_top != nullptr) {
    if (pin_is_active(*old_top)) {
      const std::uint64_t d = point_from_pin(point::Tag::active, *old_top).value_or(point::Point{}).y;
      for (std::uint64_t i = 0; i < d && r; ++i) {
        if (auto g = grow(); !g) r = std::unexpected(g.error());
      }
    }
  } else if (r && keep != nullptr && pin_is_active(*keep)) {
    const std::uint64_t a = point_from_pin(point::Tag::active, *keep).value_or(point::Point{}).y;
    const std::uint64_t wrapped_after = wrapped_above(*keep);
    const std::uint64_t added = wrapped_after > wrapped_before ? wrapped_after - wrapped_before : 0;
    const std::uint64_t wanted = rows_below > added ? rows_below - added : 0;
    const std::uint64_t now = rows > a + 1 ? rows - (a + 1) : 0;
    for (std::uint64_t i = now; i < wanted && r; ++i) {
      if (auto g = grow(); !g) r = std::unexpected(g.error());
    }
  }

  if (spare_node != nullptr) {
    pool.destroy_node_ext(spare_node, &page_size);
    spare_node = nullptr;
  }
  untrack_ours();
  return r;
}

}  // namespace vorlen::terminal
