// The kitty drag-and-drop protocol: replies, registration and accept lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vt_driver.hpp"

namespace vorlen::test {
namespace {

using ::testing::IsEmpty;

std::string k72(std::string_view meta, std::string_view payload = {}, std::string_view end = "\x1b\\") {
  std::string s = "\x1b]72;" + std::string(meta);
  if (!payload.empty()) s += ";" + std::string(payload);
  return s + std::string(end);
}

std::string replies(std::string_view bytes) { return drive(bytes, 10, 2).replies; }

TEST(KittyDnd, Replies) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {k72("t=q:i=7"), "\x1b]72;t=q:i=7\x1b\\"},
      {k72("t=q:i=7", {}, "\x07"), "\x1b]72;t=q:i=7\x07"},
      {k72("t=q"), "\x1b]72;t=q\x1b\\"},
      {k72("t=q:"), "\x1b]72;t=q\x1b\\"},
      {k72("t=P:i=3"), "\x1b]72;t=E:i=3:m=0;EPERM:drag out is not supported by this terminal\x1b\\"},
      {k72("t=o"), "\x1b]72;t=E:m=0;EPERM:drag out is not supported by this terminal\x1b\\"},
      {k72("t=o:x=1"), ""},
      {k72("t=a:i=9") + k72("t=r:x=2"), "\x1b]72;t=R:x=2:i=9:m=0;ENOENT:no drop data available\x1b\\"},
      {k72("t=r:x=1:Y=5"), "\x1b]72;t=R:x=1:Y=5:m=0;EINVAL:remote drop data is not supported\x1b\\"},
      {k72("t=r:y=3"), "\x1b]72;t=R:y=3:m=0;EINVAL:remote drop data is not supported\x1b\\"},
      {k72("t=r:x=-5"), "\x1b]72;t=R:x=-5:m=0;ENOENT:no drop data available\x1b\\"},
      {k72("t=r"), ""},
      {k72("t=e") + k72("t=k"), ""},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(replies(bytes), expected) << escape_bytes(bytes);
}

TEST(KittyDnd, InvalidMetadataIsIgnored) {
  for (const char* meta : {"t=z", "t=q:i=4294967296", "t=q:i=12345678901", "t=q:i=", "t=q:q=1", "t=q:i=1x", "tq",
                           "t=q::", "t=qq"})
    EXPECT_THAT(replies(k72(meta)), IsEmpty()) << meta;
  EXPECT_EQ(replies(k72("t=q:i=4294967295")), "\x1b]72;t=q:i=4294967295\x1b\\");
}

struct Dnd {
  VorlenTerminal t = nullptr;
  Dnd() { EXPECT_EQ(vorlen_terminal_new(nullptr, &t, 10, 2), VORLEN_SUCCESS); }
  ~Dnd() { vorlen_terminal_free(t); }
  void write(std::string_view b) { vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(b.data()), b.size()); }
  const std::optional<terminal::stream_terminal::KittyDndDrop>& drop() const {
    return t->stream.handler.kitty_dnd_drop();
  }
};

TEST(KittyDnd, RegistrationInParts) {
  Dnd d;
  d.write(k72("t=a:i=1:m=1", "text/plain") + k72("m=0", " text/uri-list"));
  ASSERT_TRUE(d.drop());
  EXPECT_EQ(d.drop()->registration, "text/plain text/uri-list");
  EXPECT_EQ(d.drop()->program_id, 1u);
  // A new registration replaces the old one.
  d.write(k72("t=a:i=2", "a"));
  EXPECT_EQ(d.drop()->registration, "a");
  d.write(k72("t=A"));
  EXPECT_FALSE(d.drop());
  d.write(k72("t=m", "x"));
  EXPECT_FALSE(d.drop());
}

TEST(KittyDnd, AcceptLists) {
  Dnd d;
  d.write(k72("t=m", "x"));  // before any registration
  EXPECT_FALSE(d.drop());
  d.write(k72("t=a:i=1", "text/plain") + k72("t=m:o=2", "a b"));
  ASSERT_TRUE(d.drop());
  EXPECT_EQ(d.drop()->accept, std::string_view("a\0b\0", 4));
  EXPECT_EQ(d.drop()->accept_operation, 2);
  EXPECT_FALSE(d.drop()->accept_in_progress);
  d.write(k72("t=m:o=7:m=1", "c") + k72("m=0", " d"));
  EXPECT_EQ(d.drop()->accept, std::string_view("c\0d\0", 4));
  EXPECT_EQ(d.drop()->accept_operation, 0);
  // The program ends the drop.
  d.write(k72("t=r"));
  EXPECT_EQ(d.drop()->accept, "");
  EXPECT_FALSE(d.drop()->accept_set);
  EXPECT_EQ(d.drop()->registration, "text/plain");
}

}  // namespace
}  // namespace vorlen::test
