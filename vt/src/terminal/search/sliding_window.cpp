#include "terminal/search/sliding_window.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/log.hpp"
#include "lib/panic.hpp"
#include "lib/writer.hpp"

namespace vorlen::terminal::search {

std::expected<ReadPage, Error> ReadPage::of(page_list::Node& node, lib::allocator::Allocator a) {
  PageList::MemoryPool pool{};  // the copy needs nothing of the list's pools
  auto p = pool.page_preserving_state(node, a);
  if (!p) {
    if (p.error() == PoolError::OutOfMemory) return std::unexpected(Error::OutOfMemory);
    lib_vt::tiny_panic_impl("failed to clone compressed terminal page");
  }
  ReadPage out;
  out.preserved = *p;
  out.alloc = a;
  return out;
}

namespace {

constexpr std::uint8_t fold(std::uint8_t b) {
  return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b - 'A' + 'a') : b;
}

bool equal_at(const std::uint8_t* text, std::span<const std::uint8_t> needle) {
  for (std::size_t i = 0; i < needle.size(); ++i)
    if (fold(text[i]) != fold(needle[i])) return false;
  return true;
}

}  // namespace

std::optional<std::size_t> index_of_ascii_fold(std::span<const std::uint8_t> hay,
                                               std::span<const std::uint8_t> needle) {
  const std::size_t n = needle.size();
  if (n > hay.size()) return std::nullopt;
  if (n == 0) return 0;
  if (n < 5 || hay.size() < 52) {
    for (std::size_t i = 0; i + n <= hay.size(); ++i)
      if (equal_at(hay.data() + i, needle)) return i;
    return std::nullopt;
  }
  // Boyer-Moore-Horspool on folded bytes.
  std::array<std::size_t, 256> skip;
  skip.fill(n);
  for (std::size_t i = 0; i + 1 < n; ++i) skip[fold(needle[i])] = n - 1 - i;
  std::size_t i = 0;
  while (i + n <= hay.size()) {
    if (equal_at(hay.data() + i, needle)) return i;
    i += skip[fold(hay[i + n - 1])];
  }
  return std::nullopt;
}

std::size_t page_text_bytes(const page::Page& p) {
  formatter::PageFormatter f;
  f.page = &p;
  f.options.emit = formatter::Emit::plain;
  f.options.unwrap = true;
  f.options.trim = true;
  f.options.codepoint_map = formatter::CodepointMap{};
  lib::writer::Discarding d;
  (void)f.format_with_state(d);
  return d.count();
}

std::expected<sliding_window::Appended, Error> append_node(sliding_window::SlidingWindow& w,
                                                           page_list::Node* n) {
  auto rp = ReadPage::of(*n, w.allocator());
  if (!rp) return std::unexpected(rp.error());
  auto r = w.append_page(n, rp->page(), last_row_wraps(rp->page()));
  rp->free();
  return r;
}

