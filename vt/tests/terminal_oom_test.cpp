// Terminal operations whose allocations are refused must leave the screen as
// it was: nothing lost, nothing half-changed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "os/mach.hpp"
#include "support/screen_dump.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"
#include "vorlen/allocator.h"

namespace vorlen::terminal {
namespace {

// Forwards to `inner` until `refuse` is set; then every allocation fails.
struct RefusingAllocator {
  lib::allocator::Allocator inner;
  bool refuse = false;

  static RefusingAllocator& self(void* ctx) { return *static_cast<RefusingAllocator*>(ctx); }
  static void* do_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t) {
    return self(ctx).refuse ? nullptr : self(ctx).inner.raw_alloc(len, a);
  }
  static bool do_resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    if (self(ctx).refuse && n > len) return false;
    return self(ctx).inner.raw_resize(m, len, a, n);
  }
  static void* do_remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n,
                        std::uintptr_t) {
    if (self(ctx).refuse && n > len) return nullptr;
    return self(ctx).inner.raw_remap(m, len, a, n);
  }
  static void do_free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t) {
    self(ctx).inner.raw_free(m, len, a);
  }
  static constexpr VorlenAllocatorVtable kTable{do_alloc, do_resize, do_remap, do_free};
  lib::allocator::Allocator allocator() { return {this, &kTable}; }
};

struct RefusedAllocations : ::testing::Test {
  RefusingAllocator general{lib::allocator::c_allocator()};
  RefusingAllocator pages{os::mach::tagged_page_allocator()};
  Terminal t;

  void SetUp() override {
    terminal::Options o;
    o.cols = 10;
    o.rows = 5;
    o.max_scrollback_bytes = 10000;
    o.page_alloc = pages.allocator();
    ASSERT_TRUE(t.init(nullptr, general.allocator(), o));
  }
  void TearDown() override { refuse(false); }

  void refuse(bool on) {
    general.refuse = on;
    pages.refuse = on;
  }
  void put(std::u32string_view s) {
    for (char32_t c : s) t.print(c);
  }
  void line(std::u32string_view s) {
    put(s);
    t.screen().cursor_absolute(0, t.screen().cursor.y);
    ASSERT_TRUE(t.index());
  }
  std::string dump() { return test::dump_screen(t.screen()); }
};

TEST_F(RefusedAllocations, FullResetKeepsTheScreenItCouldNotRebuild) {
  line(U"one");
  line(U"two");
  const std::string before = dump();

  test::LogCapture log;
  refuse(true);
  t.full_reset();
  refuse(false);

  EXPECT_EQ(dump(), before);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back().message, "full reset could not rebuild the screen, keeping it");
  // The screen still works, and a later reset with memory clears it.
  put(U"x");
  t.full_reset();
  EXPECT_EQ(test::dump_screen(t.screen()).find("one"), std::string::npos);
}

// What the terminal keeps beside its pages (screens, texts, tab stops, an
// owned palette) comes from its allocator; refused, the old state stays.
TEST_F(RefusedAllocations, TerminalStateThatCannotBeStoredStaysAsItWas) {
  const auto text = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  ASSERT_TRUE(t.set_title(text("first")));
  line(U"kept");
  const std::string before = dump();
  color::Palette host = color::default_palette;
  host[1] = {1, 2, 3};

  refuse(true);
  EXPECT_FALSE(t.set_title(text(std::string(600, 't'))));
  EXPECT_FALSE(t.switch_screen_mode(Terminal::ScreenModeKind::mode_1049, true));
  EXPECT_FALSE(t.resize(general.allocator(), {.cols = 600, .rows = 5}));
  EXPECT_FALSE(t.colors.palette.change_default(general.allocator(), host));
  refuse(false);

  EXPECT_EQ(std::string(t.title.begin(), t.title.end()), std::string("first\0", 6));
  EXPECT_EQ(t.screens.active_key, terminal::ScreenSet::Key::primary);
  EXPECT_EQ(t.screens.alternate(), nullptr);
  EXPECT_EQ(t.cols, 10u);
  EXPECT_EQ(t.tabstops.cols(), 10u);
  EXPECT_TRUE(t.colors.palette.base_is_builtin());
  EXPECT_EQ(dump(), before);

  // With memory again each of them works.
  EXPECT_TRUE(t.switch_screen_mode(Terminal::ScreenModeKind::mode_1049, true));
  EXPECT_TRUE(t.switch_screen_mode(Terminal::ScreenModeKind::mode_1049, false));
  EXPECT_TRUE(t.resize(general.allocator(), {.cols = 600, .rows = 5}));
  EXPECT_EQ(t.tabstops.extra_bytes(), 11u);
  EXPECT_TRUE(t.colors.palette.change_default(general.allocator(), host));
  EXPECT_EQ(t.colors.palette[1], (color::RGB{1, 2, 3}));
}

