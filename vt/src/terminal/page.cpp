#include "terminal/page.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "lib/log.hpp"

namespace vorlen::terminal::page {
namespace {

constexpr std::uint64_t align_up(std::uint64_t x, std::uint64_t a) { return (x + a - 1) / a * a; }
constexpr std::uint64_t ceil_div(std::uint64_t x, std::uint64_t d) { return (x + d - 1) / d; }
using ref_counted_set::ceil_pow2;

AllocLayout alloc_layout(std::uint64_t bytes, std::uint64_t chunk) {
  const std::uint64_t chunks = align_up(ceil_div(bytes, chunk), 64);
  const std::uint64_t words = chunks / 64;
  return AllocLayout{8 * words + chunk * chunks, words, 0, 8 * words};
}

constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

std::uint64_t total_for(std::uint64_t rows, std::uint64_t cols, std::uint64_t meta_total) {
  return align_up(align_up(rows * 8, 128) + rows * cols * 8 + meta_total, 4096);
}

using GraphemeAlloc = bitmap_allocator::BitmapAllocator<16>;

std::uint64_t grapheme_chunks(std::uint64_t len) { return ceil_div(len * 4, 16); }

}  // namespace

std::string_view error_name(CloneError e) {
  switch (e) {
    case CloneError::StyleSetOutOfMemory: return "StyleSetOutOfMemory";
    case CloneError::StyleSetNeedsRehash: return "StyleSetNeedsRehash";
    case CloneError::StringAllocOutOfMemory: return "StringAllocOutOfMemory";
    case CloneError::HyperlinkSetOutOfMemory: return "HyperlinkSetOutOfMemory";
    case CloneError::HyperlinkSetNeedsRehash: return "HyperlinkSetNeedsRehash";
    case CloneError::HyperlinkMapOutOfMemory: return "HyperlinkMapOutOfMemory";
    case CloneError::GraphemeMapOutOfMemory: return "GraphemeMapOutOfMemory";
    case CloneError::GraphemeAllocOutOfMemory: return "GraphemeAllocOutOfMemory";
  }
  return "Unknown";
}

MetaLayout MetaLayout::init(const Capacity& cap) {
  MetaLayout m;
  m.styles_start = 0;
  m.styles_layout = ref_counted_set::Layout::init(cap.styles, style::SetContext::kItemSize, 4);
  std::uint64_t end = m.styles_start + m.styles_layout.total_size;

  m.grapheme_alloc_start = align_up(end, 8);
  m.grapheme_alloc_layout = alloc_layout(cap.grapheme_bytes, 16);
  m.grapheme_map_start = m.grapheme_alloc_start + m.grapheme_alloc_layout.total_size;
  {
    const std::uint64_t g = cap.grapheme_bytes == 0 ? 0 : ceil_pow2(ceil_div(cap.grapheme_bytes, 16));
    MapLayout& l = m.grapheme_map_layout;
    l.capacity = g;
    l.metadata_start = 4;
    l.keys_start = align_up(4 + g, 4);
    l.values_start = align_up(l.keys_start + 4 * g, 8);
    l.total_size = l.values_start + 16 * g;
  }
  m.string_alloc_start = m.grapheme_map_start + align_up(m.grapheme_map_layout.total_size, 8);
  m.string_alloc_layout = alloc_layout(cap.string_bytes, 32);
  end = m.string_alloc_start + m.string_alloc_layout.total_size;

  const std::uint64_t h = cap.hyperlink_bytes / 48;
  m.hyperlink_set_start = align_up(end, 8);
  m.hyperlink_set_layout = ref_counted_set::Layout::init(h, hyperlink::SetContext::kItemSize, 8);
  end = m.hyperlink_set_start + m.hyperlink_set_layout.total_size;

  m.hyperlink_map_start = align_up(end, 4);
  {
    const std::uint64_t k = h == 0 ? 0 : ceil_pow2(20 * h);
    MapLayout& l = m.hyperlink_map_layout;
    l.capacity = k;
    l.metadata_start = 4;
    l.keys_start = align_up(4 + k, 4);
    l.values_start = l.keys_start + 4 * k;
    l.total_size = align_up(l.values_start + 2 * k, 4);
  }
  m.total_size = m.hyperlink_map_start + m.hyperlink_map_layout.total_size;
  return m;
}

Layout Page::layout(const Capacity& cap) {
  Layout l;
  l.rows_start = 0;
  l.rows_size = std::uint64_t{cap.rows} * 8;
  l.cells_start = align_up(l.rows_size, 128);
  l.cells_size = std::uint64_t{cap.rows} * cap.cols * 8;
  l.meta_start = l.cells_start + l.cells_size;
  l.meta = MetaLayout::init(cap);
  l.total_size = align_up(l.meta_start + l.meta.total_size, 4096);
  return l;
}

std::expected<Capacity, Error> Capacity::adjust(std::optional<std::uint16_t> new_cols) const {
  if (!new_cols) return *this;
  const std::uint64_t meta = MetaLayout::init(*this).total_size;
  const std::uint64_t old_total = total_for(rows, cols, meta);
  const std::uint64_t available = old_total - meta;
  const std::uint64_t n = *new_cols;
  const std::uint64_t per_row = n * 8 + 8;
  if (per_row > available) return std::unexpected(Error::OutOfMemory);
  std::uint64_t r = std::min(available / per_row, kMaxU16);
  while (total_for(r, n, meta) > old_total) {
    if (--r == 0) return std::unexpected(Error::OutOfMemory);
  }
  Capacity out = *this;
  out.cols = static_cast<std::uint16_t>(n);
  out.rows = static_cast<std::uint16_t>(r);
  return out;
}

Page Page::init(std::span<std::uint8_t> block, const Capacity& cap) {
  const Layout l = layout(cap);
  const MetaLayout& m = l.meta;
  const std::uint64_t meta = l.meta_start;
  Page p;
  p.memory = block.first(l.total_size);

  auto init_alloc = [&](auto& a, std::uint64_t start, const AllocLayout& al) {
    a.bitmap_count = al.bitmap_count;
    a.next_free = 0;
    a.bitmaps = static_cast<Offset>(meta + start + al.bitmap_start);
    a.chunks = static_cast<Offset>(meta + start + al.chunks_start);
  };
  init_alloc(p.string_alloc, m.string_alloc_start, m.string_alloc_layout);
  init_alloc(p.grapheme_alloc, m.grapheme_alloc_start, m.grapheme_alloc_layout);
  p.styles = style::Set::init(static_cast<Offset>(meta + m.styles_start), m.styles_layout);
  p.hyperlink_set =
      hyperlink::Set::init(static_cast<Offset>(meta + m.hyperlink_set_start), m.hyperlink_set_layout);
  p.rows = static_cast<Offset>(l.rows_start);
  p.cells = static_cast<Offset>(l.cells_start);

  auto init_map = [&](auto& map, std::uint64_t start, const MapLayout& ml) {
    map.metadata = static_cast<Offset>(meta + start + ml.metadata_start);
    map.keys = static_cast<Offset>(meta + start + ml.keys_start);
    map.values = static_cast<Offset>(meta + start + ml.values_start);
    map.capacity = static_cast<std::uint32_t>(ml.capacity);
  };
  init_map(p.grapheme_map, m.grapheme_map_start, m.grapheme_map_layout);
  init_map(p.hyperlink_map, m.hyperlink_map_start, m.hyperlink_map_layout);

  p.capacity = cap;
  p.size = Size{cap.cols, cap.rows};
  p.clean_rows = cap.rows;
  p.dirty = false;
  for (std::uint64_t y = 0; y < cap.rows; ++y) {
    Row r;
    r.set_cells(static_cast<Offset>(l.cells_start + y * cap.cols * 8));
    *p.get_row(y) = r;
  }
  return p;
}

Page Page::init_reused(std::span<std::uint8_t> block, const Capacity& cap) {
  const Layout l = layout(cap);
  const MetaLayout& m = l.meta;
  // The row records (rewritten by init) and their padding.
  std::memset(block.data(), 0, l.cells_start);
  // The metadata and the rest of the block, but for the regions read only
  // where an allocator bitmap or a map's metadata says they were written: the
  // grapheme and string chunks and the maps' keys and values. In layout order.
  const std::uint64_t skip[][2] = {
      {m.grapheme_alloc_start + m.grapheme_alloc_layout.chunks_start,
       m.grapheme_alloc_start + m.grapheme_alloc_layout.total_size},
      {m.grapheme_map_start + m.grapheme_map_layout.keys_start,
       m.grapheme_map_start + m.grapheme_map_layout.total_size},
      {m.string_alloc_start + m.string_alloc_layout.chunks_start,
       m.string_alloc_start + m.string_alloc_layout.total_size},
      {m.hyperlink_map_start + m.hyperlink_map_layout.keys_start,
       m.hyperlink_map_start + m.hyperlink_map_layout.total_size},
  };
  std::uint64_t at = l.meta_start;
  for (const auto& range : skip) {
    std::memset(block.data() + at, 0, l.meta_start + range[0] - at);
    at = l.meta_start + range[1];
  }
  std::memset(block.data() + at, 0, block.size() - at);
  Page p = init(block, cap);
  p.size.rows = 0;
  p.clean_rows = 0;
  return p;
}

void Page::zero_rows_up_to(std::uint16_t n) {
  // Rows past clean_rows were never in use since the reuse, so their records
  // still point at their own cells.
  const std::size_t bytes = std::size_t{capacity.cols} * sizeof(Cell);
  for (std::uint16_t y = clean_rows; y < n; ++y)
    std::memset(static_cast<void*>(get_cells(get_row(y))), 0, bytes);
  clean_rows = n;
  // Rows mostly come into use one at a time: start fetching the next one's
  // cells, long out of the caches, while this one is written.
  if (n < capacity.rows) {
    const auto* next = reinterpret_cast<const char*>(get_cells(get_row(n)));
    for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(next + off, 1, 3);
  }
}

std::optional<std::span<const std::uint32_t>> Page::lookup_grapheme(const Cell* cell) const {
  auto slice = grapheme_map.get(base(), offset_of(cell));
  if (!slice) return std::nullopt;
  return std::span<const std::uint32_t>(size::at<std::uint32_t>(base(), slice->offset),
                                        static_cast<std::size_t>(slice->len));
}

std::expected<void, Error> Page::append_grapheme(Row* row, Cell* cell, std::uint32_t cp) {
  const Offset key = offset_of(cell);
  OffsetSlice* slice = cell->has_grapheme() ? grapheme_map.get_ptr(base(), key) : nullptr;
  if (slice == nullptr) return start_grapheme(row, cell, std::span<const std::uint32_t>(&cp, 1));
  const std::uint64_t len = slice->len;
  if (len >= kMaxGraphemeCodepoints) return {};
  if (len % 4 != 0) {
    size::at<std::uint32_t>(base(), slice->offset)[len] = cp;
    slice->len = len + 1;
    return {};
  }
  auto fresh = grapheme_alloc.alloc(base(), len / 4 + 1);
  if (!fresh) return std::unexpected(Error::OutOfMemory);
  // The allocation may not move the map, so `slice` stays valid.
  std::uint32_t* dst = size::at<std::uint32_t>(base(), *fresh);
  std::memcpy(dst, base() + slice->offset, len * 4);
  dst[len] = cp;
  const Offset old = slice->offset;
  slice->offset = *fresh;
  slice->len = len + 1;
  grapheme_alloc.free(base(), old, len / 4);
  return {};
}

std::expected<void, Error> Page::start_grapheme(Row* row, Cell* cell, std::span<const std::uint32_t> cps) {
  auto off = grapheme_alloc.alloc(base(), 1);
  if (!off) return std::unexpected(Error::OutOfMemory);
  if (grapheme_map.count(base()) >= grapheme_map.capacity) {
    grapheme_alloc.free(base(), *off, 1);
    return std::unexpected(Error::OutOfMemory);
  }
  const std::size_t n = std::min<std::size_t>(cps.size(), 4);
  std::memcpy(base() + *off, cps.data(), n * 4);
  grapheme_map.put_new(base(), offset_of(cell), OffsetSlice{n, *off, 0});
  cell->set_content_kind(ContentKind::grapheme);
  row->set_has_grapheme(true);
  return {};
}

void Page::clear_grapheme_entry(Cell* cell) {
  const Offset key = offset_of(cell);
  if (auto slice = grapheme_map.get(base(), key)) {
    grapheme_alloc.free(base(), slice->offset, grapheme_chunks(slice->len));
    grapheme_map.remove(base(), key);
  }
  cell->set_content_kind(ContentKind::codepoint);
}

void Page::clear_grapheme(Row*, Cell* cell) { clear_grapheme_entry(cell); }

std::optional<hyperlink::Id> Page::lookup_hyperlink(const Cell* cell) const {
  return hyperlink_map.get(base(), offset_of(cell));
}

std::expected<void, Error> Page::set_hyperlink(Row* row, Cell* cell, hyperlink::Id id) {
  auto put = hyperlink_map.get_or_put(base(), offset_of(cell));
  if (!put) return std::unexpected(Error::OutOfMemory);
  if (put->found_existing) hyperlink_set.release(base(), *put->value);
  *put->value = id;
  cell->set_hyperlink(true);
  row->set_has_hyperlink(true);
  return {};
}

void Page::clear_hyperlink(Row*, Cell* cell) {
  if (hyperlink_map.capacity == 0 || hyperlink_map.count(base()) == 0) return;
  const Offset key = offset_of(cell);
  auto id = hyperlink_map.get(base(), key);
  if (!id) return;
  hyperlink_set.release(base(), *id);
  hyperlink_map.remove(base(), key);
  cell->set_hyperlink(false);
}

void Page::clear_cells(Row* row, std::size_t left, std::size_t end) {
  Cell* cells = get_cells(row);
  end = std::min<std::size_t>(end, size.cols);
  if (left >= end) return;
  const bool whole = (left == 0 && end == size.cols) || size.cols == 0;
  auto any = [&](auto pred) {
    for (std::size_t x = 0; x < size.cols; ++x)
      if (pred(cells[x])) return true;
    return false;
  };
  if (row->has_grapheme()) {
    for (std::size_t x = left; x < end; ++x)
      if (cells[x].has_grapheme()) clear_grapheme_entry(&cells[x]);
    row->set_has_grapheme(!whole && any([](const Cell& c) { return c.has_grapheme(); }));
  }
  if (row->has_hyperlink()) {
    for (std::size_t x = left; x < end; ++x)
      if (cells[x].hyperlink()) {
        clear_hyperlink(row, &cells[x]);
        cells[x].set_hyperlink(false);
      }
    row->set_has_hyperlink(!whole && any([](const Cell& c) { return c.hyperlink(); }));
  }
  if (row->has_style()) {
    for (std::size_t x = left; x < end; ++x)
      if (cells[x].style_id() != style::kDefaultId) {
        styles.release(base(), cells[x].style_id());
        cells[x].set_style_id(style::kDefaultId);
      }
    row->set_has_style(!whole && any([](const Cell& c) { return c.style_id() != 0; }));
  }
  if (whole) row->set_kitty_virtual_placeholder(false);
  std::memset(static_cast<void*>(cells + left), 0, (end - left) * sizeof(Cell));
}

void Page::move_cells(Row* src_row, std::size_t src_left, Row* dst_row, std::size_t dst_left,
                      std::size_t count) {
  clear_cells(dst_row, dst_left, dst_left + count);
  Cell* src = get_cells(src_row) + src_left;
  Cell* dst = get_cells(dst_row) + dst_left;
  if (!src_row->managed_memory()) {
    std::memmove(static_cast<void*>(dst), src, count * sizeof(Cell));
    if (src_row->kitty_virtual_placeholder()) dst_row->set_kitty_virtual_placeholder(true);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const Cell c = src[i];
      dst[i] = c;
      if (c.has_grapheme()) {
        const Offset old_key = offset_of(&src[i]);
        if (auto slice = grapheme_map.get(base(), old_key)) {
          grapheme_map.remove(base(), old_key);
          grapheme_map.put_new(base(), offset_of(&dst[i]), *slice);
        }
        src[i].set_content_kind(ContentKind::codepoint);
        dst_row->set_has_grapheme(true);
      }
      if (c.hyperlink()) {
        const Offset old_key = offset_of(&src[i]);
        if (auto id = hyperlink_map.get(base(), old_key)) {
          hyperlink_map.remove(base(), old_key);
          hyperlink_map.put_new(base(), offset_of(&dst[i]), *id);
        }
        dst_row->set_has_hyperlink(true);
      }
      if (c.is_kitty_placeholder()) dst_row->set_kitty_virtual_placeholder(true);
    }
  }
  if (!dst_row->has_style()) {
    for (std::size_t i = 0; i < count; ++i)
      if (dst[i].style_id() != style::kDefaultId) {
        dst_row->set_has_style(true);
        break;
      }
  }
  std::memset(static_cast<void*>(src), 0, count * sizeof(Cell));
  if (count == size.cols) {
    src_row->set_has_grapheme(false);
    src_row->set_has_style(false);
    src_row->set_has_hyperlink(false);
    src_row->set_kitty_virtual_placeholder(false);
  }
}

