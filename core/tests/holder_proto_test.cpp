#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "holder_proto.hpp"

namespace {

namespace hp = holder_proto;

// A connected socket pair; `a` is read by the code under test.
struct SocketPair {
  int a = -1;
  int b = -1;
  SocketPair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = fds[0];
    b = fds[1];
  }
  ~SocketPair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
  void close_b() {
    ::close(b);
    b = -1;
  }
};

std::string header(std::uint8_t kind, std::uint32_t terminal, std::uint32_t len) {
  std::string h = hp::frame(kind, terminal, {});
  for (int i = 0; i < 4; ++i) h[5 + i] = static_cast<char>((len >> (8 * i)) & 0xff);
  return h;
}

TEST(FrameTest, LayoutIsKindTerminalLengthLittleEndian) {
  std::string f = hp::frame(hp::FrameKind::TerminalOutput, 0x01020304, "abc");
  EXPECT_EQ(f, std::string("\x67\x04\x03\x02\x01\x03\x00\x00\x00" "abc", 12));
}

TEST(ReadFrameTest, LargestPayloadIsRead) {
  SocketPair sp;
  std::string payload(hp::kMaxPayload, 'q');
  payload.back() = 'z';
  std::string bytes = hp::frame(hp::FrameKind::HeldTail, 7, payload);
  std::thread writer([&] {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(sp.b, bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
  auto r = hp::read_frame(sp.a);
  writer.join();
  ASSERT_TRUE(r && *r) << (r ? "end" : r.error().message);
  EXPECT_EQ((*r)->kind, 102);
  EXPECT_EQ((*r)->terminal, 7u);
  EXPECT_EQ((*r)->payload.size(), hp::kMaxPayload);
  EXPECT_EQ((*r)->payload.back(), 'z');
}

TEST(ReadFrameTest, OversizedLengthFailsBeforeAnyPayloadByteIsRead) {
  SocketPair sp;
  std::string bytes = header(103, 1, hp::kMaxPayload + 1) + "PAYLOAD";
  ASSERT_EQ(::write(sp.b, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  auto r = hp::read_frame(sp.a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "holder frame of 16777217 bytes");
  char rest[16];
  EXPECT_EQ(::read(sp.a, rest, sizeof rest), 7);  // the payload is still unread
}

TEST(ReadFrameTest, EndInsideHeaderIsACleanEnd) {
  const std::string full = hp::frame(hp::FrameKind::Hello, 0, "{}");
  for (size_t cut = 0; cut <= 8; ++cut) {
    SocketPair sp;
    ASSERT_EQ(::write(sp.b, full.data(), cut), static_cast<ssize_t>(cut));
    sp.close_b();
    auto r = hp::read_frame(sp.a);
    ASSERT_TRUE(r) << cut << ": " << r.error().message;
    EXPECT_FALSE(r->has_value()) << cut;
  }
}

TEST(ReadFrameTest, EndInsidePayloadIsAnError) {
  SocketPair sp;
  std::string bytes = hp::frame(hp::FrameKind::TerminalInput, 3, "hello");
  bytes.pop_back();
  ASSERT_EQ(::write(sp.b, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  sp.close_b();
  EXPECT_FALSE(hp::read_frame(sp.a));
}

TEST(ReadFrameTest, ReadsFramesInOrderFromAPipe) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string bytes = hp::frame(hp::FrameKind::Ack, 0, {}) + hp::encode_size(4, {100, 40});
  ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  auto a = hp::read_frame(p[0]);
  auto b = hp::read_frame(p[0]);
  auto end = hp::read_frame(p[0]);
  ::close(p[0]);
  ASSERT_TRUE(a && *a && b && *b && end);
  EXPECT_EQ((*a)->kind, 107);
  EXPECT_TRUE((*a)->payload.empty());
  EXPECT_EQ((*b)->payload, R"({"cols":100,"rows":40})");
  EXPECT_FALSE(end->has_value());
}

TEST(RecordTest, SpawnReadsReorderedMembersAndIgnoresUnknownOnes) {
  auto s = hp::decode_spawn(
      R"( { "rows": 24, "extra": {"x":[1]}, "cwd": "/tmp", "env": {"PATH":"/bin","QV_SCOPE":"1-ab"},
            "cols": 80, "argv": ["sh", "-c", "true"] } )");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->argv, (std::vector<std::string>{"sh", "-c", "true"}));
  EXPECT_EQ(s->env.at("QV_SCOPE"), "1-ab");
  EXPECT_EQ(s->cwd, "/tmp");
  EXPECT_EQ(s->cols, 80);
  EXPECT_EQ(s->rows, 24);
}

TEST(RecordTest, SpawnRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"argv":["a"],"argv":["b"],"env":{},"cwd":"/","cols":1,"rows":1})",
       "duplicate field `argv`"},
      {R"({"argv":["a"],"env":{},"cols":1,"rows":1})", "missing field `cwd`"},
      {R"({"argv":["a"],"env":{},"cwd":"/","cols":1,"rows":1} x)", "trailing characters"},
      {R"({"argv":["a"],"env":{},"cwd":"/","cols":65536,"rows":1})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"argv":"a","env":{},"cwd":"/","cols":1,"rows":1})", "invalid type"},
      {R"({"argv":["a"],"env":{},"cwd":"/","cols":1,)", "parse error"},
  };
  for (auto [text, want] : cases) {
    auto s = hp::decode_spawn(text);
    ASSERT_FALSE(s) << text;
    EXPECT_NE(s.error().message.find(want), std::string::npos) << s.error().message;
  }
}

TEST(RecordTest, SpawnPayloadRoundTripsInListedOrder) {
  hp::Spawn s{{"sh", "-c", "echo \"hi\""}, {{"A", "1"}, {"PATH", "/bin"}}, "/home", 80, 24};
  std::string f = hp::spawn_payload(9, s);
  EXPECT_EQ(f[0], 2);
  std::string payload = f.substr(hp::kHeaderSize);
  EXPECT_EQ(payload,
            R"({"argv":["sh","-c","echo \"hi\""],"env":{"A":"1","PATH":"/bin"},"cwd":"/home","cols":80,"rows":24})");
  auto back = hp::decode_spawn(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->argv, s.argv);
  EXPECT_EQ(back->env, s.env);
}

