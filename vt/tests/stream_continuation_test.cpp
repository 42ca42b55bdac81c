#include "terminal/stream_continuation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/stream.hpp"

namespace vorlen::terminal::stream_continuation {
namespace {

using S = stream::Stream<stream::NullHandler>;

std::string pending(const S& s) {
  auto b = s.continuation.bytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContinuationTracking, OffByDefault) {
  S s;
  s.write("\x1b]0;ti");
  EXPECT_FALSE(s.continuation.enabled());
  EXPECT_EQ(s.continuation.max_bytes(), 0u);
  EXPECT_EQ(pending(s), "");
}

TEST(ContinuationTracking, KeepsTheUnfinishedSequence) {
  S s;
  s.set_continuation_max_bytes(65536);
  s.write("abc");
  EXPECT_EQ(pending(s), "");
  EXPECT_FALSE(s.continuation.overflowed());
  s.write("x\x1b]0;tit");
  EXPECT_EQ(pending(s), "\x1b]0;tit");
  s.write("le");
  EXPECT_EQ(pending(s), "\x1b]0;title");
  s.write("\x07");
  EXPECT_EQ(pending(s), "");
  s.write("\x1b[1\x1b[2");
  EXPECT_EQ(pending(s), "\x1b[2");
}

TEST(ContinuationTracking, KeepsAnIncompleteCharacter) {
  S s;
  s.set_continuation_max_bytes(64);
  s.write("a\xe2\x94");
  EXPECT_EQ(pending(s), "\xe2\x94");
  s.write("\x80");
  EXPECT_EQ(pending(s), "");
}

TEST(ContinuationTracking, ReplayPutsAFreshStreamInTheSameState) {
  struct Titles : stream::NullHandler {
    std::string title;
    void window_title(std::string_view t) { title = t; }
  };
  stream::Stream<Titles> a;
  a.set_continuation_max_bytes(1024);
  a.write("hello \x1b]2;ab");
  a.write("c");
  stream::Stream<Titles> b;
  b.write(a.continuation.bytes());
  b.write("d\x07");
  EXPECT_EQ(b.handler.title, "abcd");
}

TEST(ContinuationTracking, OverflowAndRecovery) {
  S s;
  s.set_continuation_max_bytes(8);
  s.write("\x1b]0;" + std::string(20, 'x'));
  EXPECT_TRUE(s.continuation.overflowed());
  EXPECT_EQ(pending(s), "");
  s.write("yy");  // appended to nothing while overflowed
  EXPECT_TRUE(s.continuation.overflowed());
  s.write("\x07");
  EXPECT_FALSE(s.continuation.overflowed());

  s.write("\x1b]0;ab");
  s.write("cdefgh");  // 12 bytes in all: over the cap
  EXPECT_TRUE(s.continuation.overflowed());
  s.write("\x1b[1");  // a new start within the cap
  EXPECT_FALSE(s.continuation.overflowed());
  EXPECT_EQ(pending(s), "\x1b[1");
}

TEST(ContinuationTracking, CapChanges) {
  S s;
  s.write("\x1b[");
  s.set_continuation_max_bytes(16);  // a sequence began before tracking
  EXPECT_TRUE(s.continuation.overflowed());
  s.write("A\x1b[12;3");
  EXPECT_EQ(pending(s), "\x1b[12;3");
  s.set_continuation_max_bytes(32);
  EXPECT_EQ(pending(s), "\x1b[12;3");
  s.set_continuation_max_bytes(4);
  EXPECT_TRUE(s.continuation.overflowed());
  EXPECT_EQ(s.continuation.max_bytes(), 4u);
  s.set_continuation_max_bytes(0);
  EXPECT_FALSE(s.continuation.enabled());
  EXPECT_FALSE(s.continuation.overflowed());
  EXPECT_EQ(s.continuation.max_bytes(), 0u);
}

TEST(ContinuationTracking, ReplayStart) {
  EXPECT_EQ(find_vt_replay_start(bytes("")), std::nullopt);
  EXPECT_EQ(find_vt_replay_start(bytes("abc")), std::nullopt);
  for (std::size_t len : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 200u}) {
    for (std::size_t at = 0; at < len; at += 7) {
      std::string s(len, 'x');
      s[at] = '\x1b';
      if (at > 3) s[at / 2] = '\x1b';  // an earlier one does not count
      EXPECT_EQ(find_vt_replay_start(bytes(s)), at) << len << " " << at;
    }
  }
}

}  // namespace
}  // namespace vorlen::terminal::stream_continuation
