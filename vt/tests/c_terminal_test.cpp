#include <gtest/gtest.h>

#include <gmock/gmock.h>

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
using vorlen::test::LogCapture;
using vorlen::test::LogLine;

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

// Counts what a host's allocator holds; refuses every allocation while
// `refuse` is set.
struct HostHeap {
  std::size_t live = 0;
  std::size_t peak = 0;
  bool refuse = false;

  static void* alloc(void* c, std::size_t len, std::uint8_t align, std::uintptr_t) {
    auto& h = *static_cast<HostHeap*>(c);
    if (h.refuse) return nullptr;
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

// A terminal on a HostHeap that answers clipboard writes "done, remember"
// and takes unknown sequences of up to 1 MiB.
struct HeapTerminal {
  HostHeap heap;
  VorlenAllocator host{&heap, &HostHeap::kVtable};
  VorlenTerminal t = nullptr;
  std::string replies;
  int clipboard_writes = 0;
  std::vector<std::size_t> unknown;  // sizes of the reported sequences

  HeapTerminal() {
    EXPECT_EQ(vorlen_terminal_new(&host, &t, 20, 3), VORLEN_SUCCESS);
    const std::uint64_t capture = 1 << 20;
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE_MAX_BYTES, &capture), VORLEN_SUCCESS);
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_USERDATA, this), VORLEN_SUCCESS);
    const auto on_pty = +[](VorlenTerminal, void* user, const std::uint8_t* b, std::size_t n) {
      static_cast<HeapTerminal*>(user)->replies.append(reinterpret_cast<const char*>(b), n);
    };
    const auto on_write = +[](VorlenTerminal, void* user, const VorlenClipboardWriteRequest* r) {
      ++static_cast<HeapTerminal*>(user)->clipboard_writes;
      const VorlenClipboardWriteResult done{sizeof(VorlenClipboardWriteResult), VORLEN_CLIPBOARD_WRITE_DONE, 1};
      r->reply(r->reply_context, &done);
    };
    const auto on_unknown = +[](VorlenTerminal, void* user, const VorlenUnknownSequence* u) {
      static_cast<HeapTerminal*>(user)->unknown.push_back(u->bytes.len);
    };
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(on_pty)),
              VORLEN_SUCCESS);
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE, reinterpret_cast<const void*>(on_write)),
              VORLEN_SUCCESS);
    EXPECT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_UNKNOWN_SEQUENCE, reinterpret_cast<const void*>(on_unknown)),
              VORLEN_SUCCESS);
  }
  ~HeapTerminal() { free(); }
  void free() {
    vorlen_terminal_free(t);
    t = nullptr;
  }
  void write(std::string_view bytes) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
};

