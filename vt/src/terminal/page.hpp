// A page: rows of 64-bit cells plus everything the cells refer to (styles,
// grapheme codepoints, hyperlinks and their strings) in one block of memory.
// Every reference inside the block is an Offset from the block's start.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "terminal/bitmap_allocator.hpp"
#include "terminal/hash_map.hpp"
#include "terminal/hyperlink.hpp"
#include "terminal/size.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal::page {

using size::Offset;
using size::OffsetSlice;

enum class Error : std::uint8_t { OutOfMemory };
constexpr std::string_view error_name(Error) { return "OutOfMemory"; }

// Errors of a row clone; each names the capacity to grow.
enum class CloneError : std::uint8_t {
  StyleSetOutOfMemory,
  StyleSetNeedsRehash,
  StringAllocOutOfMemory,
  HyperlinkSetOutOfMemory,
  HyperlinkSetNeedsRehash,
  HyperlinkMapOutOfMemory,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
};
std::string_view error_name(CloneError e);

inline constexpr std::size_t kStdSize = 401408;  // 98 pages of 4,096 bytes
inline constexpr std::uint32_t kKittyPlaceholder = 0x10EEEE;
inline constexpr std::size_t kMaxGraphemeCodepoints = 64;

struct Capacity {
  std::uint32_t grapheme_bytes = 8192;
  std::uint32_t string_bytes = 2048;
  std::uint16_t cols = 215;
  std::uint16_t rows = 215;
  std::uint16_t styles = 128;
  std::uint16_t hyperlink_bytes = 192;

  // Same block size, `new_cols` columns and as many rows as fit.
  std::expected<Capacity, Error> adjust(std::optional<std::uint16_t> new_cols) const;
  bool operator==(const Capacity&) const = default;
};
inline constexpr Capacity kStdCapacity{};

enum class ContentKind : std::uint8_t { codepoint = 0, grapheme = 1, bg_palette = 2, bg_rgb = 3 };
enum class Wide : std::uint8_t { narrow = 0, wide = 1, spacer_right = 2, spacer_wrap = 3 };
enum class SemanticContent : std::uint8_t { output = 0, input = 1, prompt = 2 };
enum class SemanticPrompt : std::uint8_t { none = 0, prompt = 1, prompt_continuation = 2 };

namespace detail {
constexpr std::uint64_t mask(unsigned bits) { return (std::uint64_t{1} << bits) - 1; }
constexpr std::uint64_t get(std::uint64_t w, unsigned shift, unsigned bits) {
  return (w >> shift) & mask(bits);
}
constexpr std::uint64_t put(std::uint64_t w, unsigned shift, unsigned bits, std::uint64_t v) {
  return (w & ~(mask(bits) << shift)) | ((v & mask(bits)) << shift);
}
}  // namespace detail

// One 64-bit row record.
struct Row {
  std::uint64_t raw = 0;

  static constexpr unsigned kWraps = 32, kContinues = 33, kHasGrapheme = 34, kHasStyle = 35,
                            kHasHyperlink = 36, kPrompt = 37, kKitty = 39, kDirty = 40;

  Offset cells() const { return static_cast<Offset>(raw & 0xFFFFFFFFu); }
  void set_cells(Offset o) { raw = detail::put(raw, 0, 32, o); }
  bool flag(unsigned bit) const { return ((raw >> bit) & 1) != 0; }
  void set_flag(unsigned bit, bool v) { raw = detail::put(raw, bit, 1, v ? 1 : 0); }

  bool wraps() const { return flag(kWraps); }
  void set_wraps(bool v) { set_flag(kWraps, v); }
  bool continues() const { return flag(kContinues); }
  void set_continues(bool v) { set_flag(kContinues, v); }
  bool has_grapheme() const { return flag(kHasGrapheme); }
  void set_has_grapheme(bool v) { set_flag(kHasGrapheme, v); }
  bool has_style() const { return flag(kHasStyle); }
  void set_has_style(bool v) { set_flag(kHasStyle, v); }
  bool has_hyperlink() const { return flag(kHasHyperlink); }
  void set_has_hyperlink(bool v) { set_flag(kHasHyperlink, v); }
  SemanticPrompt prompt() const {
    return static_cast<SemanticPrompt>(detail::get(raw, kPrompt, 2));
  }
  void set_prompt(SemanticPrompt p) {
    raw = detail::put(raw, kPrompt, 2, static_cast<std::uint64_t>(p));
  }
  bool kitty_virtual_placeholder() const { return flag(kKitty); }
  void set_kitty_virtual_placeholder(bool v) { set_flag(kKitty, v); }
  bool dirty() const { return flag(kDirty); }
  void set_dirty(bool v) { set_flag(kDirty, v); }

  bool managed_memory() const { return has_grapheme() || has_style() || has_hyperlink(); }
};
static_assert(sizeof(Row) == 8);

