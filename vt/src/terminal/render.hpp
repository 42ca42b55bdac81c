// A per-frame copy of what a terminal's viewport shows, for a painter that
// must not walk the pages while it draws: one render row per visible row with
// its cells, grapheme code points and resolved styles, each row's selected
// columns, the cursor and the colours, and what changed since the painter
// last cleaned the copy. An update copies again only the rows that changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>

#include "lib/allocator.hpp"
#include "terminal/page_list.hpp"
#include "terminal/palette.hpp"
#include "terminal/selection.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal {

class Terminal;
class Screen;

namespace render {

enum class Error : std::uint8_t { OutOfMemory };

// A growable array of trivially copyable values on a library allocator.
// Plain data: the owner releases it with `deinit`.
template <class T>
struct Buf {
  static_assert(std::is_trivially_copyable_v<T>);

  T* ptr = nullptr;
  std::uint32_t len = 0;
  std::uint32_t cap = 0;

  std::span<T> items() const { return {ptr, len}; }
  T& operator[](std::size_t i) const { return ptr[i]; }

  std::expected<void, Error> reserve(lib::allocator::Allocator a, std::uint32_t n) {
    if (n <= cap) return {};
    auto mem = a.alloc<T>(n);
    if (!mem) return std::unexpected(Error::OutOfMemory);
    if (len != 0) std::memcpy(static_cast<void*>(mem->data()), ptr, sizeof(T) * len);
    if (cap != 0) a.free(std::span<T>(ptr, cap));
    ptr = mem->data();
    cap = n;
    return {};
  }
  // New elements [len, n) are set to `fill`.
  std::expected<void, Error> resize(lib::allocator::Allocator a, std::uint32_t n, const T& fill) {
    if (n > cap)
      if (auto r = reserve(a, std::max(n, cap + cap / 2 + 4)); !r) return r;
    for (std::uint32_t i = len; i < n; ++i) ptr[i] = fill;
    len = n;
    return {};
  }
  std::expected<void, Error> push(lib::allocator::Allocator a, const T& v) {
    if (auto r = resize(a, len + 1, v); !r) return r;
    return {};
  }
  void clear() { len = 0; }
  void deinit(lib::allocator::Allocator a) {
    if (cap != 0) a.free(std::span<T>(ptr, cap));
    *this = {};
  }
};

enum class Dirty : std::uint8_t { clean = 0, partial = 1, full = 2 };

// Extra code points of a grapheme cell, as a slice of its row's arena.
struct Grapheme {
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};

// Consecutive styled cells of one row with the same style id and content
// kind; a styled grapheme cell is a run of its own.
struct StyleRun {
  style::Style style{};
  std::uint16_t row = 0;
  std::uint16_t x = 0;
  std::uint16_t end = 0;  // exclusive
  style::Id id = 0;
  std::uint8_t kind = 0;
};

struct RowSelection {
  std::uint16_t start = 0;
  std::uint16_t end = 0;  // inclusive
  bool present = false;
  bool operator==(const RowSelection&) const = default;
};

struct Row {
  Buf<std::uint32_t> arena{};  // grapheme code points
  page_list::Node* node = nullptr;
  std::uint16_t y = 0;
  std::uint64_t serial = 0;
  std::uint64_t raw = 0;
  Buf<std::uint64_t> cells{};
  Buf<Grapheme> graphemes{};  // valid for grapheme cells only
  Buf<style::Style> styles{};
  Buf<StyleRun> runs{};
  RowSelection selection{};
  bool dirty = false;

  std::span<const std::uint32_t> grapheme(std::size_t x) const {
    const Grapheme g = graphemes[x];
    return {arena.ptr + g.offset, g.count};
  }
};

struct Cursor {
  std::uint64_t cell = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  style::Style pen{};
  std::uint32_t visual_style = 1;  // 0 bar, 1 block, 2 underline, 3 hollow block
  bool visible = true;
  bool blinking = false;
  bool flag = false;
  // Set only when the cursor's row is a viewport row.
  bool in_viewport = false;
  std::uint16_t viewport_x = 0;
  std::uint16_t viewport_y = 0;
  bool wide_tail = false;
};

class RenderState {
 public:
  using Allocator = lib::allocator::Allocator;

  explicit RenderState(Allocator a) : alloc_(a) {}
  RenderState(const RenderState&) = delete;
  RenderState& operator=(const RenderState&) = delete;
  ~RenderState();

  // Refreshes the copy from the terminal's viewport and consumes the
  // terminal's dirty marks. After a failure the state is partly updated and
  // the next update redraws everything.
  std::expected<void, Error> update(Terminal& t);
  // Dirty back to clean, every row's dirty byte cleared.
  void clean();

  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
  Dirty dirty = Dirty::clean;
  Cursor cursor{};
  color::RGB background{0, 0, 0};
  color::RGB foreground{0xFF, 0xFF, 0xFF};
  std::optional<color::RGB> cursor_color{};
  color::Palette palette = color::default_palette;
  std::uint32_t extra_rows = 0;
  std::uint32_t extra_rows_used = 0;

  std::span<Row> render_rows() const { return row_list_.items(); }

 private:
  bool needs_full(Terminal& t, const page_list::Pin& top) const;
  void copy_cursor_and_colors(Terminal& t, bool full);
  std::expected<void, Error> resize_rows(std::uint16_t n);
  std::expected<void, Error> build_row(Row& r, page::Page& p, const page::Row* prow);
  std::expected<void, Error> collect_runs(Row& r, page::Page& p);
  void apply_runs(Row& r);
  // Returns whether any row's range changed.
  bool update_selection(Screen& s, const page_list::Pin& top, bool full, bool rebuilt);

  Allocator alloc_;
  Buf<Row> row_list_{};
  Buf<StyleRun> run_list_{};
  bool updated_ = false;
  bool force_full_ = false;
  const Screen* screen_ = nullptr;
  std::uint32_t screen_key_ = 0;
  std::uint64_t screen_generation_ = 0;
  page_list::Node* top_node_ = nullptr;
  std::uint16_t top_y_ = 0;
  std::uint8_t viewport_kind_ = 0;
  std::optional<Selection> selection_{};
};

}  // namespace render
}  // namespace vorlen::terminal