// Sequences kept short enough for the OSC parser's inline buffer, so that
// only the handler's own state reaches the allocator.
std::string k5522(std::string_view meta, std::string_view payload = {}) {
  return "\x1b]5522;" + std::string(meta) + ";" + std::string(payload) + "\x1b\\";
}
std::string k72(std::string_view meta, std::string_view payload) {
  return "\x1b]72;" + std::string(meta) + ";" + std::string(payload) + "\x1b\\";
}
const std::string kPlain = "dGV4dC9wbGFpbg==";      // "text/plain"
const std::string kChunk(1'600, 'A');               // 1,200 zero bytes
std::string wdata(int chunks) {
  std::string out;
  for (int i = 0; i < chunks; ++i) out += k5522("type=wdata:mime=" + kPlain, kChunk);
  return out;
}
// Opens a write named "vim" under a 120-byte password of "x" or "y" bytes.
std::string open_write(char password) {
  const std::string group = password == 'x' ? "eHh4" : "eXl5";  // "xxx", "yyy"
  std::string pw;
  for (int i = 0; i < 40; ++i) pw += group;
  return k5522("type=write:id=w:name=dmlt:pw=" + pw);
}
const std::string kCommit = k5522("type=wdata");

TEST(CTerminal, PendingHandlerStateComesFromTheCreationAllocator) {
  struct Case {
    std::string name;
    std::string before;   // sent first; what it leaves is not counted
    std::string pending;  // leaves state behind in the handler
    std::size_t held;     // bytes that state holds at least
  };
  const std::string alias = k5522("type=walias:mime=" + kPlain, "VVRGOF9TVFJJTkcgVEVYVA==");  // UTF8_STRING TEXT
  std::string registration = k72("t=a:i=1:m=1", std::string(1'600, 'x'));
  for (int i = 0; i < 11; ++i) registration += k72("m=1", std::string(1'600, 'x'));
  const Case cases[] = {
      {"kitty write left open", open_write('x') + kCommit, open_write('x') + wdata(16) + alias, 16 * 1'200},
      {"remembered kitty grant", open_write('x') + kCommit, open_write('y') + kCommit, 120},
      {"unknown APC string", "", "\x1b_" + std::string(20'000, 'x'), 20'000},
      {"kitty drop registration", "", registration, 12 * 1'600},
  };
  for (const Case& c : cases) {
    CountingResource process;
    HeapTerminal term;
    term.write(c.before);
    const std::size_t before = term.heap.live;
    term.write(c.pending);
    EXPECT_GE(term.heap.live - before, c.held) << c.name;
    EXPECT_THAT(term.unknown, ::testing::IsEmpty()) << c.name;
    term.free();
    EXPECT_EQ(process.bytes, 0u) << c.name;
    EXPECT_EQ(term.heap.live, 0u) << c.name;
  }
}

TEST(CTerminal, HostRefusingMidSequenceAffectsOnlyThatSequence) {
  struct Case {
    std::string name;
    std::string opening;  // sent while the host gives memory
    std::string refused;  // sent while it refuses
    std::string warning;
    std::string reply = "";  // what the program is told
    std::vector<std::size_t> reported = {};  // unknown sequences reported
  };
  const Case cases[] = {
      {"kitty write", open_write('x') + wdata(1), wdata(3) + kCommit,
       "error handling kitty clipboard err=error.OutOfMemory", "\x1b]5522;type=write:status=EIO:id=w\x1b\\"},
      // Kept as far as it fitted and reported as cut.
      {"APC capture", "\x1b_" + std::string(100, 'x'), std::string(5'000, 'x') + "\x1b\\", "", "", {100}},
      {"kitty drop registration", k72("t=a:i=1:m=1", "text/plain"), k72("m=0", std::string(1'600, 'x')),
       "error handling kitty dnd err=error.OutOfMemory"},
      {"title report", "\x1b]2;" + std::string(100, 't') + "\x07", "\x1b[21t", "error reporting title err=error.OutOfMemory"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    HeapTerminal term;
    const bool on = true;
    ASSERT_EQ(vorlen_terminal_set(term.t, VORLEN_TERMINAL_OPT_TITLE_REPORT, &on), VORLEN_SUCCESS);
    term.write(c.opening);
    term.heap.refuse = true;
    term.write(c.refused);
    if (!c.warning.empty()) {
      EXPECT_THAT(log.lines, ::testing::Contains(::testing::AllOf(::testing::Field(&LogLine::scope, "stream_terminal"),
                                                                  ::testing::Field(&LogLine::message, c.warning))))
          << c.name;
    }
    EXPECT_EQ(term.replies, c.reply) << c.name;
    term.replies.clear();
    EXPECT_EQ(term.clipboard_writes, 0) << c.name;
    EXPECT_EQ(term.unknown, c.reported) << c.name;
    term.unknown.clear();

    // Text still prints while the host refuses; a write and an APC string
    // work again once it gives memory.
    term.write("ok");
    EXPECT_EQ(vorlen::test::dump_screen(term.t->terminal.screen()), "ok\n@2,0") << c.name;
    term.heap.refuse = false;
    term.write(k5522("type=write:id=v") + wdata(2) + kCommit + "\x1b_" + std::string(3'000, 'y') + "\x1b\\");
    EXPECT_EQ(term.replies, "\x1b]5522;type=write:status=DONE:id=v\x1b\\") << c.name;
    EXPECT_EQ(term.clipboard_writes, 1) << c.name;
    EXPECT_THAT(term.unknown, ::testing::ElementsAre(3'000u)) << c.name;
    term.free();
    EXPECT_EQ(term.heap.live, 0u) << c.name;
  }
}

// A terminal made with a host allocator takes nothing from the process heap:
// screens, texts, palettes, tab stops, settings, the handler's state and the
// replies it builds all come from the host.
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
  const std::string alias = k5522("type=walias:mime=" + kPlain, "VVRGOF9TVFJJTkcgVEVYVA==");
  const std::string kitty_write = open_write('x') + wdata(2) + alias + kCommit + open_write('y') + kCommit;
  const std::string apc = "\x1b_" + std::string(3'000, 'x') + "\x1b\\";
  std::string registration = k72("t=a:i=1:m=1", std::string(1'600, 'x'));
  for (int i = 0; i < 3; ++i) registration += k72("m=1", std::string(1'600, 'x'));
  const Case cases[] = {
      {"styled text scrolling into history", [&](VorlenTerminal t) { write(t, lines); }},
      {"replies: DECRQSS, XTGETTCAP, colours, title",
       [&](VorlenTerminal t) {
         const bool on = true;
         ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_TITLE_REPORT, &on), VORLEN_SUCCESS);
         write(t, "\x1b]2;a title\x07\x1b[21t\x1bP$qm\x1b\\\x1bP$qr\x1b\\\x1bP+q544e;636f6c6f7273;6b6631\x1b\\");
         write(t, "\x1b]4;1;?;2;?;3;?\x07\x1b]10;?\x07\x1b]11;?\x1b\\\x1b[?996n");
       }},
      {"kitty clipboard write, alias and grants", [&](VorlenTerminal t) { write(t, kitty_write); }},
      {"unknown APC string", [&](VorlenTerminal t) { write(t, apc); }},
      {"kitty drop registration", [&](VorlenTerminal t) { write(t, registration); }},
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
      std::vector<std::size_t> seen;
      seen.reserve(64);
      ProcessHeapWatch::seen = &seen;
      ProcessHeapWatch::watching = watch;
      HeapTerminal term;
      // The test's own record of replies and reports.
      ProcessHeapWatch::watching = false;
      term.replies.reserve(1 << 16);
      term.unknown.reserve(64);
      ProcessHeapWatch::watching = watch;
      c.run(term.t);
      term.free();
      ProcessHeapWatch::watching = false;
      ProcessHeapWatch::seen = nullptr;
      EXPECT_EQ(seen, std::vector<std::size_t>{}) << "sizes taken from the process heap";
      EXPECT_EQ(term.heap.live, 0u);
    }
  }
}

}  // namespace
