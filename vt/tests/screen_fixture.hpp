// Shared pieces of the screen tests: screens, a minimal printer, a page
// allocator that can be made to fail, a log recorder and a reference check.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/log.hpp"
#include "os/mach.hpp"
#include "page_list_fixture.hpp"
#include "support/screen_dump.hpp"
#include "terminal/screen.hpp"

namespace vorlen::test {

using terminal::Screen;
using terminal::page::Cell;
using terminal::page_list::Node;
using terminal::page_list::Pin;
using terminal::style::Color;
using terminal::style::Style;
namespace point = terminal::point;

// Page allocator that fails while `fail` is set.
struct FailingPageAllocator {
  lib::allocator::Allocator inner = os::mach::tagged_page_allocator();
  bool fail = false;

  static void* do_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t) {
    auto* self = static_cast<FailingPageAllocator*>(ctx);
    return self->fail ? nullptr : self->inner.raw_alloc(len, a);
  }
  static bool do_resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    return static_cast<FailingPageAllocator*>(ctx)->inner.raw_resize(m, len, a, n);
  }
  static void* do_remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    auto* self = static_cast<FailingPageAllocator*>(ctx);
    return self->fail ? nullptr : self->inner.raw_remap(m, len, a, n);
  }
  static void do_free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t) {
    static_cast<FailingPageAllocator*>(ctx)->inner.raw_free(m, len, a);
  }
  static constexpr VorlenAllocatorVtable kTable{do_alloc, do_resize, do_remap, do_free};
  lib::allocator::Allocator allocator() { return {this, &kTable}; }
};

// Records log lines while alive.
struct LogRecorder {
  struct Line {
    std::uint32_t level;
    std::string scope;
    std::string message;
  };
  std::vector<Line> lines;

  LogRecorder() { lib::log::set_sink(&sink, this); }
  ~LogRecorder() { lib::log::set_sink(nullptr, nullptr); }
  static void sink(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
                   const char* msg, std::size_t msg_len) {
    static_cast<LogRecorder*>(user)->lines.push_back(
        {level, std::string(scope, scope_len), std::string(msg, msg_len)});
  }
  bool has(std::string_view message) const {
    for (const Line& l : lines)
      if (l.message == message) return true;
    return false;
  }
};

struct ScreenOpts {
  std::uint16_t cols = 10;
  std::uint16_t rows = 5;
  std::optional<std::uint64_t> max_bytes{};
  lib::allocator::Allocator* page_alloc = nullptr;
};

inline void init_screen(Screen& s, ScreenOpts o) {
  terminal::screen::Options opts;
  opts.cols = o.cols;
  opts.rows = o.rows;
  opts.max_scrollback_bytes = o.max_bytes;
  if (o.page_alloc != nullptr) opts.page_alloc = *o.page_alloc;
  ASSERT_TRUE(s.init(nullptr, lib::allocator::c_allocator(), opts).has_value());
}

// Prints one codepoint at the cursor with the pen and link, then moves right
// (a pending wrap at the last column; printing there wraps first).
inline void print(Screen& s, std::uint32_t cp) {
  if (s.cursor.pending_wrap) {
    s.cursor.page_row->set_wraps(true);
    if (s.cursor.y + 1u < s.pages.rows) {
      s.cursor_down(1);
    } else {
      ASSERT_TRUE(s.cursor_scroll_above().has_value());
    }
    s.cursor_horizontal_absolute(0);
    s.cursor.page_row->set_continues(true);
    s.cursor.pending_wrap = false;
  }
  terminal::page::Page& p = s.cursor.page_pin->node->restore();
  s.clear_cells(p, s.cursor.page_row, s.cursor.page_cell, 1);
  Cell c = Cell::init(cp);
  c.set_style_id(s.cursor.style_id);
  c.set_protected(s.cursor.protected_);
  *s.cursor.page_cell = c;
  if (s.cursor.style_id != 0) {
    p.styles.use(p.base(), s.cursor.style_id);
    s.cursor.page_row->set_has_style(true);
  }
  if (s.cursor.hyperlink_id != 0) {
    ASSERT_TRUE(s.cursor_set_hyperlink().has_value());
  }
  if (s.cursor.x + 1u < s.pages.cols) {
    s.cursor_horizontal_absolute(static_cast<std::uint16_t>(s.cursor.x + 1));
  } else {
    s.cursor.pending_wrap = true;
  }
}

inline void print(Screen& s, std::string_view text) {
  for (char ch : text) print(s, static_cast<unsigned char>(ch));
}

// Line feed and carriage return: scrolls above the cursor on the last row.
inline void newline(Screen& s) {
  s.cursor.pending_wrap = false;
  if (s.cursor.y + 1u < s.pages.rows) {
    s.cursor_down(1);
  } else {
    ASSERT_TRUE(s.cursor_scroll_above().has_value());
  }
  s.cursor_horizontal_absolute(0);
}

inline Style rgb_bg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Style st;
  st.bg_color = Color::rgb(r, g, b);
  return st;
}

// Every page's style and link reference counts equal the cells (and the
// cursor) that use them; the cursor's cached addresses match its pin.
inline void expect_consistent(const Screen& s) {
  const Pin& pin = *s.cursor.page_pin;
  EXPECT_EQ(s.cursor.page_row, pin.row());
  EXPECT_EQ(s.cursor.page_cell, pin.cell());
  for (Node* n = s.pages.pages.first; n != nullptr; n = n->next) {
    terminal::page::Page& p = n->restore();
    std::map<std::uint16_t, std::uint32_t> styles, links;
    for (std::uint16_t y = 0; y < p.size.rows; ++y) {
      const terminal::page::Row* row = p.get_row(y);
      const Cell* cells = p.get_cells(row);
      for (std::uint16_t x = 0; x < p.size.cols; ++x) {
        if (cells[x].style_id() != 0) {
          ++styles[cells[x].style_id()];
          EXPECT_TRUE(row->has_style()) << "row " << y;
        }
        if (cells[x].hyperlink()) {
          auto id = p.lookup_hyperlink(&cells[x]);
          ASSERT_TRUE(id.has_value());
          ++links[*id];
          EXPECT_TRUE(row->has_hyperlink());
        }
      }
    }
    if (n == pin.node) {
      if (s.cursor.style_id != 0) ++styles[s.cursor.style_id];
      if (s.cursor.hyperlink_id != 0) ++links[s.cursor.hyperlink_id];
    }
    std::uint64_t live_styles = 0;
    for (std::uint16_t id = 1; id < p.styles.next_id; ++id) {
      const auto want = styles.count(id) ? styles[id] : 0u;
      EXPECT_EQ(p.styles.ref_count(p.base(), id), want) << "style " << id;
      if (want > 0) ++live_styles;
    }
    EXPECT_EQ(p.styles.living, live_styles);
    for (std::uint16_t id = 1; id < p.hyperlink_set.next_id; ++id) {
      const auto want = links.count(id) ? links[id] : 0u;
      EXPECT_EQ(p.hyperlink_set.ref_count(p.base(), id), want) << "link " << id;
    }
  }
}

}  // namespace vorlen::test
