#include "terminal/hyperlink.hpp"

#include <cstring>

#include "terminal/hash.hpp"
#include "terminal/page.hpp"

namespace vorlen::terminal::hyperlink {
namespace {

using StringAlloc = bitmap_allocator::BitmapAllocator<32>;

std::string_view slice_text(const page::Page& p, const size::OffsetSlice& s) {
  if (s.len == 0) return {};
  return {reinterpret_cast<const char*>(p.base() + s.offset), static_cast<std::size_t>(s.len)};
}

// Copies `text` into `p`'s string storage.
std::optional<size::OffsetSlice> store(page::Page& p, std::string_view text) {
  if (text.empty()) return size::OffsetSlice{};
  auto off = p.string_alloc.alloc(p.base(), StringAlloc::chunks_for_bytes(text.size()));
  if (!off) return std::nullopt;
  std::memcpy(p.base() + *off, text.data(), text.size());
  return size::OffsetSlice{text.size(), *off, 0};
}

void unstore(page::Page& p, const size::OffsetSlice& s) {
  if (s.len == 0) return;
  p.string_alloc.free(p.base(), s.offset, StringAlloc::chunks_for_bytes(s.len));
}

}  // namespace

std::string_view PageEntry::uri_text(const page::Page& page) const { return slice_text(page, uri); }

std::string_view PageEntry::id_text(const page::Page& page) const {
  return kind() == IdKind::explicit_ ? slice_text(page, id) : std::string_view{};
}

std::expected<PageEntry, Error> PageEntry::dupe(const PageEntry& e, page::Page& src,
                                                page::Page& dst) {
  if (&src == &dst) return e;
  PageEntry out = e;
  auto uri = store(dst, e.uri_text(src));
  if (!uri) return std::unexpected(Error::OutOfMemory);
  out.uri = *uri;
  if (e.kind() == IdKind::explicit_) {
    auto id = store(dst, e.id_text(src));
    if (!id) {
      unstore(dst, *uri);
      return std::unexpected(Error::OutOfMemory);
    }
    out.id = *id;
  }
  return out;
}

void PageEntry::free(page::Page& page) const {
  if (kind() == IdKind::explicit_) unstore(page, id);
  unstore(page, uri);
}

std::uint64_t SetContext::hash(const PageEntry& e) const {
  const page::Page& strings = src_page != nullptr ? *src_page : *page;
  hash::Hasher h;
  const std::uint8_t kind = e.id_kind & 1;
  h.update(&kind, 1);
  if (e.kind() == IdKind::explicit_) {
    auto id = e.id_text(strings);
    h.update(id.data(), id.size());
    std::uint64_t len = id.size();
    h.update(&len, 8);
  } else {
    std::uint32_t n = e.implicit_id();
    h.update(&n, 4);
  }
  auto uri = e.uri_text(strings);
  h.update(uri.data(), uri.size());
  std::uint64_t len = uri.size();
  h.update(&len, 8);
  return h.final();
}

bool SetContext::eql(const PageEntry& a, const PageEntry& b) const {
  const page::Page& a_strings = src_page != nullptr ? *src_page : *page;
  if (a.kind() != b.kind()) return false;
  if (a.kind() == IdKind::explicit_) {
    if (a.id_text(a_strings) != b.id_text(*page)) return false;
  } else if (a.implicit_id() != b.implicit_id()) {
    return false;
  }
  return a.uri_text(a_strings) == b.uri_text(*page);
}

void SetContext::deleted(const PageEntry& e) const { e.free(*page); }
void SetContext::duplicate(const PageEntry& e) const { e.free(*page); }

std::expected<Hyperlink, Error> Hyperlink::init(lib::allocator::Allocator alloc,
                                                std::optional<std::string_view> id,
                                                std::uint32_t implicit_number,
                                                std::string_view uri) {
  Hyperlink h;
  auto u = alloc.alloc<char>(uri.size());
  if (!u) return std::unexpected(Error::OutOfMemory);
  if (!uri.empty()) std::memcpy(u->data(), uri.data(), uri.size());
  h.uri = *u;
  if (id) {
    auto i = alloc.alloc<char>(id->size());
    if (!i) {
      alloc.free(h.uri);
      return std::unexpected(Error::OutOfMemory);
    }
    if (!id->empty()) std::memcpy(i->data(), id->data(), id->size());
    h.kind = IdKind::explicit_;
    h.explicit_id = *i;
  } else {
    h.kind = IdKind::implicit;
    h.implicit_id = implicit_number;
  }
  return h;
}

void Hyperlink::deinit(lib::allocator::Allocator alloc) {
  alloc.free(uri);
  if (kind == IdKind::explicit_) alloc.free(explicit_id);
  uri = {};
  explicit_id = {};
}

std::expected<PageEntry, Error> Hyperlink::to_page_entry(page::Page& page) const {
  PageEntry e;
  auto u = store(page, std::string_view(uri.data(), uri.size()));
  if (!u) return std::unexpected(Error::OutOfMemory);
  e.uri = *u;
  if (kind == IdKind::explicit_) {
    auto i = store(page, std::string_view(explicit_id.data(), explicit_id.size()));
    if (!i) {
      unstore(page, *u);
      return std::unexpected(Error::OutOfMemory);
    }
    e.id = *i;
    e.id_kind = 0;
  } else {
    e.id = size::OffsetSlice{implicit_id, 0, 0};
    e.id_kind = 1;
  }
  return e;
}

}  // namespace vorlen::terminal::hyperlink
