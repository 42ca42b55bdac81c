// Continuation tracking through the C handle: a terminal whose output
// stopped inside a sequence is rebuilt from the recorded bytes and continues
// it as the original would have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c/terminal.hpp"
#include "support/screen_dump.hpp"
#include "support/vt_driver.hpp"
#include "vorlen.h"

namespace vorlen::test {
namespace {

struct Host {
  std::string replies;
};

// A terminal through the C interface with tracking on and replies recorded.
class Term {
 public:
  explicit Term(std::uint64_t cap = 65536) {
    EXPECT_EQ(vorlen_terminal_new(nullptr, &t_, 20, 4), VORLEN_SUCCESS);
    vorlen_terminal_set(t_, VORLEN_TERMINAL_OPT_USERDATA, &host_);
    const VorlenWritePtyFn write = [](VorlenTerminal, void* ud, const std::uint8_t* b, std::size_t n) {
      static_cast<Host*>(ud)->replies.append(reinterpret_cast<const char*>(b), n);
    };
    vorlen_terminal_set(t_, VORLEN_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(write));
    if (cap > 0) {
      EXPECT_EQ(vorlen_terminal_set(t_, VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES, &cap), VORLEN_SUCCESS);
    }
  }
  ~Term() { vorlen_terminal_free(t_); }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  void write(std::string_view s) {
    vorlen_terminal_vt_write(t_, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  std::string continuation() const {
    const auto b = t_->stream.continuation.bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  bool overflowed() const { return t_->stream.continuation.overflowed(); }
  std::string get_text(int code) const {
    VorlenString s{};
    EXPECT_EQ(vorlen_terminal_get(t_, code, &s), VORLEN_SUCCESS);
    return {reinterpret_cast<const char*>(s.ptr), s.len};
  }
  bool ground() const {
    bool g = false;
    EXPECT_EQ(vorlen_terminal_get(t_, VORLEN_TERMINAL_DATA_PARSER_GROUND, &g), VORLEN_SUCCESS);
    return g;
  }
  std::string first_row() const {
    return dump_rows(t_->terminal.screen().pages, terminal::point::Tag::active).at(0);
  }
  const std::string& replies() const { return host_.replies; }
  void clear_replies() { host_.replies.clear(); }
  VorlenTerminal handle() const { return t_; }

 private:
  VorlenTerminal t_ = nullptr;
  Host host_;
};

TEST(CContinuation, TitleContinuesInAFreshTerminal) {
  Term a;
  a.write("x\x1b]0;tit");
  EXPECT_EQ(a.continuation(), "\x1b]0;tit");
  EXPECT_EQ(a.continuation().size(), 7u);
  EXPECT_FALSE(a.ground());

  Term b;
  b.write(a.continuation());
  b.write("le\x07");
  EXPECT_EQ(b.get_text(VORLEN_TERMINAL_DATA_TITLE), "title");
  EXPECT_EQ(b.continuation(), "");
  EXPECT_TRUE(b.ground());
}

// Each input is cut at every byte: the first terminal stops there, a fresh
// one is fed the saved bytes, and both then get the rest.
TEST(CContinuation, EverySplitContinuesLikeTheOriginal) {
  const std::string inputs[] = {
      "x\x1b]0;title\x07",
      "ab\x1b]7;file:///tmp/w\x1b\\",
      "\x1bP+q544E;436F\x1b\\",
      "\x1bP$qm\x1b\\z",
      "\xc3\xa9\xe2\x94\x80\xf0\x9f\x98\x80",
      "\x1b]2;a\x1b\\\x1b]2;b\x1b\\\x1bP$qr\x1b\\",
      "\x1b_abc\x1b\\q",
  };
  for (const std::string& in : inputs) {
    for (std::size_t at = 1; at < in.size(); ++at) {
      SCOPED_TRACE(escape_bytes(in) + " split at " + std::to_string(at));
      Term a;
      a.write(in.substr(0, at));
      const std::string saved = a.continuation();
      ASSERT_FALSE(a.overflowed());
      // The bytes from the sequence's start to the end of the write.
      ASSERT_LE(saved.size(), at);
      EXPECT_EQ(saved, in.substr(at - saved.size(), saved.size()));

      Term b;
      b.write(saved);
      EXPECT_EQ(b.continuation(), saved);
      EXPECT_EQ(b.ground(), a.ground());
      EXPECT_EQ(b.replies(), "");

      a.clear_replies();
      const std::string title_before = a.get_text(VORLEN_TERMINAL_DATA_TITLE);
      const std::string pwd_before = a.get_text(VORLEN_TERMINAL_DATA_PWD);
      a.write(in.substr(at));
      b.write(in.substr(at));
      EXPECT_EQ(b.replies(), a.replies());
      // A title or folder set by the rest is set in both.
      const std::string title = a.get_text(VORLEN_TERMINAL_DATA_TITLE);
      const std::string pwd = a.get_text(VORLEN_TERMINAL_DATA_PWD);
      EXPECT_EQ(b.get_text(VORLEN_TERMINAL_DATA_TITLE), title != title_before ? title : "");
      EXPECT_EQ(b.get_text(VORLEN_TERMINAL_DATA_PWD), pwd != pwd_before ? pwd : "");
      // b printed only what followed the saved bytes.
      EXPECT_TRUE(a.first_row().ends_with(b.first_row())) << a.first_row() << " / " << b.first_row();
      EXPECT_TRUE(b.ground());
      EXPECT_EQ(b.continuation(), "");
    }
  }
}

TEST(CContinuation, CapAndOverflow) {
  Term t(8);
  std::uint64_t cap = 0;
  ASSERT_EQ(vorlen_terminal_get(t.handle(), VORLEN_TERMINAL_DATA_CONTINUATION_MAX_BYTES, &cap), VORLEN_SUCCESS);
  EXPECT_EQ(cap, 8u);
  t.write("\x1b]0;abcdefghijklmnopqrst");
  EXPECT_TRUE(t.overflowed());
  EXPECT_EQ(t.continuation(), "");
  t.write("\x07");
  EXPECT_FALSE(t.overflowed());

  // A cap set in the middle of a sequence cannot replay it.
  Term late(0);
  late.write("\x1b[3");
  const std::uint64_t n = 64;
  ASSERT_EQ(vorlen_terminal_set(late.handle(), VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES, &n), VORLEN_SUCCESS);
  EXPECT_TRUE(late.overflowed());

  // Null turns tracking off.
  ASSERT_EQ(vorlen_terminal_set(t.handle(), VORLEN_TERMINAL_OPT_CONTINUATION_MAX_BYTES, nullptr), VORLEN_SUCCESS);
  ASSERT_EQ(vorlen_terminal_get(t.handle(), VORLEN_TERMINAL_DATA_CONTINUATION_MAX_BYTES, &cap), VORLEN_SUCCESS);
  EXPECT_EQ(cap, 0u);
  t.write("\x1b]0;x");
  EXPECT_EQ(t.continuation(), "");
}

}  // namespace
}  // namespace vorlen::test
