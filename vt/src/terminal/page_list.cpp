#include "terminal/page_list.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lib/log.hpp"
#include "lib/panic.hpp"
#include "os/mach.hpp"

namespace vorlen::terminal {

using page_list::Error;
using page_list::Node;
using page_list::Pin;

namespace page_list {

// --- PinSet

std::expected<void, Error> PinSet::init(lib::allocator::Allocator alloc, std::uint32_t capacity) {
  alloc_ = alloc;
  capacity = std::max<std::uint32_t>(capacity, 1);
  const std::uint32_t index_cap = std::bit_ceil(capacity * 2);
  auto items = alloc_.alloc<Pin*>(capacity);
  if (!items) return std::unexpected(Error::OutOfMemory);
  auto index = alloc_.alloc<std::uint32_t>(index_cap);
  if (!index) {
    alloc_.free(*items);
    return std::unexpected(Error::OutOfMemory);
  }
  items_ = items->data();
  cap_ = capacity;
  index_ = index->data();
  index_cap_ = index_cap;
  len_ = 0;
  std::fill_n(index_, index_cap_, 0u);
  return {};
}

void PinSet::deinit() {
  if (items_ != nullptr) alloc_.free(std::span<Pin*>(items_, cap_));
  if (index_ != nullptr) alloc_.free(std::span<std::uint32_t>(index_, index_cap_));
  items_ = nullptr;
  index_ = nullptr;
  len_ = cap_ = index_cap_ = 0;
}

std::uint32_t PinSet::home(const Pin* pin) const {
  const auto a = reinterpret_cast<std::uintptr_t>(pin);
  const std::uint64_t h = static_cast<std::uint64_t>(a >> 3) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(h >> 32) & (index_cap_ - 1);
}

std::pair<std::uint32_t, bool> PinSet::find_slot(const Pin* pin) const {
  if (index_cap_ == 0) return {0, false};
  std::uint32_t s = home(pin);
  while (true) {
    const std::uint32_t v = index_[s];
    if (v == 0) return {s, false};
    if (items_[v - 1] == pin) return {s, true};
    s = (s + 1) & (index_cap_ - 1);
  }
}

std::expected<void, Error> PinSet::grow() {
  const std::uint64_t want = std::uint64_t{cap_} * 2;
  if (want > (std::uint64_t{1} << 30)) return std::unexpected(Error::OutOfMemory);
  const auto new_cap = static_cast<std::uint32_t>(want);
  const std::uint32_t new_index_cap = std::bit_ceil(new_cap * 2);
  auto items = alloc_.alloc<Pin*>(new_cap);
  if (!items) return std::unexpected(Error::OutOfMemory);
  auto index = alloc_.alloc<std::uint32_t>(new_index_cap);
  if (!index) {
    alloc_.free(*items);
    return std::unexpected(Error::OutOfMemory);
  }
  std::copy_n(items_, len_, items->data());
  alloc_.free(std::span<Pin*>(items_, cap_));
  alloc_.free(std::span<std::uint32_t>(index_, index_cap_));
  items_ = items->data();
  cap_ = new_cap;
  index_ = index->data();
  index_cap_ = new_index_cap;
  rebuild_index();
  return {};
}

void PinSet::rebuild_index() {
  std::fill_n(index_, index_cap_, 0u);
  for (std::uint32_t i = 0; i < len_; ++i) {
    auto [s, found] = find_slot(items_[i]);
    (void)found;
    index_[s] = i + 1;
  }
}

std::expected<void, Error> PinSet::insert(Pin* pin) {
  if (contains(pin)) return {};
  if (len_ == cap_) {
    if (auto r = grow(); !r) return r;
  }
  auto [s, found] = find_slot(pin);
  (void)found;
  items_[len_] = pin;
  index_[s] = ++len_;
  return {};
}

bool PinSet::remove(Pin* pin) {
  auto [s, found] = find_slot(pin);
  if (!found) return false;
  const std::uint32_t pos = index_[s] - 1;
  // Backward-shift deletion keeps every probe run unbroken.
  const std::uint32_t mask = index_cap_ - 1;
  std::uint32_t hole = s;
  for (std::uint32_t j = (s + 1) & mask; index_[j] != 0; j = (j + 1) & mask) {
    const std::uint32_t h = home(items_[index_[j] - 1]);
    // Move j into the hole when its home is not in (hole, j].
    const bool between = hole <= j ? (h > hole && h <= j) : (h > hole || h <= j);
    if (!between) {
      index_[hole] = index_[j];
      hole = j;
    }
  }
  index_[hole] = 0;
  // The last entry takes the freed position.
  const std::uint32_t last = len_ - 1;
  if (pos != last) {
    Pin* moved = items_[last];
    items_[pos] = moved;
    auto [ms, mfound] = find_slot(moved);
    (void)mfound;
    index_[ms] = pos + 1;
  }
  --len_;
  return true;
}

}  // namespace page_list

// --- sizes

page::Capacity PageList::std_capacity(std::uint16_t cols) {
  if (auto c = page::kStdCapacity.adjust(cols)) return *c;
  page::Capacity c = page::kStdCapacity;
  c.cols = cols;
  c.rows = 215;
  return c;
}

std::uint16_t PageList::rows_per_page(std::uint16_t cols) {
  if (auto c = page::kStdCapacity.adjust(cols)) return c->rows;
  return 215;
}

std::uint64_t PageList::min_max_size_for(std::uint16_t cols, std::uint16_t rows) {
  const std::uint64_t p = rows_per_page(cols);
  if (p >= rows) return 2 * page::kStdSize;
  return ((std::uint64_t{rows} - 1) / p + 2) * page::kStdSize;
}

namespace {

bool fits_std(const page::Capacity& cap) { return page::Page::layout(cap).total_size <= page::kStdSize; }

std::uint64_t used_grapheme_bytes(const page::Page& p) {
  std::uint64_t chunks = 0;
  for (std::uint64_t w : p.grapheme_alloc.words(p.base())) chunks += std::popcount(w);
  return chunks * 16;
}

// The largest grapheme capacity a new page takes over from the page before it.
constexpr std::uint32_t kMaxInheritedGraphemeBytes = 1u << 20;

// Distinct styles a standard page holds before its style table must grow.
std::uint64_t std_style_room(const page::Capacity& cap) {
  const auto l = ref_counted_set::Layout::init(cap.styles, style::SetContext::kItemSize, 4);
  return l.cap * 9 / 10;
}

// The capacity of a page `grow` adds. A full last page that needed more
// grapheme or style room than a standard page has passes that capacity on:
// output heavy in graphemes or in colours then does not grow (copy) every
// page part way through. Only without a byte limit, whose pruning counts on
// new pages being standard blocks.
page::Capacity capacity_for_new_page(const PageList& list) {
  page::Capacity cap = PageList::std_capacity(list.cols);
  const Node* last = list.pages.last;
  if (last == nullptr || last->is_compressed || list.limits.max_size() != PageList::kUnlimited)
    return cap;
  const page::Capacity& prev = last->data.capacity;
  if (prev.cols != cap.cols || prev.rows != cap.rows) return cap;
  page::Capacity grown = cap;
  if (prev.grapheme_bytes > cap.grapheme_bytes && prev.grapheme_bytes <= kMaxInheritedGraphemeBytes &&
      used_grapheme_bytes(last->data) > cap.grapheme_bytes)
    grown.grapheme_bytes = prev.grapheme_bytes;
  if (prev.styles > cap.styles && last->data.styles.living > std_style_room(cap)) grown.styles = prev.styles;
  if (grown == cap || page::Page::layout(grown).total_size >= (std::uint64_t{1} << 32)) return cap;
  return grown;
}

}  // namespace

// --- creation and release

std::expected<PageList::PageChain, Error> PageList::init_pages(MemoryPool& pool,
                                                                std::uint64_t& serial,
                                                                std::uint16_t cols,
                                                                std::uint16_t rows) {
  const page::Capacity cap = std_capacity(cols);
  const std::size_t len = page::Page::layout(cap).total_size;
  PageChain chain;
  std::uint32_t remaining = rows;
  while (remaining > 0) {
    auto node = pool.create_node();
    if (!node) {
      pool.release_pages(chain.first);
      return std::unexpected(Error::OutOfMemory);
    }
    bool unpooled = false;
    auto block = pool.create_block(len, unpooled);
    if (!block) {
      pool.destroy_node_record(*node);
      pool.release_pages(chain.first);
      return std::unexpected(Error::OutOfMemory);
    }
    Node* n = *node;
    n->data = page::Page::init(*block, cap);
    n->is_compressed = false;
    n->serial = serial++;
    n->unpooled = unpooled;
    const std::uint32_t used = std::min<std::uint32_t>(remaining, cap.rows);
    n->data.size.rows = static_cast<std::uint16_t>(used);
    remaining -= used;
    n->prev = chain.last;
    n->next = nullptr;
    if (chain.last != nullptr) {
      chain.last->next = n;
    } else {
      chain.first = n;
    }
    chain.last = n;
    chain.bytes += block->size();
  }
  return chain;
}

std::expected<PageList, Error> PageList::init(Allocator alloc, std::uint16_t cols,
                                              std::uint16_t rows,
                                              std::optional<std::uint64_t> max_size,
                                              std::optional<std::uint64_t> max_rows,
                                              std::optional<Allocator> page_alloc) {
  const Allocator pages_from = page_alloc ? *page_alloc : os::mach::tagged_page_allocator();
  auto pool = MemoryPool::init(alloc, pages_from);
  if (!pool) return std::unexpected(Error::OutOfMemory);

  PageList list;
  list.pool = *pool;
  list.live_ = true;
  list.alloc_ = alloc;
  list.cols = cols;
  list.rows = rows;
  auto chain = init_pages(list.pool, list.page_serial, cols, rows);
  if (!chain) return std::unexpected(chain.error());  // `list` releases the pool
  list.pages.first = chain->first;
  list.pages.last = chain->last;
  list.page_size = chain->bytes;
  list.total_rows = rows;

  list.limits.min_max_size = min_max_size_for(cols, rows);
  list.limits.min_max_rows = rows_per_page(cols);
  list.limits.explicit_max_size = max_size.value_or(kUnlimited);
  list.limits.explicit_max_rows = max_rows.value_or(kUnlimited);

  if (!list.tracked_pins.init(alloc, 2)) return std::unexpected(Error::OutOfMemory);
  auto vp = list.pool.create_pin();
  if (!vp) return std::unexpected(Error::OutOfMemory);
  **vp = Pin{list.pages.first, 0, 0, false};
  list.viewport_pin = *vp;
  (void)list.tracked_pins.insert(*vp);  // room for 2 was reserved
  list.viewport = Viewport::active;
  return list;
}

void PageList::deinit() {
  if (!live_) return;
  pool.release_pages(pages.first);
  if (spare_node != nullptr) {
    spare_node->next = nullptr;
    pool.release_pages(spare_node);
  }
  pages.first = pages.last = nullptr;
  spare_node = nullptr;
  tracked_pins.deinit();
  viewport_pin = nullptr;
  pool.deinit();
  live_ = false;
}

void PageList::steal(PageList& o) noexcept {
  pool = o.pool;
  pages = o.pages;
  page_serial = o.page_serial;
  page_size = o.page_size;
  spare_node = o.spare_node;
  limits = o.limits;
  total_rows = o.total_rows;
  tracked_pins = o.tracked_pins;
  viewport_pin = o.viewport_pin;
  viewport_pin_row_offset = o.viewport_pin_row_offset;
  cols = o.cols;
  rows = o.rows;
  viewport = o.viewport;
  live_ = o.live_;
  alloc_ = o.alloc_;
  o.pool = MemoryPool{};
  o.pages = {};
  o.spare_node = nullptr;
  o.tracked_pins = page_list::PinSet{};
  o.viewport_pin = nullptr;
  o.live_ = false;
}

std::size_t PageList::node_count() const {
  std::size_t n = 0;
  for (const Node* it = pages.first; it != nullptr; it = it->next) ++n;
  return n;
}

// --- linking

void PageList::insert_after(Node* after, Node* node) {
  node->prev = after;
  if (after == nullptr) {
    node->next = pages.first;
    if (pages.first != nullptr) pages.first->prev = node;
    pages.first = node;
    if (pages.last == nullptr) pages.last = node;
    return;
  }
  node->next = after->next;
  if (after->next != nullptr) {
    after->next->prev = node;
  } else {
    pages.last = node;
  }
  after->next = node;
}

void PageList::insert_before(Node* before, Node* node) {
  if (before == nullptr) {
    insert_after(pages.last, node);
  } else {
    insert_after(before->prev, node);
  }
}

void PageList::unlink(Node* node) {
  if (node->prev != nullptr) {
    node->prev->next = node->next;
  } else {
    pages.first = node->next;
  }
  if (node->next != nullptr) {
    node->next->prev = node->prev;
  } else {
    pages.last = node->prev;
  }
  node->prev = node->next = nullptr;
}

std::expected<Node*, Error> PageList::create_page(const page::Capacity& cap) {
  const std::size_t len = page::Page::layout(cap).total_size;
  Node* n = nullptr;
  if (spare_node != nullptr && !spare_node->unpooled && !spare_node->is_compressed &&
      len <= page::kStdSize) {
    n = spare_node;
    spare_node = nullptr;
    n->data = page::Page::init_reused(MemoryPool::node_block(*n), cap);
  } else {
    auto node = pool.create_node();
    if (!node) return std::unexpected(Error::OutOfMemory);
    bool unpooled = false;
    bool zeroed = false;
    auto block = pool.create_block_unzeroed(len, unpooled, zeroed);
    if (!block) {
      pool.destroy_node_record(*node);
      return std::unexpected(Error::OutOfMemory);
    }
    n = *node;
    n->data = zeroed ? page::Page::init(*block, cap) : page::Page::init_reused(*block, cap);
    n->unpooled = unpooled;
    page_size += block->size();
  }
  n->prev = n->next = nullptr;
  n->is_compressed = false;
  n->compressed_bytes = {};
  n->serial = page_serial++;
  n->data.size.rows = 0;
  return n;
}

void PageList::take_pins(Node* from, Node* to, bool garbage) {
  for (Pin* p : tracked_pins.items()) {
    if (p->node != from) continue;
    *p = Pin{to, 0, 0, garbage || p->garbage};
  }
}

// --- growth

std::expected<Node*, Error> PageList::grow() {
  Node* last = pages.last;
  if (last != nullptr && last->rows() < last->data.capacity.rows) {
    page::Page& p = last->restore();
    p.set_rows(static_cast<std::uint16_t>(p.size.rows + 1));
    ++total_rows;
    Limits::enforce(*this, Limits::Mode::rows);
    return nullptr;
  }

  const page::Capacity cap = capacity_for_new_page(*this);
  const bool cap_fits_std = fits_std(cap);

  if (pages.first != nullptr && pages.first != pages.last &&
      page_size + page::kStdSize > limits.max_size()) {
    Node* first = pages.first;
    const std::uint64_t first_rows = first->rows();
    if (total_rows - first_rows + 1 >= rows) {
      unlink(first);
      total_rows -= first_rows;
      if (viewport == Viewport::pin && viewport_pin_row_offset) {
        if (*viewport_pin_row_offset < first_rows) {
          viewport = Viewport::top;
          viewport_pin_row_offset.reset();
        } else {
          *viewport_pin_row_offset -= first_rows;
        }
      }
      take_pins(first, pages.first, true);
      viewport_pin->garbage = false;

      if (first->unpooled || !cap_fits_std) {
        pool.destroy_node_ext(first, &page_size);
      } else {
        MemoryPool::restore_discarding(*first);
        first->data = page::Page::init_reused(MemoryPool::node_block(*first), cap);
        first->serial = page_serial++;
        first->data.set_rows(1);
        append(first);
        ++total_rows;
        Limits::enforce(*this, Limits::Mode::rows);
        return first;
      }
    }
  }

  auto node = create_page(cap);
  if (!node) return std::unexpected(Error::OutOfMemory);
  (*node)->data.set_rows(1);
  append(*node);
  ++total_rows;
  Limits::enforce(*this, Limits::Mode::rows);
  return *node;
}

// --- limits

void PageList::Limits::enforce(PageList& list, Mode mode) {
  auto over = [&] {
    if (mode == Mode::rows) {
      if (list.total_rows <= list.rows) return false;
      return list.total_rows - list.rows > list.limits.max_rows();
    }
    return list.page_size > list.limits.max_size();
  };
  std::uint64_t pruned = 0;
  while (over() && list.total_rows > list.rows) {
    Node* first = list.pages.first;
    if (first == nullptr || first == list.active_top().node) break;
    list.take_pins(first, first->next, true);
    list.unlink(first);
    const std::uint64_t n = first->rows();
    list.pool.destroy_node_ext(first, &list.page_size);
    list.total_rows -= n;
    pruned += n;
  }
  if (pruned > 0) list.correct_viewport(pruned);
}

void PageList::set_max_size(std::optional<std::uint64_t> bytes) {
  limits.explicit_max_size = bytes.value_or(kUnlimited);
  Limits::enforce(*this, Limits::Mode::bytes);
}

void PageList::set_max_rows(std::optional<std::uint64_t> n) {
  limits.explicit_max_rows = n.value_or(kUnlimited);
  Limits::enforce(*this, Limits::Mode::rows);
}

void PageList::correct_viewport(std::uint64_t n) {
  viewport_pin->garbage = false;
  switch (viewport) {
    case Viewport::active: break;
    case Viewport::top:
      if (total_rows <= rows) viewport = Viewport::active;
      break;
    case Viewport::pin:
      if (pin_is_active(*viewport_pin)) {
        viewport = Viewport::active;
      } else if (viewport_pin_row_offset) {
        if (*viewport_pin_row_offset < n) {
          viewport = Viewport::top;
          viewport_pin_row_offset.reset();
        } else {
          *viewport_pin_row_offset -= n;
        }
      }
      break;
  }
}

// --- capacity

namespace {

struct FieldGrowth {
  std::uint64_t floor;
  std::uint64_t max;
};

FieldGrowth growth_of(page_list::Adjustment a) {
  switch (a) {
    case page_list::Adjustment::styles: return {16, 0xFFFF};
    case page_list::Adjustment::grapheme_bytes: return {1024, 0xFFFFFFFF};
    case page_list::Adjustment::hyperlink_bytes: return {192, 0xFFFF};
    case page_list::Adjustment::string_bytes: return {2048, 0xFFFFFFFF};
  }
  return {0, 0};
}

std::uint64_t get_field(const page::Capacity& c, page_list::Adjustment a) {
  switch (a) {
    case page_list::Adjustment::styles: return c.styles;
    case page_list::Adjustment::grapheme_bytes: return c.grapheme_bytes;
    case page_list::Adjustment::hyperlink_bytes: return c.hyperlink_bytes;
    case page_list::Adjustment::string_bytes: return c.string_bytes;
  }
  return 0;
}

void set_field(page::Capacity& c, page_list::Adjustment a, std::uint64_t v) {
  switch (a) {
    case page_list::Adjustment::styles: c.styles = static_cast<std::uint16_t>(v); break;
    case page_list::Adjustment::grapheme_bytes: c.grapheme_bytes = static_cast<std::uint32_t>(v); break;
    case page_list::Adjustment::hyperlink_bytes: c.hyperlink_bytes = static_cast<std::uint16_t>(v); break;
    case page_list::Adjustment::string_bytes: c.string_bytes = static_cast<std::uint32_t>(v); break;
  }
}

// Page offsets are 32-bit: a layout must stay below 4 GiB.
bool layout_fits(const page::Capacity& c) {
  return page::Page::layout(c).total_size < (std::uint64_t{1} << 32);
}

}  // namespace

std::expected<Node*, Error> PageList::increase_capacity(Node* node, std::optional<Adjustment> adj) {
  page::Page& old = node->restore();
  page::Capacity cap = old.capacity;
  if (adj) {
    const FieldGrowth g = growth_of(*adj);
    const std::uint64_t v = get_field(cap, *adj);
    std::uint64_t nv;
    if (v == 0) {
      nv = g.floor;
    } else if (v >= g.max) {
      return std::unexpected(Error::OutOfSpace);
    } else if ((v & ((g.max + 1) >> 1)) != 0) {
      nv = g.max;
    } else {
      nv = v * 2;
    }
    set_field(cap, *adj, nv);
    if (!layout_fits(cap)) return std::unexpected(Error::OutOfSpace);

    // Project from how full the page already is.
    std::optional<std::uint64_t> measure;
    if (*adj == Adjustment::styles) measure = old.styles.living;
    if (*adj == Adjustment::grapheme_bytes) measure = used_grapheme_bytes(old);
    if (measure && *measure > 0 && old.size.rows > 0) {
      std::uint64_t est = *measure * old.capacity.rows / old.size.rows;
      est += est / 4;
      est = std::min({est, 32 * v, g.max});
      if (nv < est) {
        page::Capacity projected = cap;
        set_field(projected, *adj, est);
        if (layout_fits(projected)) cap = projected;
      }
    }
  } else if (!layout_fits(cap)) {
    return std::unexpected(Error::OutOfSpace);
  }

  auto fresh = create_page(cap);
  if (!fresh) return std::unexpected(fresh.error());
  Node* n = *fresh;
  page::Page& dst = n->data;
  dst.size.cols = old.size.cols;
  dst.set_rows(old.size.rows);
  for (std::uint16_t y = 0; y < old.size.rows; ++y) {
    auto r = dst.clone_partial_row_from(old, dst.get_row(y), old.get_row(y), 0, old.size.cols);
    if (!r) {
      lib::log::err("page_list", "increaseCapacity clone failed err={}", r.error());
      lib_vt::tiny_panic_impl("unexpected clone failure");
    }
  }
  dst.dirty = old.dirty;

  for (Pin* p : tracked_pins.items())
    if (p->node == node) p->node = n;
  insert_after(node, n);
  unlink(node);
  pool.destroy_node_ext(node, &page_size);
  return n;
}

std::expected<Node*, Error> PageList::clone_partial_row_grow_capacity(
    Node* node, std::uint16_t y, page::Page& src, const page::Row* src_row, std::size_t x_start,
    std::size_t x_end) {
  using page::CloneError;
  int rebuilds = 0;
  while (true) {
    page::Page& dst = node->restore();
    auto r = dst.clone_partial_row_from(src, dst.get_row(y), src_row, x_start, x_end);
    if (r) return node;
    const std::optional<Adjustment> adj = page_list::adjustment_for(r.error());
    if (!adj) ++rebuilds;
    // A rebuild at the same capacity that still needs one will not get better.
    auto grown = rebuilds > 2 ? std::expected<Node*, Error>(std::unexpected(Error::OutOfSpace))
                              : increase_capacity(node, adj);
    if (!grown) {
      if (grown.error() == Error::OutOfMemory) return std::unexpected(Error::OutOfMemory);
      // The capacity is at its largest: keep what fits.
      page::Page& full = node->restore();
      full.clone_partial_row_degraded(src, full.get_row(y), src_row, x_start, x_end);
      return node;
    }
    node = *grown;
  }
}

// --- history

void PageList::erase_history() {
  const Pin top = active_top();
  std::optional<Pin> last_history = top.up(1);
  if (!last_history) return;

  std::uint64_t erased = 0;
  PageIterator it = PageIterator::until(Pin{pages.first, 0, 0, false}, Direction::down,
                                        *last_history);
  while (auto chunk = it.next()) {
    Node* n = chunk->node;
    const std::uint16_t e = chunk->end;
    if (e < n->rows()) {
      // The page also holds active rows: move them to the top.
      page::Page& p = n->restore();
      n->serial = page_serial++;
      for (std::uint16_t y = 0; y < e; ++y) {
        page::Row* r = p.get_row(y);
        p.clear_cells(r, 0, p.size.cols);
        const size::Offset cells_at = r->cells();
        r->raw = 0;
        r->set_cells(cells_at);
      }
      page::Row* rows_begin = p.get_row(0);
      std::rotate(rows_begin, rows_begin + e, rows_begin + p.size.rows);
      for (std::uint16_t y = 0; y < p.size.rows; ++y) p.get_row(y)->set_dirty(true);
      p.size.rows = static_cast<std::uint16_t>(p.size.rows - e);
      for (Pin* pin : tracked_pins.items()) {
        if (pin->node != n) continue;
        if (pin->y < e) {
          pin->y = 0;
          pin->x = 0;
        } else {
          pin->y = static_cast<std::uint16_t>(pin->y - e);
        }
      }
      erased += e;
      continue;
    }
    if (n == pages.first && n == pages.last) {
      MemoryPool::restore_discarding(*n);
      const page::Capacity cap = n->data.capacity;
      n->data = page::Page::init_reused(MemoryPool::node_block(*n), cap);
      n->serial = page_serial++;
      erased += e;
      break;
    }
    Node* heir = n->prev != nullptr ? n->prev : n->next;
    for (Pin* pin : tracked_pins.items())
      if (pin->node == n) *pin = Pin{heir, 0, 0, pin->garbage};
    unlink(n);
    pool.destroy_node_ext(n, &page_size);
    erased += e;
  }
  total_rows -= erased;
  correct_viewport(erased);
}

std::expected<void, Error> PageList::scroll_clear() {
  if (pages.last == nullptr) return {};
  std::uint64_t k = 0;
  bool found = false;
  PageIterator it = page_iterator(Direction::up, active_top(), std::nullopt);
  while (!found) {
    auto chunk = it.next();
    if (!chunk) break;
    page::Page& p = chunk->node->restore();
    for (std::uint32_t y = chunk->end; y-- > chunk->start;) {
      const page::Cell* cells = p.get_cells(p.get_row(y));
      bool blank = true;
      for (std::size_t x = 0; x < p.size.cols && blank; ++x) {
        const page::Cell& c = cells[x];
        if (c.has_text() || !c.is_text_kind() || c.wide() != page::Wide::narrow) blank = false;
      }
      if (!blank) {
        found = true;
        break;
      }
      ++k;
    }
  }
  if (!found) return {};
  for (std::uint64_t i = k; i < rows; ++i) {
    if (auto r = grow(); !r) return std::unexpected(r.error());
  }
  return {};
}

// --- pins

std::expected<Pin*, Error> PageList::track_pin(Pin value) {
  auto p = pool.create_pin();
  if (!p) return std::unexpected(Error::OutOfMemory);
  **p = value;
  if (auto r = tracked_pins.insert(*p); !r) {
    pool.destroy_pin(*p);
    return std::unexpected(r.error());
  }
  return *p;
}

void PageList::untrack_pin(Pin* p) {
  if (p == nullptr || p == viewport_pin) return;
  if (tracked_pins.remove(p)) pool.destroy_pin(p);
}

Pin PageList::active_top() const {
  Node* n = pages.last;
  std::uint64_t r = rows;
  while (n != nullptr && n->rows() < r && n->prev != nullptr) {
    r -= n->rows();
    n = n->prev;
  }
  if (n == nullptr) return Pin{};
  const std::uint16_t y = n->rows() >= r ? static_cast<std::uint16_t>(n->rows() - r) : 0;
  return Pin{n, y, 0, false};
}

Pin PageList::get_top_left(point::Tag tag) const {
  switch (tag) {
    case point::Tag::active: return active_top();
    case point::Tag::viewport:
      switch (viewport) {
        case Viewport::active: return active_top();
        case Viewport::top: return Pin{pages.first, 0, 0, false};
        case Viewport::pin: return Pin{viewport_pin->node, viewport_pin->y, 0, false};
      }
      break;
    case point::Tag::screen:
    case point::Tag::history: break;
  }
  return Pin{pages.first, 0, 0, false};
}

std::optional<Pin> PageList::pin(point::Point pt) const {
  if (pt.x >= cols) return std::nullopt;
  const Pin tl = get_top_left(pt.tag);
  if (tl.node == nullptr) return std::nullopt;
  std::optional<Pin> p;
  const std::uint64_t used = tl.node->rows();
  // Rows of the top-left node below its top-left row.
  const std::uint64_t below = used > tl.y ? used - tl.y - 1 : 0;
  if (tl.y < used && pt.y <= below) {
    p = Pin{tl.node, static_cast<std::uint16_t>(tl.y + pt.y), 0, false};
  } else {
    // The row is the n-th of the following nodes.
    std::uint64_t n = tl.y < used ? pt.y - below : std::uint64_t{pt.y} + 1;
    for (Node* it = tl.node->next; it != nullptr; it = it->next) {
      if (it->rows() >= n) {
        p = Pin{it, static_cast<std::uint16_t>(n - 1), 0, false};
        break;
      }
      n -= it->rows();
    }
  }
  if (!p || pt.x >= p->node->cols()) return std::nullopt;
  p->x = pt.x;
  return p;
}

std::optional<point::Point> PageList::point_from_pin(point::Tag tag, const Pin& p) const {
  const Pin tl = get_top_left(tag);
  if (tl.node == nullptr || p.node == nullptr) return std::nullopt;
  std::uint64_t y = 0;
  if (p.node == tl.node) {
    if (p.y < tl.y) return std::nullopt;
    y = p.y - tl.y;
  } else {
    std::uint64_t count = tl.node->rows() > tl.y ? tl.node->rows() - tl.y : 0;
    const Node* it = tl.node->next;
    while (it != nullptr && it != p.node) {
      count += it->rows();
      it = it->next;
    }
    if (it == nullptr) return std::nullopt;
    y = count + p.y;
  }
  // Only now is the node known to be one of ours.
  if (p.y >= p.node->rows() || p.x >= p.node->cols()) return std::nullopt;
  if (y > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return point::Point{tag, p.x, static_cast<std::uint32_t>(y)};
}

std::optional<PageList::CellRef> PageList::get_cell(point::Point pt) const {
  auto p = pin(pt);
  if (!p) return std::nullopt;
  const page_list::RowAndCell rc = p->row_and_cell();
  return CellRef{*p, rc.row, rc.cell};
}

std::optional<Pin> PageList::get_bottom_right(point::Tag tag) const {
  auto last_col = [](const Node* n) {
    return n->cols() == 0 ? std::uint16_t{0} : static_cast<std::uint16_t>(n->cols() - 1);
  };
  switch (tag) {
    case point::Tag::active:
    case point::Tag::screen: {
      Node* n = pages.last;
      if (n == nullptr || n->rows() == 0) return std::nullopt;
      return Pin{n, static_cast<std::uint16_t>(n->rows() - 1), last_col(n), false};
    }
    case point::Tag::viewport: {
      const Pin tl = get_top_left(point::Tag::viewport);
      if (tl.node == nullptr || rows == 0) return std::nullopt;
      auto br = tl.down(rows - 1u);
      if (!br) return std::nullopt;
      br->x = last_col(br->node);
      return br;
    }
    case point::Tag::history: {
      const Pin top = active_top();
      if (top.node == nullptr) return std::nullopt;
      auto br = top.up(1);
      if (!br) return std::nullopt;
      br->x = last_col(br->node);
      return br;
    }
  }
  return std::nullopt;
}

bool PageList::pin_is_valid(const Pin& p) const {
  for (const Node* it = pages.first; it != nullptr; it = it->next) {
    if (it == p.node) return p.y < it->rows() && p.x < it->cols();
  }
  return false;
}

bool PageList::pin_is_active(const Pin& p) const {
  const Pin top = active_top();
  if (top.node == nullptr) return false;
  if (p.node == top.node) return p.y >= top.y;
  for (const Node* it = top.node->next; it != nullptr; it = it->next)
    if (it == p.node) return true;
  return false;
}

// --- iterators

PageList::PageIterator PageList::page_iterator(Direction dir, Pin tl,
                                               std::optional<Pin> br) const {
  const Pin bottom = br.value_or(
      pages.last == nullptr
          ? Pin{}
          : Pin{pages.last,
                static_cast<std::uint16_t>(pages.last->rows() == 0 ? 0 : pages.last->rows() - 1),
                0, false});
  if (tl.node == nullptr || bottom.node == nullptr) return PageIterator{};
  if (dir == Direction::down) return PageIterator::until(tl, dir, bottom);
  return PageIterator::until(bottom, dir, tl);
}

PageList::RowIterator PageList::row_iterator(Direction dir, Pin tl, std::optional<Pin> br) const {
  return RowIterator(page_iterator(dir, tl, br), dir);
}

PageList::CellIterator PageList::cell_iterator(Direction dir, Pin tl,
                                               std::optional<Pin> br) const {
  if (dir == Direction::down) return CellIterator(row_iterator(dir, tl, br), dir, tl, br);
  const Pin start = br.value_or(get_bottom_right(point::Tag::screen).value_or(Pin{}));
  return CellIterator(row_iterator(dir, tl, br), dir, start, tl);
}

}  // namespace vorlen::terminal