// One 64-bit cell. All zero is an empty narrow cell in the default style.
struct Cell {
  std::uint64_t raw = 0;

  ContentKind content_kind() const { return static_cast<ContentKind>(raw & 3); }
  void set_content_kind(ContentKind k) { raw = detail::put(raw, 0, 2, static_cast<unsigned>(k)); }
  std::uint32_t codepoint() const { return static_cast<std::uint32_t>(detail::get(raw, 2, 21)); }
  void set_codepoint(std::uint32_t cp) { raw = detail::put(raw, 2, 24, cp & 0x1FFFFF); }
  std::uint8_t palette() const { return static_cast<std::uint8_t>(detail::get(raw, 2, 8)); }
  std::uint32_t rgb() const { return static_cast<std::uint32_t>(detail::get(raw, 2, 24)); }
  style::Id style_id() const { return static_cast<style::Id>(detail::get(raw, 26, 16)); }
  void set_style_id(style::Id id) { raw = detail::put(raw, 26, 16, id); }
  Wide wide() const { return static_cast<Wide>(detail::get(raw, 42, 2)); }
  void set_wide(Wide w) { raw = detail::put(raw, 42, 2, static_cast<unsigned>(w)); }
  bool protected_() const { return detail::get(raw, 44, 1) != 0; }
  void set_protected(bool v) { raw = detail::put(raw, 44, 1, v); }
  bool hyperlink() const { return detail::get(raw, 45, 1) != 0; }
  void set_hyperlink(bool v) { raw = detail::put(raw, 45, 1, v); }
  SemanticContent semantic() const {
    return static_cast<SemanticContent>(detail::get(raw, 46, 2));
  }
  void set_semantic(SemanticContent s) {
    raw = detail::put(raw, 46, 2, static_cast<unsigned>(s));
  }

  static Cell init(std::uint32_t cp) {
    Cell c;
    c.set_codepoint(cp);
    return c;
  }
  static Cell bg_palette(std::uint8_t index) {
    Cell c;
    c.set_content_kind(ContentKind::bg_palette);
    c.raw = detail::put(c.raw, 2, 8, index);
    return c;
  }
  static Cell bg_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Cell c;
    c.set_content_kind(ContentKind::bg_rgb);
    c.raw = detail::put(c.raw, 2, 24, std::uint64_t{r} | (std::uint64_t{g} << 8) |
                                           (std::uint64_t{b} << 16));
    return c;
  }

  bool is_text_kind() const {
    return content_kind() == ContentKind::codepoint || content_kind() == ContentKind::grapheme;
  }
  bool has_text() const { return is_text_kind() && codepoint() != 0; }
  bool has_grapheme() const { return content_kind() == ContentKind::grapheme; }
  bool is_kitty_placeholder() const { return is_text_kind() && codepoint() == kKittyPlaceholder; }
};
static_assert(sizeof(Cell) == 8);

struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct AllocLayout {
  std::uint64_t total_size = 0;
  std::uint64_t bitmap_count = 0;
  std::uint64_t bitmap_start = 0;
  std::uint64_t chunks_start = 0;
};
struct MapLayout {
  std::uint64_t total_size = 0;
  std::uint64_t metadata_start = 0;
  std::uint64_t keys_start = 0;
  std::uint64_t values_start = 0;
  std::uint64_t capacity = 0;
};

// Offsets of the metadata regions, relative to the end of the cells.
struct MetaLayout {
  std::uint64_t styles_start = 0;
  ref_counted_set::Layout styles_layout;
  std::uint64_t grapheme_alloc_start = 0;
  AllocLayout grapheme_alloc_layout;
  std::uint64_t grapheme_map_start = 0;
  MapLayout grapheme_map_layout;
  std::uint64_t string_alloc_start = 0;
  AllocLayout string_alloc_layout;
  std::uint64_t hyperlink_set_start = 0;
  ref_counted_set::Layout hyperlink_set_layout;
  std::uint64_t hyperlink_map_start = 0;
  MapLayout hyperlink_map_layout;
  std::uint64_t total_size = 0;

  static MetaLayout init(const Capacity& cap);
};

struct Layout {
  std::uint64_t total_size = 0;
  std::uint64_t rows_start = 0;
  std::uint64_t rows_size = 0;
  std::uint64_t cells_start = 0;
  std::uint64_t cells_size = 0;
  std::uint64_t meta_start = 0;
  MetaLayout meta;
};

using GraphemeMap = hash_map::OffsetMap<OffsetSlice, 100>;
using HyperlinkMap = hash_map::OffsetMap<hyperlink::Id, 80>;

