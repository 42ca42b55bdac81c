#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

using vorlen::terminal::Selection;
using vorlen::terminal::point::Tag;

// Counts live bytes so that a test can see every block come back.
struct CountingHeap {
  std::ptrdiff_t live = 0;
  int allocs = 0;
  static CountingHeap& of(void* ctx) { return *static_cast<CountingHeap*>(ctx); }
  static void* alloc(void* ctx, size_t len, uint8_t, uintptr_t) {
    of(ctx).live += static_cast<std::ptrdiff_t>(len);
    ++of(ctx).allocs;
    return std::malloc(len);
  }
  static bool resize(void*, void*, size_t, uint8_t, size_t, uintptr_t) { return false; }
  static void* remap(void*, void*, size_t, uint8_t, size_t, uintptr_t) { return nullptr; }
  static void free(void* ctx, void* mem, size_t len, uint8_t, uintptr_t) {
    of(ctx).live -= static_cast<std::ptrdiff_t>(len);
    std::free(mem);
  }
  static constexpr VorlenAllocatorVtable kVtable{alloc, resize, remap, free};
  VorlenAllocator record() { return {this, &kVtable}; }
};

class SelectionFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(nullptr, &t_, 10, 3), VORLEN_SUCCESS);
    write("hello <&>");
  }
  void TearDown() override { vorlen_terminal_free(t_); }

  void write(std::string_view s) {
    vorlen_terminal_vt_write(t_, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  vorlen::terminal::page_list::Pin pin(std::uint16_t x, std::uint32_t y) {
    return *t_->terminal.screen().pages.pin({Tag::active, x, y});
  }
  void select(std::uint16_t x0, std::uint16_t x1) {
    t_->terminal.screen().selection = Selection::init(pin(x0, 0), pin(x1, 0));
  }
  static VorlenSelectionFormatOptions options(uint32_t emit = VORLEN_FORMAT_EMIT_PLAIN) {
    VorlenSelectionFormatOptions o{};
    o.size = sizeof(o);
    o.emit = emit;
    return o;
  }
  // Formats and frees; the text, or the result code when it is not 0.
  std::string format(const VorlenSelectionFormatOptions& o, int32_t* rc_out = nullptr) {
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    size_t len = 7;
    const int32_t rc = vorlen_terminal_selection_format_alloc(t_, nullptr, &out, &len, o);
    if (rc_out != nullptr) *rc_out = rc;
    std::string text(reinterpret_cast<const char*>(out), len);
    if (rc != VORLEN_SUCCESS || len == 0) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(len, 0u);
    }
    vorlen_free(nullptr, out, len);
    return text;
  }

  VorlenTerminal t_ = nullptr;
};

TEST_F(SelectionFormat, ErrorsLeaveNothing) {
  int32_t rc = 0;
  format(options(), &rc);
  EXPECT_EQ(rc, VORLEN_NO_VALUE);  // no selection anywhere

  select(0, 4);
  auto small = options();
  small.size = 16;
  format(small, &rc);
  EXPECT_EQ(rc, VORLEN_INVALID_VALUE);
  format(options(3), &rc);
  EXPECT_EQ(rc, VORLEN_INVALID_VALUE);

  VorlenSelection rec{64, {24, nullptr, 0, 0}, {24, nullptr, 0, 0}, false};
  auto with_record = options();
  with_record.selection = &rec;
  format(with_record, &rc);
  EXPECT_EQ(rc, VORLEN_INVALID_VALUE);  // no page node
  rec.start.node = rec.end.node = pin(0, 0).node;
  rec.end.y = 60000;
  format(with_record, &rc);
  EXPECT_EQ(rc, VORLEN_INVALID_VALUE);  // a row outside the page

  uint8_t* out = nullptr;
  size_t len = 0;
  EXPECT_EQ(vorlen_terminal_selection_format_alloc(nullptr, nullptr, &out, &len, options()),
            VORLEN_INVALID_VALUE);
}

TEST_F(SelectionFormat, FormsOfTheCurrentSelection) {
  select(1, 4);
  EXPECT_EQ(format(options()), "ello");

  const std::string vt = format(options(VORLEN_FORMAT_EMIT_VT));
  // The palette, the cells, then the cursor's SGR.
  EXPECT_TRUE(vt.starts_with("\x1b]4;0;rgb:"));
  EXPECT_TRUE(vt.ends_with("\x1b\\ello\x1b[0m"));

  select(6, 9);
  const std::string html = format(options(VORLEN_FORMAT_EMIT_HTML));
  EXPECT_TRUE(html.starts_with("<style>:root{--vt-palette-0: #"));
  EXPECT_TRUE(html.ends_with(
      "}</style><div style=\"font-family: monospace; white-space: pre;\">&lt;&amp;&gt;</div>"));
}

TEST_F(SelectionFormat, RecordSelectionAndEmptyArea) {
  VorlenSelection rec{64, {24, pin(0, 0).node, 0, 0}, {24, pin(0, 0).node, 4, 0}, false};
  auto o = options();
  o.selection = &rec;
  EXPECT_EQ(format(o), "hello");

  // Blank cells only: success with no buffer.
  rec.start.y = rec.end.y = 2;
  int32_t rc = -9;
  EXPECT_EQ(format(o, &rc), "");
  EXPECT_EQ(rc, VORLEN_SUCCESS);
}

TEST_F(SelectionFormat, SelectionSetThroughTheTerminalOption) {
  const VorlenSelection rec{64, {24, pin(6, 0).node, 6, 0}, {24, pin(8, 0).node, 8, 0}, false};
  ASSERT_EQ(vorlen_terminal_set(t_, VORLEN_TERMINAL_OPT_SELECTION, &rec), VORLEN_SUCCESS);
  auto o = options();
  o.unwrap = 0xFE;  // only bit 0 counts
  EXPECT_EQ(format(o), "<&>");
  ASSERT_EQ(vorlen_terminal_set(t_, VORLEN_TERMINAL_OPT_SELECTION, nullptr), VORLEN_SUCCESS);
  int32_t rc = 0;
  format(o, &rc);
  EXPECT_EQ(rc, VORLEN_NO_VALUE);
}

TEST_F(SelectionFormat, BufferComesFromTheCallersAllocator) {
  select(0, 4);
  CountingHeap heap;
  const VorlenAllocator a = heap.record();
  uint8_t* out = nullptr;
  size_t len = 0;
  ASSERT_EQ(vorlen_terminal_selection_format_alloc(t_, &a, &out, &len, options()), VORLEN_SUCCESS);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(out), len), "hello");
  EXPECT_EQ(heap.live, static_cast<std::ptrdiff_t>(len));  // exactly the output's length
  vorlen_free(&a, out, len);
  EXPECT_EQ(heap.live, 0);

  EXPECT_EQ(vorlen_alloc(&a, 0), nullptr);
  const int before = heap.allocs;
  void* p = vorlen_alloc(&a, 5);
  ASSERT_NE(p, nullptr);
  vorlen_free(&a, p, 5);
  vorlen_free(&a, nullptr, 5);
  EXPECT_EQ(heap.allocs, before + 1);
  EXPECT_EQ(heap.live, 0);
}

}  // namespace
