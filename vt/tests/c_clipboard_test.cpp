// Clipboard callbacks of the C handle: the records the host receives, its
// answers, and switching the feature on and off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "log_capture.hpp"
#include "vorlen.h"

namespace vorlen::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace st = terminal::stream_terminal;

std::string str(const VorlenString& t) { return {reinterpret_cast<const char*>(t.ptr), t.len}; }
VorlenString txt(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Counts the allocations of one size while armed.
struct CountingHeap {
  std::size_t watched = 0;
  int allocs = 0;
  int frees = 0;

  static void* alloc(void* c, std::size_t len, std::uint8_t align, std::uintptr_t) {
    auto& h = *static_cast<CountingHeap*>(c);
    if (len == h.watched) ++h.allocs;
    const std::size_t a = std::max<std::size_t>(std::size_t{1} << align, sizeof(void*));
    return std::aligned_alloc(a, (len + a - 1) / a * a);
  }
  static bool resize(void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) { return false; }
  static void* remap(void*, void*, std::size_t, std::uint8_t, std::size_t, std::uintptr_t) { return nullptr; }
  static void free(void* c, void* mem, std::size_t len, std::uint8_t, std::uintptr_t) {
    auto& h = *static_cast<CountingHeap*>(c);
    if (len == h.watched) ++h.frees;
    std::free(mem);
  }
  static constexpr VorlenAllocatorVtable kVtable = {&alloc, &resize, &remap, &free};
};

// What the host saw and how it answers.
struct Host {
  std::vector<std::string> seen;
  std::string replies;
  std::vector<VorlenClipboardEntry> answer_entries;
  std::uint32_t answer_kind = VORLEN_CLIPBOARD_READ_DATA;
  int answers = 1;
};

struct Fixture : ::testing::Test {
  Host host;
  CountingHeap heap;
  VorlenAllocator allocator{&heap, &CountingHeap::kVtable};
  VorlenTerminal t = nullptr;

  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(&allocator, &t, 10, 2), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_USERDATA, &host), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE, reinterpret_cast<const void*>(&on_write)),
              VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_READ, reinterpret_cast<const void*>(&on_read)),
              VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(&on_pty)),
              VORLEN_SUCCESS);
  }
  void TearDown() override { vorlen_terminal_free(t); }

  void write(std::string_view bytes) {
    vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  static void on_pty(VorlenTerminal, void* user, const std::uint8_t* b, std::size_t n) {
    static_cast<Host*>(user)->replies.append(reinterpret_cast<const char*>(b), n);
  }

  static void on_write(VorlenTerminal term, void* user, const VorlenClipboardWriteRequest* r) {
    auto& h = *static_cast<Host*>(user);
    EXPECT_EQ(term->host.userdata, user);
    std::string line = fmt::format("write size={} selector={} name={} granted={} pw={} entries={}", r->size,
                                   r->selector, str(r->name), r->granted, r->password_present, r->entry_count);
    for (std::size_t i = 0; i < r->entry_count; ++i)
      line += " " + str(r->entries[i].mime) + "=" + str(r->entries[i].data);
    EXPECT_NE(r->name.ptr, nullptr);
    h.seen.push_back(line);
    VorlenClipboardWriteResult done{sizeof(VorlenClipboardWriteResult), VORLEN_CLIPBOARD_WRITE_DONE, 1};
    r->reply(r->reply_context, &done);
  }

  static void on_read(VorlenTerminal, void* user, const VorlenClipboardReadRequest* r) {
    auto& h = *static_cast<Host*>(user);
    std::string line = fmt::format("read size={} selector={} list={} types={}", r->size, r->selector,
                                   r->list_types, r->mime_type_count);
    for (std::size_t i = 0; i < r->mime_type_count; ++i) line += " " + str(r->mime_types[i]);
    h.seen.push_back(line);
    VorlenClipboardReadAnswer a{};
    a.size = sizeof a;
    a.kind = h.answer_kind;
    a.entries = h.answer_entries.data();
    a.entry_count = h.answer_entries.size();
    for (int i = 0; i < h.answers; ++i) r->reply(r->reply_context, &a);
  }
};

using CClipboard = Fixture;

TEST_F(CClipboard, WritesReachTheHostAsRecords) {
  write("\x1b]52;c;aGk=\x07\x1b]52;p;\x1b\\");
  EXPECT_THAT(host.seen, ElementsAre("write size=72 selector=0 name= granted=false pw=false entries=1 text/plain=hi",
                                     "write size=72 selector=2 name= granted=false pw=false entries=0"));
  EXPECT_THAT(host.replies, IsEmpty());
}