TEST(RecordTest, ArrayFormIsRead) {
  auto s = hp::decode_spawn(R"([["ls"],{"PATH":"/bin"},"/",10,5])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->argv.front(), "ls");
  EXPECT_EQ(s->rows, 5);
  auto t = hp::decode_welcome(R"([1,"ab",42,"1:2:3:4","none",[[3,77,80,24,[null,9]],[4,78,1,1]]])");
  ASSERT_TRUE(t) << t.error().message;
  ASSERT_EQ(t->terminals.size(), 2u);
  EXPECT_EQ(t->terminals[0].exit, (hp::Exit{std::nullopt, 9}));
  EXPECT_FALSE(t->terminals[1].exit.has_value());
}

TEST(RecordTest, ControlWordsAndObjectForm) {
  EXPECT_EQ(hp::decode_control(R"("handover")").value(), hp::HolderControl::Handover);
  EXPECT_EQ(hp::decode_control(R"( "shutdown" )").value(), hp::HolderControl::Shutdown);
  EXPECT_EQ(hp::decode_control(R"({"handover":null})").value(), hp::HolderControl::Handover);
  EXPECT_FALSE(hp::decode_control(R"("restart")"));
  EXPECT_FALSE(hp::decode_control(R"({"handover":1})"));
  EXPECT_FALSE(hp::decode_control(R"({"handover":null,"shutdown":null})"));
  std::string f = hp::encode_control(hp::HolderControl::Handover);
  EXPECT_EQ(f.substr(hp::kHeaderSize), R"("handover")");
  EXPECT_EQ(f[0], 7);
}

TEST(RecordTest, ExitOfRealPrograms) {
  pid_t killed = ::fork();
  if (killed == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(killed, 0);
  ::kill(killed, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  std::string f = hp::encode_exit(2, hp::exit_of_status(status));
  EXPECT_EQ(f.substr(hp::kHeaderSize), R"({"code":null,"signal":9})");

  pid_t three = ::fork();
  if (three == 0) ::_exit(3);
  ASSERT_EQ(::waitpid(three, &status, 0), three);
  EXPECT_EQ(hp::encode_exit(2, hp::exit_of_status(status)).substr(hp::kHeaderSize),
            R"({"code":3,"signal":null})");
  EXPECT_EQ(hp::decode_exit("{}").value(), (hp::Exit{}));
}

TEST(RecordTest, WelcomeRoundTrip) {
  hp::Welcome w{1, "0123456789abcdef0123456789abcdef", 99, "1:2:3:4", "crash",
                {{1, 100, 80, 24, std::nullopt}, {2, 101, 120, 40, hp::Exit{0, std::nullopt}}}};
  std::string f = hp::encode_welcome(w);
  EXPECT_EQ(f.substr(hp::kHeaderSize),
            R"({"version":1,"instance":"0123456789abcdef0123456789abcdef","pid":99,"build":"1:2:3:4","previous":"crash","terminals":[{"id":1,"pid":100,"cols":80,"rows":24,"exit":null},{"id":2,"pid":101,"cols":120,"rows":40,"exit":{"code":0,"signal":null}}]})");
  auto back = hp::decode_welcome(f.substr(hp::kHeaderSize));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->terminals[1].exit, (hp::Exit{0, std::nullopt}));
  EXPECT_EQ(hp::decode_hello(R"({"version":7})")->version, 7u);  // any version is accepted
  EXPECT_EQ(hp::encode_hello().substr(hp::kHeaderSize), R"({"version":1})");
  EXPECT_EQ(hp::decode_foreground(R"({"pgid":-1})")->pgid, -1);
  EXPECT_EQ(hp::decode_signal(R"({"signal":2})")->signal, 2);
}

TEST(BuildIdentityTest, FourNumbersStableForTheProcess) {
  const std::string& id = hp::build_identity();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(std::count(id.begin(), id.end(), ':'), 3);
  EXPECT_EQ(&id, &hp::build_identity());
}

}  // namespace
