#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/allocator.hpp"
#include "lib/log.hpp"
#include "lib/panic.hpp"
#include "lib/parse_int.hpp"
#include "lib/tiny_io.hpp"
#include "os/mach.hpp"
#include "vorlen.h"

namespace vorlen {
namespace {

TEST(ParseInt, Table) {
  using lib::parse_int::Error;
  using lib::parse_int::parse_int;
  struct Case {
    std::string_view text;
    std::expected<std::uint16_t, Error> want;
  };
  const Case cases16[] = {
      {"65535", 65535},
      {"0", 0},
      {"007", 7},
      {"65536", std::unexpected(Error::Overflow)},
      {"99999", std::unexpected(Error::Overflow)},
      {"", std::unexpected(Error::InvalidCharacter)},
      {"+1", std::unexpected(Error::InvalidCharacter)},
      {"-1", std::unexpected(Error::InvalidCharacter)},
      {" 1", std::unexpected(Error::InvalidCharacter)},
      {"1_0", std::unexpected(Error::InvalidCharacter)},
      {"0x1", std::unexpected(Error::InvalidCharacter)},
  };
  for (const Case& c : cases16) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_int<std::uint16_t>(c.text), c.want);
  }
  EXPECT_EQ(parse_int<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_int<std::uint64_t>("18446744073709551616"), std::unexpected(Error::Overflow));
}

bool mapped(void* p, std::size_t len) {
  unsigned char vec[4];
  return mincore(p, len, vec) == 0;
}

TEST(TaggedPageAllocator, RoundsToPagesAndOnlyShrinksInPlace) {
  auto a = os::mach::tagged_page_allocator();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.ctx), 240u);

  void* one = a.raw_alloc(1, 0);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(mapped(one, 4096));
  static_cast<char*>(one)[4095] = 1;
  a.raw_free(one, 1, 0);
  EXPECT_FALSE(mapped(one, 4096));

  auto* p = static_cast<char*>(a.raw_alloc(8192, 12));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(a.raw_resize(p, 8192, 12, 4096));  // shrink in place
  EXPECT_FALSE(mapped(p + 4096, 4096));
  EXPECT_FALSE(a.raw_resize(p, 4096, 12, 8192));  // growing fails
  EXPECT_EQ(a.raw_remap(p, 4096, 12, 4000), p);  // same page count
  EXPECT_EQ(a.raw_remap(p, 4096, 12, 5000), nullptr);
  a.raw_free(p, 4096, 12);

  void* aligned = a.raw_alloc(5000, 16);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 65536, 0u);
  EXPECT_TRUE(mapped(aligned, 8192));
  a.raw_free(aligned, 5000, 16);

  EXPECT_EQ(a.raw_alloc(SIZE_MAX - 100, 0), nullptr);
}

struct HostLog {
  std::vector<std::uint8_t> alignments;
};
void* host_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t) {
  static_cast<HostLog*>(ctx)->alignments.push_back(a);
  return std::malloc(len);
}
bool host_resize(void* ctx, void*, std::size_t, std::uint8_t a, std::size_t, std::uintptr_t) {
  static_cast<HostLog*>(ctx)->alignments.push_back(a);
  return false;
}
void* host_remap(void* ctx, void*, std::size_t, std::uint8_t a, std::size_t, std::uintptr_t) {
  static_cast<HostLog*>(ctx)->alignments.push_back(a);
  return nullptr;
}
void host_free(void* ctx, void* mem, std::size_t, std::uint8_t a, std::uintptr_t) {
  static_cast<HostLog*>(ctx)->alignments.push_back(a);
  std::free(mem);
}

