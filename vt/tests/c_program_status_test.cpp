// Program status through the C interface: what a host registered with
// vorlen_terminal_set receives, and when queries are answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.hpp"
#include "vorlen.h"

namespace vorlen::test {
namespace {

struct Seen {
  std::vector<std::string> reports;
  std::string replies;
};

std::string str(VorlenString s) { return {reinterpret_cast<const char*>(s.ptr), s.len}; }

void on_status(VorlenTerminal, void* user, const VorlenProgramStatus* s) {
  static_cast<Seen*>(user)->reports.push_back(fmt::format("size={} state={} kind={} progress={} id={} app={} title={} msg={}",
                                                          s->size, s->state, s->kind, s->progress, str(s->id),
                                                          str(s->app), str(s->title), str(s->msg)));
}

void on_pty(VorlenTerminal, void* user, const std::uint8_t* b, std::size_t n) {
  static_cast<Seen*>(user)->replies.append(reinterpret_cast<const char*>(b), n);
}

struct CProgramStatus : ::testing::Test {
  Seen seen;
  VorlenTerminal t = nullptr;
  void SetUp() override {
    ASSERT_EQ(vorlen_terminal_new(nullptr, &t, 10, 2), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_USERDATA, &seen), VORLEN_SUCCESS);
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_WRITE_PTY, reinterpret_cast<const void*>(&on_pty)),
              VORLEN_SUCCESS);
  }
  void TearDown() override { vorlen_terminal_free(t); }
  void status(bool on) {
    ASSERT_EQ(vorlen_terminal_set(t, VORLEN_TERMINAL_OPT_PROGRAM_STATUS,
                                  on ? reinterpret_cast<const void*>(&on_status) : nullptr),
              VORLEN_SUCCESS);
  }
  void write(std::string_view b) { vorlen_terminal_vt_write(t, reinterpret_cast<const std::uint8_t*>(b.data()), b.size()); }
};

TEST_F(CProgramStatus, ReportsReachTheRegisteredHost) {
  write("\x1b]7501;state=working:progress=40\x07");
  EXPECT_THAT(seen.reports, ::testing::IsEmpty());
  status(true);
  write("\x1b]7501;state=working:progress=40\x07");
  write("\x1b]7501;state=blocked:kind=auth:progress=101:app=a b:title=VA==\x1b\\");
  write("\x1b]7501;state=idle:progress=5:kind=auth:id=x/y\x07");
  EXPECT_THAT(seen.reports, ::testing::ElementsAre("size=88 state=1 kind=0 progress=40 id= app= title= msg=",
                                                   "size=88 state=3 kind=3 progress=255 id= app= title=T msg=",
                                                   "size=88 state=0 kind=0 progress=255 id=x/y app= title= msg="));
  EXPECT_EQ(seen.replies, "");
}

TEST_F(CProgramStatus, QueriesAreAnsweredWhileRegistered) {
  const std::string body = "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth";
  write("\x1b]7501;?\x07");
  EXPECT_EQ(seen.replies, "");
  status(true);
  write("\x1b]7501;?\x07");
  EXPECT_EQ(seen.replies, body + "\x07");
  seen.replies.clear();
  write("\x1b]7501;?\x1b\\");
  EXPECT_EQ(seen.replies, body + "\x1b\\");
  EXPECT_EQ(seen.replies.size(), 80u);
  seen.replies.clear();
  status(false);
  write("\x1b]7501;?\x07");
  EXPECT_EQ(seen.replies, "");
  EXPECT_THAT(seen.reports, ::testing::IsEmpty());
}

}  // namespace
}  // namespace vorlen::test