namespace sliding_window {

std::expected<SlidingWindow, Error> SlidingWindow::init(lib::allocator::Allocator alloc,
                                                        Direction dir, std::string_view needle) {
  SlidingWindow w;
  w.alloc_ = alloc;
  w.dir_ = dir;
  w.live_ = true;
  auto n = alloc.alloc<std::uint8_t>(needle.size());
  if (!n) return std::unexpected(Error::OutOfMemory);
  w.needle_ = *n;
  if (!needle.empty()) std::memcpy(w.needle_.data(), needle.data(), needle.size());
  if (dir == Direction::reverse) std::reverse(w.needle_.begin(), w.needle_.end());
  auto o = alloc.alloc<std::uint8_t>(2 * needle.size());
  if (!o) return std::unexpected(Error::OutOfMemory);
  w.overlap_ = *o;
  return w;
}

void SlidingWindow::deinit() {
  if (!live_) return;
  alloc_.free(overlap_);
  alloc_.free(needle_);
  chunks_.deinit(alloc_);
  data_.deinit(alloc_);
  for (std::size_t i = 0; i < meta_.len(); ++i) meta_.at(i).cell_map.deinit(alloc_);
  meta_.deinit(alloc_);
  overlap_ = needle_ = {};
  data_offset_ = 0;
  live_ = false;
}

void SlidingWindow::steal(SlidingWindow& o) noexcept {
  alloc_ = o.alloc_;
  data_ = o.data_;
  meta_ = o.meta_;
  chunks_ = o.chunks_;
  data_offset_ = o.data_offset_;
  needle_ = o.needle_;
  dir_ = o.dir_;
  overlap_ = o.overlap_;
  live_ = o.live_;
  o.data_ = {};
  o.meta_ = {};
  o.chunks_ = {};
  o.needle_ = o.overlap_ = {};
  o.data_offset_ = 0;
  o.live_ = false;
}

void SlidingWindow::clear_and_retain_capacity() {
  for (std::size_t i = 0; i < meta_.len(); ++i) meta_.at(i).cell_map.deinit(alloc_);
  meta_.clear();
  data_.clear();
  data_offset_ = 0;
}

void SlidingWindow::delete_oldest_metas(std::size_t n) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Meta& m = meta_.at(i);
    bytes += m.cell_map.len;
    m.cell_map.deinit(alloc_);
  }
  meta_.delete_oldest(n);
  data_.delete_oldest(bytes);
}

std::expected<Appended, Error> SlidingWindow::append_page(page_list::Node* node,
                                                          const page::Page& page, bool wrapped) {
  Meta meta{node, node->serial, {}, page.size.rows};
  lib::writer::Growable text(alloc_);
  auto fail = [&] {
    meta.cell_map.deinit(alloc_);
    return std::unexpected(Error::OutOfMemory);
  };

  formatter::PageFormatter f;
  f.page = &page;
  f.options.emit = formatter::Emit::plain;
  f.options.unwrap = true;
  f.options.trim = true;
  f.options.codepoint_map = formatter::CodepointMap{};
  f.point_map = formatter::PointMap{alloc_, &meta.cell_map};
  f.point_map_start = 0;
  if (!f.format_with_state(text)) return fail();

  if (!wrapped) {
    if (!text.write_byte('\n')) return fail();
    const point::Coordinate last = meta.cell_map.empty() ? point::Coordinate{} : meta.cell_map.back();
    if (!meta.cell_map.append(alloc_, last)) return fail();
  }
  if (!text.flush()) return fail();
  const std::string_view written = text.written();
  if (written.empty()) {
    meta.cell_map.deinit(alloc_);
    return Appended{0, wrapped};
  }

  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(written.data()),
                                      written.size());
  if (dir_ == Direction::reverse) {
    std::reverse(const_cast<std::uint8_t*>(bytes.data()),
                 const_cast<std::uint8_t*>(bytes.data()) + bytes.size());
    std::reverse(meta.cell_map.data, meta.cell_map.data + meta.cell_map.len);
  }

  if (!data_.ensure_unused_capacity(alloc_, bytes.size())) return fail();
  if (!meta_.ensure_unused_capacity(alloc_, 1)) return fail();
  const std::size_t m = meta_.capacity();
  if (chunks_.capacity < m)
    if (!chunks_.ensure_total_capacity(alloc_, m + m / 2 + 16)) return fail();

  data_.append_slice(bytes);
  meta_.append(meta);
  return Appended{bytes.size(), wrapped};
}

std::expected<std::optional<Appended>, Error> SlidingWindow::append_if_wrapped(
    page_list::Node* node) {
  auto rp = ReadPage::of(*node, alloc_);
  if (!rp) return std::unexpected(rp.error());
  const page::Page& p = rp->preserved.page;
  std::expected<std::optional<Appended>, Error> out = std::optional<Appended>{};
  if (last_row_wraps(p)) {
    auto r = append_page(node, p, true);
    if (r) {
      out = std::optional<Appended>(*r);
    } else {
      out = std::unexpected(r.error());
    }
  }
  rp->free();
  return out;
}