struct Page {
  std::span<std::uint8_t> memory{};
  bitmap_allocator::BitmapAllocator<32> string_alloc{};
  bitmap_allocator::BitmapAllocator<16> grapheme_alloc{};
  style::Set styles{};
  hyperlink::Set hyperlink_set{};
  Offset rows = 0;
  Offset cells = 0;
  GraphemeMap grapheme_map{};
  HyperlinkMap hyperlink_map{};
  Capacity capacity{};
  Size size{};
  // Rows from this index on may still hold the cells of a page the block held
  // before; set_rows zeroes them as they come into use. Never below size.rows.
  std::uint16_t clean_rows = 0;
  bool dirty = false;

  static Layout layout(const Capacity& cap);

  // Lays out a page in `block`, which must be zeroed and at least
  // layout(cap).total_size bytes long.
  static Page init(std::span<std::uint8_t> block, const Capacity& cap);

  // Lays out a page with no rows in use in `block`, which may hold an earlier
  // page: the metadata is cleared now (chunk data and map entries, which are
  // read only once written, are left), each row's cells when set_rows first
  // hands the row out.
  static Page init_reused(std::span<std::uint8_t> block, const Capacity& cap);

  // Sets the number of rows in use; rows in use for the first time since the
  // block was reused are zeroed first.
  void set_rows(std::uint16_t n) {
    if (n > clean_rows) zero_rows_up_to(n);
    size.rows = n;
  }
  // Zeroes the cells of every row not handed out since the block was reused.
  void zero_unused_rows() { zero_rows_up_to(capacity.rows); }

  std::uint8_t* base() const { return memory.data(); }
  Offset offset_of(const void* p) const {
    return static_cast<Offset>(static_cast<const std::uint8_t*>(p) - memory.data());
  }

  Row* get_row(std::size_t y) const { return size::at<Row>(base(), rows) + y; }
  Cell* get_cells(const Row* row) const { return size::at<Cell>(base(), row->cells()); }
  Cell* get_cell(std::size_t x, std::size_t y) const { return get_cells(get_row(y)) + x; }

  style::SetContext style_ctx() const { return {}; }
  hyperlink::SetContext hyperlink_ctx(Page* src = nullptr) {
    return hyperlink::SetContext{this, src};
  }

  // Extra codepoints of a grapheme cell.
  std::optional<std::span<const std::uint32_t>> lookup_grapheme(const Cell* cell) const;
  // Appends one codepoint to a cell's grapheme; a 65th is dropped.
  std::expected<void, Error> append_grapheme(Row* row, Cell* cell, std::uint32_t cp);
  // The same for one to four code points on a cell without extra code points
  // yet, in one chunk; nothing changes when it fails.
  std::expected<void, Error> start_grapheme(Row* row, Cell* cell, std::span<const std::uint32_t> cps);
  // Drops the extra codepoints; the row's flag is left as it is.
  void clear_grapheme(Row* row, Cell* cell);

  std::optional<hyperlink::Id> lookup_hyperlink(const Cell* cell) const;
  // Gives the cell hyperlink `id`; the caller's reference on `id` becomes the cell's.
  std::expected<void, Error> set_hyperlink(Row* row, Cell* cell, hyperlink::Id id);
  // Drops the cell's hyperlink; the row's flag is left as it is.
  void clear_hyperlink(Row* row, Cell* cell);

  // Blanks cells [left, end) of a row, giving back their graphemes, links and
  // style references, and recomputes the row's hints.
  void clear_cells(Row* row, std::size_t left, std::size_t end);
  // Exchanges two cells of this page, re-keying their grapheme and hyperlink
  // entries.
  void swap_cells(Cell* a, Cell* b);

  // Moves `count` cells between two different rows of this page.
  void move_cells(Row* src_row, std::size_t src_left, Row* dst_row, std::size_t dst_left,
                  std::size_t count);

  // Copies columns [x_start, min(x_end, cols of both)) of `src_row` in `src`
  // (which may be this page) into the same columns of `dst_row`.
  std::expected<void, CloneError> clone_partial_row_from(Page& src, Row* dst_row,
                                                         const Row* src_row,
                                                         std::size_t x_start, std::size_t x_end);

  // Like clone_partial_row_from but never fails: managed memory that does not
  // fit is dropped (plain codepoint, default style, no link) and one warning
  // is logged. For pages that cannot grow any further.
  void clone_partial_row_degraded(Page& src, Row* dst_row, const Row* src_row,
                                  std::size_t x_start, std::size_t x_end);

  // Smallest capacity that holds rows [y_start, y_end) with their managed
  // memory; fields saturate at their largest value.
  Capacity exact_row_capacity(std::size_t y_start, std::size_t y_end) const;

 private:
  std::expected<void, CloneError> clone_impl(Page& src, Row* dst_row, const Row* src_row,
                                             std::size_t x_start, std::size_t x_end,
                                             bool degrade, std::optional<CloneError>* dropped);
  void clear_grapheme_entry(Cell* cell);
  void zero_rows_up_to(std::uint16_t n);
};

}  // namespace vorlen::terminal::page
