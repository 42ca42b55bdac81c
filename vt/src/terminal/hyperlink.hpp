// Hyperlinks: the page entry (strings in the page's string storage), the
// page's hyperlink set, and the heap form used outside pages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"
#include "terminal/ref_counted_set.hpp"
#include "terminal/size.hpp"

namespace vorlen::terminal::page {
struct Page;
}

namespace vorlen::terminal::hyperlink {

using Error = lib::allocator::Error;  // OutOfMemory
using Id = ref_counted_set::Id;

enum class IdKind : std::uint8_t { explicit_ = 0, implicit = 1 };

struct PageEntry {
  // Explicit: the id string; implicit: the number, held in `id.len`.
  size::OffsetSlice id{};
  std::uint8_t id_kind = 0;
  size::OffsetSlice uri{};

  IdKind kind() const { return (id_kind & 1) != 0 ? IdKind::implicit : IdKind::explicit_; }
  std::uint32_t implicit_id() const { return static_cast<std::uint32_t>(id.len); }

  std::string_view uri_text(const page::Page& page) const;
  // Explicit id string; empty for implicit ids.
  std::string_view id_text(const page::Page& page) const;

  // Copies the strings from `src` into `dst`; the same entry when both are one page.
  static std::expected<PageEntry, Error> dupe(const PageEntry& e, page::Page& src,
                                              page::Page& dst);
  // Releases the entry's string chunks in `page`.
  void free(page::Page& page) const;
};
static_assert(sizeof(PageEntry) == 40);

// Set context: `page` owns the set and its strings; `src_page`, when given,
// holds the strings of the value being looked up or added.
struct SetContext {
  using Value = PageEntry;
  static constexpr std::size_t kItemSize = 48;

  page::Page* page = nullptr;
  page::Page* src_page = nullptr;

  std::uint64_t hash(const PageEntry& e) const;
  bool eql(const PageEntry& a, const PageEntry& b) const;
  void deleted(const PageEntry& e) const;
  void duplicate(const PageEntry& e) const;
};

using Set = ref_counted_set::RefCountedSet<SetContext>;

// Heap form, e.g. the cursor's current hyperlink.
struct Hyperlink {
  IdKind kind = IdKind::implicit;
  std::span<char> explicit_id{};
  std::uint32_t implicit_id = 0;
  std::span<char> uri{};

  // An explicit link when `id` is given, else implicit with `implicit_number`.
  static std::expected<Hyperlink, Error> init(lib::allocator::Allocator alloc,
                                              std::optional<std::string_view> id,
                                              std::uint32_t implicit_number,
                                              std::string_view uri);
  void deinit(lib::allocator::Allocator alloc);

  // Copies the strings into `page`'s string storage.
  std::expected<PageEntry, Error> to_page_entry(page::Page& page) const;
};

}  // namespace vorlen::terminal::hyperlink