TEST_F(RefusedAllocations, InsertAndDeleteLinesWithoutAPinChangeNothing) {
  line(U"aaa");
  line(U"bbb");
  line(U"ccc");
  t.screen().cursor_absolute(0, 1);

  // Use up the pin pool and the tracked-pin set while allocations are refused.
  PageList& pl = t.screen().pages;
  const page_list::Pin home = *pl.pin(point::active(0, 0));
  std::vector<page_list::Pin*> held;
  refuse(true);
  for (int i = 0; i < 100000; ++i) {
    auto p = pl.track_pin(home);
    if (!p) break;
    held.push_back(*p);
  }
  ASSERT_LT(held.size(), 100000u);

  const std::string before = dump();
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert);
    test::LogCapture log;
    if (insert) t.insert_lines(1);
    else t.delete_lines(1);
    EXPECT_EQ(dump(), before);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].message, std::string(insert ? "insertLines" : "deleteLines") +
                                        " trackPin error err=OutOfMemory");
  }

  refuse(false);
  for (page_list::Pin* p : held) pl.untrack_pin(p);
  t.delete_lines(1);
  EXPECT_NE(dump(), before);
}

TEST_F(RefusedAllocations, SgrListThatCannotBeStoredLeavesThePenAsBeforeTheList) {
  stream::Stream<stream_terminal::Handler> s{std::pmr::get_default_resource(), &t};
  refuse(true);
  test::LogCapture log;
  // New direct colours, each on a cell, until the page has no room for a
  // style; the pen as it was before the list that failed.
  style::Style before;
  auto sgr = [&](const std::string& list) {
    if (!log.lines.empty()) return;
    before = t.screen().cursor.style;
    s.write("\x1b[" + list + "m");
  };
  for (int k = 0; k < 5000 && log.lines.empty(); ++k) {
    sgr("7;38;2;" + std::to_string(k % 256) + ";" + std::to_string(k / 256) + ";9");
    s.write("x");
    sgr("27;1");
  }
  // One error for the whole list, which is undone.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].message, "error handling VT action action=set_attribute err=error.OutOfMemory");
  EXPECT_TRUE(t.screen().cursor.style.eql(before));
  refuse(false);
}

// Printing that runs out of pages names the action that failed and marks the
// stream, whichever path the text took.
TEST(RefusedPrinting, EachPrintPathReportsItsFailure) {
  const struct {
    const char* action;
    std::string unit;
    std::size_t cut;  // the unit goes in two writes cut here; 0: one write
  } cases[] = {
      {"print", "\xc3\xa9", 1},  // a character split across writes is printed on its own
      {"print_repeat", "x\x1b[65535b", 0},
      {"print_slice", std::string(64, 'x'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    RefusingAllocator general{lib::allocator::c_allocator()};
    RefusingAllocator pages{os::mach::tagged_page_allocator()};
    Terminal t;
    terminal::Options o;
    o.cols = 10;
    o.rows = 5;
    o.max_scrollback_bytes = std::uint64_t{1} << 40;
    o.page_alloc = pages.allocator();
    ASSERT_TRUE(t.init(nullptr, general.allocator(), o));
    stream::Stream<stream_terminal::Handler> s{std::pmr::get_default_resource(), &t};
    general.refuse = pages.refuse = true;
    test::LogCapture log;
    const std::string_view unit = c.unit;
    for (int k = 0; k < 1'000'000 && log.lines.empty(); ++k) {
      if (c.cut != 0) s.write(unit.substr(0, c.cut));
      s.write(unit.substr(c.cut));
    }
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].message,
              std::string("error handling VT action action=") + c.action + " err=error.OutOfMemory");
    EXPECT_TRUE(s.action_error);
  }
}

}  // namespace
}  // namespace vorlen::terminal
