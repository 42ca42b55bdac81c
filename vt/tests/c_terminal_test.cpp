#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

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

// Sizes of what this thread takes from the process heap (malloc, operator
// new) while `watching`, through the sanitizer's allocation hook; the host
// allocators below do not count.
struct ProcessHeapWatch {
  static inline thread_local bool watching = false;
  static inline thread_local bool in_host = false;
  static inline thread_local std::vector<std::size_t>* seen = nullptr;

  // False where the hook is missing (a build without AddressSanitizer).
  static bool install();
};

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
bool ProcessHeapWatch::install() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                    [](const volatile void*, std::size_t n) {
                                      if (!watching || in_host || seen == nullptr) return;
                                      watching = false;  // the vector's own growth
                                      seen->push_back(n);
                                      watching = true;
                                    },
                                    [](const volatile void*) {}) != 0;
  return installed;
}
#else
bool ProcessHeapWatch::install() { return false; }
#endif

// Counts what a host's allocator holds.
struct HostHeap {
  std::size_t live = 0;
  std::size_t peak = 0;

  static void* alloc(void* c, std::size_t len, std::uint8_t align, std::uintptr_t) {
    auto& h = *static_cast<HostHeap*>(c);
    h.live += len;
    h.peak = std::max(h.peak, h.live);
    const std::size_t a = std::max<std::size_t>(std::size_t{1} << align, sizeof(void*));
    ProcessHeapWatch::in_host = true;
    void* p = std::aligned_alloc(a, (len + a - 1) / a * a);
    ProcessHeapWatch::in_host = false;
    return p;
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

// A terminal made with a host allocator takes nothing from the process heap:
// screens, texts, palettes, tab stops and settings all come from the host.
TEST(CTerminal, NothingComesFromTheProcessHeap) {
  if (!ProcessHeapWatch::install()) GTEST_SKIP() << "needs the AddressSanitizer allocation hook";
  // Everything the cases write is made before the watch starts.
  const auto write = [](VorlenTerminal t, std::string_view s) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "\x1b[3" + std::to_string(i % 8) + ";1mline " + std::to_string(i) + "\x1b[0m\r\n";
  const std::string long_texts =
      "\x1b]2;" + std::string(900, 't') + "\x07\x1b]7;file:///" + std::string(3000, 'd') + "\x07";
  const std::string dir = "/tmp/kitty-images";
  const VorlenString dir_text{reinterpret_cast<const std::uint8_t*>(dir.data()), dir.size()};
  struct Case {
    const char* name;
    std::function<void(VorlenTerminal)> run;
  };
  const Case cases[] = {
      {"styled text scrolling into history", [&](VorlenTerminal t) { write(t, lines); }},
      {"title and working folder, growing",
       [&](VorlenTerminal t) {
         write(t, "\x1b]2;short\x07\x1b]7;file:///tmp\x07");
         write(t, long_texts);
       }},
      {"alternate screen, full reset",
       [&](VorlenTerminal t) {
         write(t, "\x1b[?1049halt\x1b[?1049l\x1b[?47hx\x1b[?47l");
         write(t, "\x1b" "c" "after");
         write(t, "\x1b[?1049h\x1b" "c");
       }},
      {"grapheme clusters",
       [&](VorlenTerminal t) {
         write(t, "\x1b[?2027h\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd e\xcc\x81\xcc\xa3 \xe2\x9d\xa4\xef\xb8\x8f");
         write(t, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 x");
       }},
      {"hyperlinks", [&](VorlenTerminal t) { write(t, "\x1b]8;id=a;http://x/\x07link\x1b]8;;\x07 plain"); }},
      {"palette from the program and from the host",
       [&](VorlenTerminal t) {
         write(t, "\x1b]4;1;rgb:10/20/30\x07\x1b]104;1\x07");
         std::array<VorlenRgb, 256> pal{};
         pal[3] = {1, 2, 3};
         ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_PALETTE, pal.data()), VORLEN_SUCCESS);
       }},
      {"wide resize (tab stops past column 512)",
       [&](VorlenTerminal t) {
         ASSERT_EQ(vorlen_terminal_resize(t, 600, 10, 0, 0), VORLEN_SUCCESS);
         write(t, "\tx\x1b[3g\x1bH");
       }},
      {"kitty temporary folder",
       [&](VorlenTerminal t) {
         ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_KITTY_TEMP_DIR, &dir_text), VORLEN_SUCCESS);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once unwatched, so that process-wide tables built on first use do not count.
    for (const bool watch : {false, true}) {
      HostHeap heap;
      const VorlenAllocator host{&heap, &HostHeap::kVtable};
      std::vector<std::size_t> seen;
      seen.reserve(64);
      ProcessHeapWatch::seen = &seen;
      ProcessHeapWatch::watching = watch;
      VorlenTerminal t = nullptr;
      ASSERT_EQ(vorlen_terminal_new(&host, &t, 80, 24), VORLEN_SUCCESS);
      c.run(t);
      vorlen_terminal_free(t);
      ProcessHeapWatch::watching = false;
      ProcessHeapWatch::seen = nullptr;
      EXPECT_EQ(seen, std::vector<std::size_t>{}) << "sizes taken from the process heap";
      EXPECT_EQ(heap.live, 0u);
    }
  }
}

}  // namespace