TEST(Allocator, HostRecordGetsTheLowSixAlignmentBits) {
  HostLog log;
  const VorlenAllocatorVtable table{host_alloc, host_resize, host_remap, host_free};
  const VorlenAllocator record{&log, &table};
  auto a = lib::allocator::host_or_default(&record);
  void* p = a.raw_alloc(10, 0x43);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(a.raw_resize(p, 10, 0x44, 20));
  EXPECT_EQ(a.raw_remap(p, 10, 0x45, 20), nullptr);
  a.raw_free(p, 10, 0x42);
  EXPECT_EQ(log.alignments, (std::vector<std::uint8_t>{3, 4, 5, 2}));

  // The exported form forwards unchanged.
  VorlenAllocator ex = lib::allocator::exported(&a);
  log.alignments.clear();
  void* q = ex.vtable->alloc(ex.ctx, 4, 2, 0);
  ex.vtable->free(ex.ctx, q, 4, 2, 0);
  EXPECT_EQ(log.alignments, (std::vector<std::uint8_t>{2, 2}));

  EXPECT_EQ(lib::allocator::host_or_default(nullptr), lib::allocator::c_allocator());
}

// Objects created through the C interface keep a copy of the host's record:
// the caller may reuse or drop its record right after the call.
TEST(Allocator, CObjectsKeepTheHostRecord) {
  HostLog log;
  const VorlenAllocatorVtable table{host_alloc, host_resize, host_remap, host_free};
  VorlenTerminal term = nullptr;
  VorlenKeyEncoder* keys = nullptr;
  VorlenMouseEvent* mouse = nullptr;
  {
    VorlenAllocator record{&log, &table};
    ASSERT_EQ(vorlen_terminal_new(&record, &term, 20, 5), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_key_encoder_new(&record, &keys), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_mouse_event_new(&record, &mouse), VORLEN_SUCCESS);
    record = VorlenAllocator{nullptr, nullptr};
  }
  const std::size_t allocs = log.alignments.size();
  ASSERT_GT(allocs, 0u);
  vorlen_terminal_vt_write(term, reinterpret_cast<const std::uint8_t*>("hello"), 5);
  vorlen_mouse_event_free(mouse);
  vorlen_key_encoder_free(keys);
  vorlen_terminal_free(term);
  EXPECT_GT(log.alignments.size(), allocs + 2);  // the frees reached the host
}

TEST(Allocator, SystemHeapResizesWithinTheUsableSize) {
  auto a = lib::allocator::c_allocator();
  void* p = a.raw_alloc(10, 3);
  ASSERT_NE(p, nullptr);
  const std::size_t usable = malloc_usable_size(p);
  EXPECT_TRUE(a.raw_resize(p, 10, 3, usable));
  EXPECT_FALSE(a.raw_resize(p, 10, 3, usable + 1));
  void* moved = a.raw_remap(p, 10, 3, 100000);
  ASSERT_NE(moved, nullptr);
  a.raw_free(moved, 100000, 3);
  void* big = a.raw_alloc(100, 12);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big) % 4096, 0u);
  a.raw_free(big, 100, 12);
}

struct Captured {
  std::uint32_t level;
  std::string scope;
  std::string message;
};
void capture(void* user, std::uint32_t level, const char* scope, std::size_t scope_len,
             const char* msg, std::size_t msg_len) {
  static_cast<std::vector<Captured>*>(user)->push_back(
      {level, std::string(scope, scope_len), std::string(msg, msg_len)});
}

enum class TestError { Broken };
std::string_view error_name(TestError) { return "Broken"; }

TEST(Log, LongMessagesArriveInPiecesAndErrorsByName) {
  std::vector<Captured> got;
  lib::log::set_sink(capture, &got);
  const std::string big(3000, 'x');
  lib::log::warn("page_list", "{}", big);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_LE(got[0].message.size(), 2048u);
  EXPECT_LE(got[1].message.size(), 2048u);
  EXPECT_EQ(got[0].message.size() + got[1].message.size(), 3000u);
  EXPECT_EQ(got[1].level, 1u);
  EXPECT_EQ(got[1].scope, "page_list");

  got.clear();
  lib::log::err("terminal_mem", "madvise failed err={}", TestError::Broken);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].level, 0u);
  EXPECT_EQ(got[0].message, "madvise failed err=error.Broken");

  lib::log::set_sink(nullptr, nullptr);
  lib::log::info("page_list", "{}", big);
  EXPECT_EQ(got.size(), 1u);
}