std::optional<highlight::Flattened> SlidingWindow::next() {
  const std::size_t n = needle_.size();
  const std::size_t len = data_.len();
  if (n == 0 || len < n) return std::nullopt;

  const auto s = data_.slices(data_offset_, len - data_offset_);
  if (auto i = index_of_ascii_fold(s.first, needle_)) return highlight(*i, n);
  if (!s.first.empty() && !s.second.empty()) {
    const std::size_t pre = std::min(s.first.size(), n - 1);
    const std::size_t post = std::min(s.second.size(), n - 1);
    std::memcpy(overlap_.data(), s.first.data() + s.first.size() - pre, pre);
    std::memcpy(overlap_.data() + pre, s.second.data(), post);
    if (auto j = index_of_ascii_fold(overlap_.first(pre + post), needle_))
      return highlight(s.first.size() - pre + *j, n);
  }
  if (auto k = index_of_ascii_fold(s.second, needle_)) return highlight(s.first.size() + *k, n);

  if (n == 1) {
    clear_and_retain_capacity();
    return std::nullopt;
  }
  // Keep only the newest pages that hold the last n - 1 bytes.
  std::size_t held = 0;
  std::size_t keep = 0;
  const std::size_t metas = meta_.len();
  while (keep < metas) {
    held += meta_.at(metas - 1 - keep).cell_map.len;
    ++keep;
    if (held >= n - 1) break;
  }
  if (held >= n - 1 && keep < metas) delete_oldest_metas(metas - keep);
  data_offset_ = data_.len() - n + 1;
  return std::nullopt;
}

highlight::Flattened SlidingWindow::highlight(std::size_t start, std::size_t length) {
  chunks_.clear();
  std::size_t abs = start + data_offset_;
  std::size_t mi = 0;
  while (abs >= meta_.at(mi).cell_map.len) {
    abs -= meta_.at(mi).cell_map.len;
    ++mi;
  }
  const std::size_t s = abs;
  const Meta& first = meta_.at(mi);
  const point::Coordinate top = first.cell_map.data[s];
  highlight::Flattened out;
  out.top_x = top.x;

  std::size_t e = s + length - 1;
  std::uint16_t end_rows = first.rows;  // rows of the meta holding e
  if (e < first.cell_map.len) {
    const point::Coordinate bot = first.cell_map.data[e];
    chunks_.append({first.node, first.serial, static_cast<std::uint16_t>(top.y),
                    static_cast<std::uint16_t>(bot.y + 1)});
    out.bottom_x = bot.x;
  } else {
    chunks_.append({first.node, first.serial, static_cast<std::uint16_t>(top.y), first.rows});
    e -= first.cell_map.len;
    for (std::size_t j = mi + 1; j < meta_.len(); ++j) {
      const Meta& m = meta_.at(j);
      if (e >= m.cell_map.len) {
        chunks_.append({m.node, m.serial, 0, m.rows});
        e -= m.cell_map.len;
        continue;
      }
      const point::Coordinate bot = m.cell_map.data[e];
      chunks_.append({m.node, m.serial, 0, static_cast<std::uint16_t>(bot.y + 1)});
      out.bottom_x = bot.x;
      end_rows = m.rows;
      break;
    }
  }

  data_offset_ = s + 1;
  if (mi > 0) delete_oldest_metas(mi);

  if (dir_ == Direction::reverse) {
    chunks_.reverse();
    const std::size_t l = chunks_.len;
    if (l == 1) {
      const std::uint16_t old_start = chunks_.starts[0];
      chunks_.starts[0] = static_cast<std::uint16_t>(chunks_.ends[0] - 1);
      chunks_.ends[0] = static_cast<std::uint16_t>(old_start + 1);
    } else {
      chunks_.starts[0] = static_cast<std::uint16_t>(chunks_.ends[0] - 1);
      chunks_.ends[0] = end_rows;
      chunks_.ends[l - 1] = static_cast<std::uint16_t>(chunks_.starts[l - 1] + 1);
      chunks_.starts[l - 1] = 0;
    }
    std::swap(out.top_x, out.bottom_x);
  }
  out.chunks = chunks_;
  return out;
}

}  // namespace sliding_window
}  // namespace vorlen::terminal::search