TEST_F(CClipboard, ReadsAreAnsweredWithTheFirstTextEntry) {
  host.answer_entries = {{txt("image/png"), txt("x")}, {txt("UTF8_STRING"), txt("hi")}};
  write("\x1b]52;s;?\x07");
  EXPECT_THAT(host.seen, ElementsAre("read size=80 selector=1 list=false types=1 text/plain"));
  EXPECT_EQ(host.replies, "\x1b]52;s;aGk=\x07");
}

TEST_F(CClipboard, RefusalsAndSilenceAnswerEmpty) {
  host.answer_entries = {{txt("text/plain"), txt("hi")}};
  for (std::uint32_t kind : {VORLEN_CLIPBOARD_READ_NO_DATA, VORLEN_CLIPBOARD_READ_DENIED,
                             VORLEN_CLIPBOARD_READ_BUSY, 77u}) {
    host.replies.clear();
    host.answer_kind = kind;
    write("\x1b]52;c;?\x1b\\");
    EXPECT_EQ(host.replies, "\x1b]52;c;\x1b\\") << kind;
  }
  host.replies.clear();
  host.answer_kind = VORLEN_CLIPBOARD_READ_DATA;
  host.answers = 0;
  write("\x1b]52;c;?\x07");
  EXPECT_EQ(host.replies, "\x1b]52;c;\x07");
}

TEST_F(CClipboard, LongAnswersGoThroughTheAllocator) {
  // Nine entries do not fit the 256-byte stack buffer.
  for (int i = 0; i < 8; ++i) host.answer_entries.push_back({txt("image/png"), txt("x")});
  host.answer_entries.push_back({txt("text/plain"), txt("hi")});
  heap.watched = 9 * sizeof(st::ClipboardItem);
  write("\x1b]52;c;?\x07");
  EXPECT_EQ(host.replies, "\x1b]52;c;aGk=\x07");
  EXPECT_EQ(heap.allocs, 1);
  EXPECT_EQ(heap.frees, 1);
}

TEST_F(CClipboard, WriteEntriesBeyondFourAreAllocated) {
  std::vector<st::ClipboardItem> items(5, st::ClipboardItem{"text/plain", "x"});
  int outcome = -1;
  st::ClipboardWriteRequest request;
  request.reply_ctx = &outcome;
  request.reply = [](void* c, const st::ClipboardWriteResult& r) {
    *static_cast<int*>(c) = static_cast<int>(r.outcome) * 10 + r.remember;
  };
  auto& fx = t->stream.handler.effects;
  heap.watched = 160;
  for (std::size_t n : {4u, 5u}) {
    request.items = std::span(items).first(n);
    fx.clipboard_write(fx.ctx, request);
  }
  EXPECT_EQ(heap.allocs, 1);
  EXPECT_EQ(heap.frees, 1);
  EXPECT_EQ(outcome, 51);  // done, remember
  ASSERT_EQ(host.seen.size(), 2u);
  EXPECT_THAT(host.seen[1], ::testing::HasSubstr("entries=5"));
}

TEST_F(CClipboard, ClearingACallbackSwitchesTheFeatureOff) {
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_READ, nullptr), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_WRITE, nullptr), VORLEN_SUCCESS);
  write("\x1b]52;c;?\x07\x1b]52;c;aGk=\x07");
  EXPECT_THAT(host.seen, IsEmpty());
  EXPECT_THAT(host.replies, IsEmpty());
}

TEST_F(CClipboard, KittyWriteSizeLimitComesFromTheOption) {
  // "text/plain" and "MTIzNDU2Nzg=" (8 bytes), committed.
  const std::string tx = "\x1b]5522;type=write\x07\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;MTIzNDU2Nzg=\x07"
                         "\x1b]5522;type=wdata\x07";
  const std::uint64_t limit = 7;
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES, &limit), VORLEN_SUCCESS);
  write(tx);
  EXPECT_EQ(host.replies, "\x1b]5522;type=write:status=EFBIG\x07");
  EXPECT_THAT(host.seen, IsEmpty());
  host.replies.clear();
  ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_CLIPBOARD_MAX_BYTES, nullptr), VORLEN_SUCCESS);
  write(tx);
  EXPECT_EQ(host.replies, "\x1b]5522;type=write:status=DONE\x07");
  EXPECT_THAT(host.seen, ElementsAre(::testing::HasSubstr("text/plain=12345678")));
}

}  // namespace
}  // namespace vorlen::test