TEST(PanicDeathTest, WritesTheMessageAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(lib_vt::tiny_panic_impl(std::string(300, 'q') + " end"), "panic: q+ end");
}

class TinyIoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorlen-tinyio-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ::close(fd);
    path = tmpl;
  }
  void TearDown() override { ::unlink(path.c_str()); }
  std::string path;
};

TEST_F(TinyIoFile, OpensReadsAndResolves) {
  using namespace lib::tiny_io;
  auto f = dir_open_file(Dir{}, path, {});
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(file_length(*f), 10u);
  EXPECT_EQ(file_stat(*f)->kind, Kind::file);

  std::uint8_t a[3], b[4];
  std::span<std::uint8_t> bufs[] = {a, {}, b};
  EXPECT_EQ(file_read_positional(*f, bufs, 2), 7u);
  EXPECT_EQ(std::string(a, a + 3) + std::string(b, b + 4), "2345678");
  EXPECT_EQ(file_read_positional(*f, bufs, 10), 0u);

  ASSERT_TRUE(file_seek_to(*f, 8));
  EXPECT_EQ(operate_read(*f, bufs), 2u);
  EXPECT_EQ(operate_read(*f, bufs), std::unexpected(Error::EndOfStream));

  char real[kPathMax];
  auto n = file_real_path(*f, real);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(real, *n), path);
  char small[4];
  EXPECT_EQ(file_real_path(*f, small), std::unexpected(Error::NameTooLong));
  auto rn = dir_real_path_file(Dir{}, path, real);
  ASSERT_TRUE(rn.has_value());
  EXPECT_EQ(std::string(real, *rn), path);
  const File files[] = {*f};
  file_close(files);

  EXPECT_TRUE(dir_delete_file(Dir{}, path).has_value());
  EXPECT_EQ(dir_delete_file(Dir{}, path), std::unexpected(Error::FileNotFound));
}

TEST(TinyIo, RefusesBadPathsFoldersAndLocks) {
  using namespace lib::tiny_io;
  using namespace std::string_view_literals;
  EXPECT_EQ(dir_open_file(Dir{}, "a\0b"sv, {}).error(), Error::BadPathName);
  EXPECT_EQ(dir_open_file(Dir{}, std::string(1024, 'a'), {}).error(), Error::NameTooLong);
  EXPECT_EQ(dir_open_file(Dir{}, "/tmp", {}).error(), Error::IsDir);
  EXPECT_EQ(dir_open_file(Dir{}, "/nonexistent-vorlen", {}).error(), Error::FileNotFound);
  OpenOptions locked;
  locked.lock = Lock::exclusive;
  EXPECT_EQ(dir_open_file(Dir{}, "/tmp", locked).error(), Error::FileLocksUnsupported);
  OpenOptions dirs;
  dirs.allow_directory = true;
  auto d = dir_open_file(Dir{}, "/tmp", dirs);
  ASSERT_TRUE(d.has_value());
  const File files[] = {*d};
  file_close(files);
}

TEST(TinyIo, FutexWaitsAndWakes) {
  using namespace lib::tiny_io;
  EXPECT_EQ(wait_micros(Duration{0}), 1u);
  EXPECT_EQ(wait_micros(Duration{5'000'000'000'000'000ULL}), 4'294'967'295ULL);
  EXPECT_EQ(wait_micros(Deadline{123}), 10'000u);
  EXPECT_EQ(wait_micros(NoTimeout{}), 0u);

  std::atomic<std::uint32_t> word{0};
  futex_wait(&word, 1, NoTimeout{});  // value differs: returns at once
  futex_wait(&word, 0, Duration{0});  // waits at most 1 us

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    word.store(1);
    futex_wake(&word, 1);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (word.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    futex_wait(&word, 0, Duration{100'000'000});
  }
  waker.join();
  EXPECT_EQ(word.load(), 1u);

  std::uint8_t a[32] = {}, b[32] = {};
  random_secure(a);
  random_secure(b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace vorlen