std::expected<void, CloneError> Page::clone_partial_row_from(Page& src, Row* dst_row,
                                                             const Row* src_row,
                                                             std::size_t x_start,
                                                             std::size_t x_end) {
  return clone_impl(src, dst_row, src_row, x_start, x_end, false, nullptr);
}

void Page::clone_partial_row_degraded(Page& src, Row* dst_row, const Row* src_row,
                                      std::size_t x_start, std::size_t x_end) {
  std::optional<CloneError> dropped;
  (void)clone_impl(src, dst_row, src_row, x_start, x_end, true, &dropped);
  if (dropped) {
    lib::log::warn("page_list", "row copied without managed memory that did not fit err={}",
                   *dropped);
  }
}

std::expected<void, CloneError> Page::clone_impl(Page& src, Row* dst_row, const Row* src_row,
                                                 std::size_t x_start, std::size_t x_end,
                                                 bool degrade,
                                                 std::optional<CloneError>* dropped) {
  const std::size_t end = std::min({x_end, std::size_t{size.cols}, std::size_t{src.size.cols}});
  if (end <= x_start) return {};
  const std::size_t len = end - x_start;
  const bool same_page = &src == this;

  if (dst_row->managed_memory()) clear_cells(dst_row, x_start, end);

  // Row flags.
  {
    constexpr std::uint64_t keep_mask =
        0xFFFFFFFFull | (1ull << Row::kWraps) | (1ull << Row::kContinues) |
        (1ull << Row::kHasGrapheme) | (1ull << Row::kHasStyle) | (1ull << Row::kHasHyperlink);
    constexpr std::uint64_t dirty_bit = 1ull << Row::kDirty;
    if (len < size.cols) {
      const std::uint64_t dirty = (src_row->raw | dst_row->raw) & dirty_bit;
      dst_row->raw = (dst_row->raw & keep_mask) | (src_row->raw & ~keep_mask & ~dirty_bit) | dirty;
    } else {
      dst_row->raw = (src_row->raw & ~0xFFFFFFFFull) | (dst_row->raw & 0xFFFFFFFFull);
    }
  }

  const Cell* src_cells = src.get_cells(src_row);
  Cell* dst_cells = get_cells(dst_row);

  auto fail = [&](CloneError e) -> bool {
    if (!degrade) return true;
    if (dropped != nullptr && !*dropped) *dropped = e;
    return false;
  };

  if (!src_row->managed_memory()) {
    std::memmove(static_cast<void*>(dst_cells + x_start), src_cells + x_start, len * sizeof(Cell));
  } else {
    for (std::size_t x = x_start; x < end; ++x) {
      const Cell& sc = src_cells[x];
      Cell* dc = &dst_cells[x];
      Cell c = sc;
      c.set_style_id(style::kDefaultId);
      c.set_hyperlink(false);
      if (c.has_grapheme()) c.set_content_kind(ContentKind::codepoint);
      *dc = c;

      if (sc.has_grapheme()) {
        if (auto slice = src.grapheme_map.get(src.base(), src.offset_of(&sc))) {
          const std::uint64_t n = std::min<std::uint64_t>(slice->len, kMaxGraphemeCodepoints);
          const std::uint64_t chunks = grapheme_chunks(n);
          auto off = grapheme_alloc.alloc(base(), chunks);
          std::optional<CloneError> err;
          if (!off) {
            err = CloneError::GraphemeAllocOutOfMemory;
          } else {
            std::memmove(base() + *off, src.base() + slice->offset, n * 4);
            if (grapheme_map.count(base()) >= grapheme_map.capacity) {
              grapheme_alloc.free(base(), *off, chunks);
              err = CloneError::GraphemeMapOutOfMemory;
            } else {
              grapheme_map.put_new(base(), offset_of(dc), OffsetSlice{n, *off, 0});
              dc->set_content_kind(ContentKind::grapheme);
              dst_row->set_has_grapheme(true);
            }
          }
          if (err && fail(*err)) return std::unexpected(*err);
        }
      }

      if (sc.hyperlink()) {
        const hyperlink::Id sid = src.hyperlink_map.get(src.base(), src.offset_of(&sc)).value_or(0);
        std::optional<CloneError> err;
        std::optional<hyperlink::Id> id;
        if (sid == 0) {
          // No entry behind the bit: the cell is copied without a link.
        } else if (same_page) {
          hyperlink_set.use(base(), sid);
          id = sid;
        } else if (hyperlink_map.capacity == 0 || hyperlink_map.full(base())) {
          err = CloneError::HyperlinkMapOutOfMemory;
        } else {
          const hyperlink::PageEntry& entry = src.hyperlink_set.get(src.base(), sid);
          if (auto found = hyperlink_set.lookup(base(), hyperlink_ctx(&src), entry)) {
            hyperlink_set.use(base(), *found);
            id = *found;
          } else if (auto dup = hyperlink::PageEntry::dupe(entry, src, *this); !dup) {
            err = CloneError::StringAllocOutOfMemory;
          } else if (auto added = hyperlink_set.add_with_id(base(), hyperlink_ctx(), *dup, sid);
                     !added) {
            dup->free(*this);
            err = added.error() == ref_counted_set::Error::OutOfMemory
                      ? CloneError::HyperlinkSetOutOfMemory
                      : CloneError::HyperlinkSetNeedsRehash;
          } else {
            id = *added;
          }
        }
        if (id) {
          auto put = hyperlink_map.get_or_put(base(), offset_of(dc));
          if (!put) {
            hyperlink_set.release(base(), *id);
            err = CloneError::HyperlinkMapOutOfMemory;
          } else {
            if (put->found_existing) hyperlink_set.release(base(), *put->value);
            *put->value = *id;
            dc->set_hyperlink(true);
            dst_row->set_has_hyperlink(true);
          }
        }
        if (err && fail(*err)) return std::unexpected(*err);
      }

      if (const style::Id sid = sc.style_id(); sid != style::kDefaultId) {
        dst_row->set_has_style(true);
        if (same_page) {
          styles.use(base(), sid);
          dc->set_style_id(sid);
        } else {
          auto added = styles.add_with_id(base(), style_ctx(), src.styles.get(src.base(), sid), sid);
          if (added) {
            dc->set_style_id(*added);
          } else {
            const CloneError e = added.error() == ref_counted_set::Error::OutOfMemory
                                     ? CloneError::StyleSetOutOfMemory
                                     : CloneError::StyleSetNeedsRehash;
            if (fail(e)) return std::unexpected(e);
          }
        }
      }

      if (sc.is_kitty_placeholder()) dst_row->set_kitty_virtual_placeholder(true);
    }
  }

  if (src.size.cols < size.cols && src.size.cols > 0) {
    const std::size_t last = src.size.cols - 1u;
    if (last >= x_start && last < end && dst_cells[last].wide() == Wide::spacer_wrap) {
      dst_cells[last].set_wide(Wide::narrow);
    }
  }
  return {};
}

