#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory_resource>
#include <string>

#include "support/vt_driver.hpp"
#include "terminal/stream.hpp"
#include "vorlen.h"

namespace {

using vorlen::test::drive;

TEST(CTerminal, Utf8Decoding) {
  struct Case {
    std::string bytes;
    std::string row;
  };
  const Case cases[] = {
      {"h\xc3\xa9llo", "h\xc3\xa9llo"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    const auto run = drive(c.bytes, 20, 3);
    EXPECT_EQ(run.screen.substr(0, run.screen.find('\n')), c.row) << run.text();
  }
}

TEST(CTerminal, EverySplitGivesTheSameScreen) {
  const std::string bytes =
      "h\xc3\xa9llo \xe4\xb8\xad\xf0\x9f\x98\x80 e\xcc\x81 \xc0\xaf\xed\xa0\x80"
      "\x1b[31mred\x1b[0m\x1b]2;title\x07\x1b[2K!";
  const std::string want = drive(bytes, 12, 4).text();
  for (std::size_t at = 1; at < bytes.size(); ++at) {
    ASSERT_EQ(drive(bytes, 12, 4, {at}).text(), want) << "split at " << at;
  }
  // Byte at a time.
  std::vector<std::size_t> all;
  for (std::size_t at = 1; at < bytes.size(); ++at) all.push_back(at);
  EXPECT_EQ(drive(bytes, 12, 4, all).text(), want);
}

TEST(CTerminal, ParserLimitsAndWarnings) {
  std::string params;
  for (int i = 1; i <= 25; ++i) params += (i > 1 ? ";" : "") + std::to_string(i);
  vorlen::terminal::stream::reset_once_for_test();
  // The 25th parameter drops the sequence: nothing is printed.
  auto run = drive("a\x1b[" + params + "@b", 10, 2);
  EXPECT_EQ(run.screen, "ab\n@2,0");

  run = drive("\x1b[1:2Hx", 10, 2);
  EXPECT_EQ(run.screen, "x\n@1,0");
  ASSERT_EQ(run.log.size(), 1u);
  EXPECT_EQ(run.log[0].level, 1u);
  EXPECT_EQ(run.log[0].message,
            "CSI colon or mixed separators only allowed for 'm' command, got: ESC [  { 1, 2 } H");
}

TEST(CTerminal, TitleAndPwd) {
  const auto run = drive("\x1b]2;hi\x07\x1b]7;file:///tmp\x07", 10, 2);
  EXPECT_EQ(run.title, "hi");
  EXPECT_EQ(run.pwd, "file:///tmp");
}

TEST(CTerminal, NullHandlesAndBadSizes) {
  VorlenTerminal t = reinterpret_cast<VorlenTerminal>(0x1);
  EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 0, 5), VORLEN_INVALID_VALUE);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 5, 0), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_new(nullptr, nullptr, 5, 5), VORLEN_INVALID_VALUE);
  EXPECT_EQ(vorlen_terminal_resize(nullptr, 5, 5, 0, 0), VORLEN_INVALID_VALUE);
  vorlen_terminal_vt_write(nullptr, reinterpret_cast<const std::uint8_t*>("x"), 1);
  vorlen_terminal_scroll_viewport(nullptr, {VORLEN_SCROLL_VIEWPORT_TOP, 0});
  vorlen_terminal_free(nullptr);

  ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 1, 1), VORLEN_SUCCESS);
  ASSERT_NE(t, nullptr);
  // Freed in the middle of an OSC: nothing leaks.
  vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>("\x1b]2;abc"), 7);
  EXPECT_EQ(vorlen_terminal_resize(t, 10, 3, 80, 48), VORLEN_SUCCESS);
  vorlen_terminal_free(t);
}

// Counts what a host's allocator holds.
struct HostHeap {
  std::size_t live = 0;
  std::size_t peak = 0;

  static void* alloc(void* c, std::size_t len, std::uint8_t align, std::uintptr_t) {
    auto& h = *static_cast<HostHeap*>(c);
    h.live += len;
    h.peak = std::max(h.peak, h.live);
    const std::size_t a = std::max<std::size_t>(std::size_t{1} << align, sizeof(void*));
    return std::aligned_alloc(a, (len + a - 1) / a * a);
  }
  static bool resize(void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) { return false; }
  static void* remap(void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) { return nullptr; }
  static void free(void* c, void* mem, std::size_t len, std::uint8_t, std::uintptr_t) {
    static_cast<HostHeap*>(c)->live -= len;
    std::free(mem);
  }
  static constexpr VorlenAllocatorVtable kVtable = {&alloc, &resize, &remap, &free};
};

// Counts what reaches the process's default memory resource while installed.
struct CountingResource final : std::pmr::memory_resource {
  std::size_t bytes = 0;
  std::pmr::memory_resource* previous = std::pmr::set_default_resource(this);
  ~CountingResource() override { std::pmr::set_default_resource(previous); }

  void* do_allocate(std::size_t n, std::size_t a) override {
    bytes += n;
    return previous->allocate(n, a);
  }
  void do_deallocate(void* p, std::size_t n, std::size_t a) override { previous->deallocate(p, n, a); }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

TEST(CTerminal, StringBuffersComeFromTheCreationAllocator) {
  HostHeap heap;
  const VorlenAllocator host{&heap, &HostHeap::kVtable};
  CountingResource process;
  VorlenTerminal t = nullptr;
  ASSERT_EQ(vorlen_terminal_new(&host, &t, 10, 5), VORLEN_SUCCESS);
  const std::uint64_t cap = 1 << 20;
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES, &cap), VORLEN_SUCCESS);
  const auto write = [&](const std::string& s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const std::size_t before = heap.live;
  write("\x1b]2;" + std::string(100'000, 'Y'));  // a title still arriving
  EXPECT_GE(heap.live - before, 65'536u);
  write("\x07\x1bP+q" + std::string(4'000, '6'));  // an XTGETTCAP request still arriving
  write("\x1b\\\x1b[1;");                          // a CSI left open
  EXPECT_EQ(process.bytes, 0u);
  vorlen_terminal_free(t);
  EXPECT_EQ(heap.live, 0u);
}

}  // namespace