Capacity Page::exact_row_capacity(std::size_t y_start, std::size_t y_end) const {
  std::array<std::uint64_t, 1024> styles_seen{};
  std::array<std::uint64_t, 1024> links_seen{};
  auto test_and_set = [](std::array<std::uint64_t, 1024>& set, std::uint16_t id) {
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    const bool seen = (set[id / 64] & bit) != 0;
    set[id / 64] |= bit;
    return seen;
  };
  const std::size_t cols = size.cols;
  std::uint64_t grapheme_bytes = 0, string_bytes = 0;
  std::uint64_t distinct_styles = 0, distinct_links = 0, link_cells = 0;

  for (std::size_t y = y_start; y < y_end; ++y) {
    const Cell* cells = get_cells(get_row(y));
    for (std::size_t x = 0; x < cols; ++x) {
      const Cell& c = cells[x];
      if (c.style_id() != 0 && !test_and_set(styles_seen, c.style_id())) ++distinct_styles;
      if (c.has_grapheme()) {
        if (auto g = lookup_grapheme(&c)) grapheme_bytes += align_up(g->size() * 4, 16);
      }
    }
  }
  for (std::size_t y = y_start; y < y_end; ++y) {
    const Cell* cells = get_cells(get_row(y));
    for (std::size_t x = 0; x < cols; ++x) {
      const Cell& c = cells[x];
      if (!c.hyperlink()) continue;
      ++link_cells;
      auto id = lookup_hyperlink(&c);
      if (!id || test_and_set(links_seen, *id)) continue;
      ++distinct_links;
      const hyperlink::PageEntry& e = hyperlink_set.get(base(), *id);
      string_bytes += align_up(e.uri.len, 32);
      if (e.kind() == hyperlink::IdKind::explicit_) string_bytes += align_up(e.id.len, 32);
    }
  }

  auto for_set = [](std::uint64_t distinct) -> std::uint64_t {
    return distinct == 0 ? 0 : ceil_div((distinct + 1) * 16, 13);
  };
  const std::uint64_t g = for_set(distinct_links);
  const std::uint64_t entries = link_cells == 0 ? g : std::max(ceil_div(link_cells, 16), g);

  Capacity cap;
  cap.grapheme_bytes = static_cast<std::uint32_t>(std::min(grapheme_bytes, kMaxU32));
  cap.string_bytes = static_cast<std::uint32_t>(std::min(string_bytes, kMaxU32));
  cap.cols = static_cast<std::uint16_t>(cols);
  cap.rows = static_cast<std::uint16_t>(std::min<std::uint64_t>(y_end - y_start, kMaxU16));
  cap.styles = static_cast<std::uint16_t>(std::min(for_set(distinct_styles), kMaxU16));
  cap.hyperlink_bytes = static_cast<std::uint16_t>(std::min(entries * 48, kMaxU16));
  return cap;
}

void Page::swap_cells(Cell* a, Cell* b) {
  if (a == b) return;
  const auto ka = offset_of(a);
  const auto kb = offset_of(b);
  std::uint8_t* mem = base();
  auto ga = a->has_grapheme() ? grapheme_map.get(mem, ka) : std::nullopt;
  auto gb = b->has_grapheme() ? grapheme_map.get(mem, kb) : std::nullopt;
  auto ha = a->hyperlink() ? hyperlink_map.get(mem, ka) : std::nullopt;
  auto hb = b->hyperlink() ? hyperlink_map.get(mem, kb) : std::nullopt;
  if (ga) grapheme_map.remove(mem, ka);
  if (gb) grapheme_map.remove(mem, kb);
  if (ha) hyperlink_map.remove(mem, ka);
  if (hb) hyperlink_map.remove(mem, kb);
  std::swap(*a, *b);
  if (ga) grapheme_map.put_new(mem, kb, *ga);
  if (gb) grapheme_map.put_new(mem, ka, *gb);
  if (ha) hyperlink_map.put_new(mem, kb, *ha);
  if (hb) hyperlink_map.put_new(mem, ka, *hb);
}

}  // namespace vorlen::terminal::page
