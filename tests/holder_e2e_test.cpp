// The holder process end to end: the real binary on its socket, spoken to
// with the wire protocol as a core would.
#include <gtest/gtest.h>

#include "holder_fixture.hpp"

namespace {

using namespace e2e;

TEST(HolderE2E, WelcomeSpawnOutputExitAndFailedStart) {
  Holder h;
  h.start();
  Conn c = h.connect();
  auto g = c.hello();
  EXPECT_EQ(g.welcome.previous, "none");
  EXPECT_EQ(g.welcome.version, 1u);
  EXPECT_EQ(g.welcome.instance.size(), 32u);
  EXPECT_TRUE(g.welcome.terminals.empty());
  EXPECT_FALSE(g.welcome.build.empty());

  c.send(hp::spawn_payload(1, h.program("printf hi; exit 3")));
  auto frames = c.until([](const hp::Frame& f) { return is_kind(f, 106, 1); });
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().kind, 104);  // Spawned comes first
  EXPECT_GT(hp::decode_spawned(frames.front().payload)->pid, 0u);
  EXPECT_EQ(output_of(frames, 1), "hi");
  EXPECT_EQ(frames.back().payload, R"({"code":3,"signal":null})");

  hp::Spawn missing = h.program("");
  missing.argv = {"nope"};
  c.send(hp::spawn_payload(2, missing));
  auto failed = c.next();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, 105);
  EXPECT_EQ(failed->terminal, 2u);
  EXPECT_EQ(hp::decode_spawn_failed(failed->payload)->error,
            "cannot start nope: No such file or directory");
  EXPECT_TRUE(h.log_has("holder: t2: cannot start nope: No such file or directory\n")) << h.log();

  hp::Spawn empty = h.program("");
  empty.argv.clear();
  c.send(hp::spawn_payload(3, empty));
  auto refused = c.next();
  ASSERT_TRUE(refused);
  EXPECT_EQ(hp::decode_spawn_failed(refused->payload)->error, "cannot start : empty argv");

  // A Spawn for an id already held answers with the held pid.
  auto pid1 = hp::decode_spawned(frames.front().payload)->pid;
  c.send(hp::spawn_payload(1, h.program("echo never")));
  auto again = c.next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, 104);
  EXPECT_EQ(hp::decode_spawned(again->payload)->pid, pid1);

  // The ended terminal stays listed with its exit.
  Conn c2 = h.connect();
  auto g2 = c2.hello();
  ASSERT_EQ(g2.welcome.terminals.size(), 1u);
  EXPECT_EQ(g2.welcome.terminals[0].exit, (hp::Exit{3, std::nullopt}));
  EXPECT_EQ(g2.tails[0].payload, "hi");
}

std::string seq_output(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

TEST(HolderE2E, TailHoldsTheLastMebibyteAndOutputContinuesIt) {
  Holder h;
  h.start();
  {
    Conn c = h.connect();
    c.hello();
    c.send(hp::spawn_payload(
        1, h.program("while [ ! -e go ]; do sleep 0.01; done; seq 1 450000; echo END; touch done;"
                     " while [ ! -e go2 ]; do sleep 0.01; done; echo after; sleep 30")));
    auto spawned = c.next();
    ASSERT_TRUE(spawned);
    ASSERT_EQ(spawned->kind, 104);
  }
  // No core is connected while the program prints.
  std::ofstream(h.root() / "go").put('x');
  const auto deadline = Clock::now() + 30s;
  while (!fs::exists(h.root() / "done") && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(h.root() / "done"));

  const std::string expected = seq_output(450000) + "END\r\nafter\r\n";
  ASSERT_GT(expected.size(), 3u * 1024 * 1024);

  Conn c = h.connect();
  auto g = c.hello();
  EXPECT_EQ(g.welcome.previous, "crash");
  ASSERT_EQ(g.tails.size(), 1u);
  EXPECT_EQ(g.tails[0].payload.size(), 1'048'576u);
  std::ofstream(h.root() / "go2").put('x');
  std::string stream = g.tails[0].payload;
  auto frames = c.until([&](const hp::Frame& f) {
    if (f.kind == 103) stream += f.payload;
    return stream.ends_with("after\r\n");
  });
  ASSERT_TRUE(stream.ends_with("after\r\n"));
  ASSERT_LE(stream.size(), expected.size());
  EXPECT_TRUE(expected.ends_with(stream)) << "the tail and the output that follows have a gap";
}

TEST(HolderE2E, SupersedeHandoverAndShutdown) {
  Holder h;
  h.start();
  Conn c1 = h.connect();
  EXPECT_EQ(c1.hello().welcome.previous, "none");
  c1.send(hp::spawn_payload(
      1, h.program("echo one; while [ ! -e go ]; do sleep 0.01; done; echo two; sleep 30")));
  auto first = c1.until([](const hp::Frame& f) { return contains(f.payload, "one"); });
  ASSERT_FALSE(first.empty());

  Conn c2 = h.connect();
  auto g2 = c2.hello();
  EXPECT_EQ(g2.welcome.previous, "crash");
  ASSERT_EQ(g2.welcome.terminals.size(), 1u);
  EXPECT_FALSE(g2.welcome.terminals[0].exit.has_value());
  EXPECT_TRUE(contains(g2.tails[0].payload, "one"));
  c1.to_end();  // the superseded connection is shut down

  c2.send(hp::encode_control(hp::HolderControl::Handover));
  auto ack = c2.to_end();
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].kind, 107);

  Conn c3 = h.connect();
  auto g3 = c3.hello();
  EXPECT_EQ(g3.welcome.previous, "handover");
  ASSERT_EQ(g3.tails.size(), 1u);
  EXPECT_TRUE(g3.tails[0].payload.empty());
  std::ofstream(h.root() / "go").put('x');
  std::string out;
  c3.until([&](const hp::Frame& f) {
    if (f.kind == 103) out += f.payload;
    return contains(out, "two");
  });
  EXPECT_EQ(out, "two\r\n");

  c3.send(hp::encode_control(hp::HolderControl::Shutdown));
  auto last = c3.to_end();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().kind, 107);
  auto status = h.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(fs::exists(h.socket()));
}

TEST(HolderE2E, DrainExitsWhenNoTerminalIsLeft) {
  {
    Holder h;
    h.start();
    Conn c = h.connect();
    c.hello();
    c.send(hp::frame(hp::FrameKind::Drain, 0, {}));
    auto status = h.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_FALSE(fs::exists(h.socket()));
  }
  Holder h;
  h.start();
  Conn c = h.connect();
  c.hello();
  c.send(hp::spawn_payload(1, h.program("sleep 30")));
  ASSERT_EQ(c.next()->kind, 104);
  c.send(hp::frame(hp::FrameKind::Drain, 0, {}));
  c.send(hp::frame(hp::FrameKind::ForegroundQuery, 1, {}));
  auto fg = c.until([](const hp::Frame& f) { return f.kind == 108; });
  ASSERT_FALSE(fg.empty());  // still serving while a terminal is held
  EXPECT_FALSE(h.wait_exit(50ms).has_value());
  c.send(hp::frame(hp::FrameKind::Close, 1, {}));
  auto status = h.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_FALSE(fs::exists(h.socket()));
}

TEST(HolderE2E, SizeSignalAndForeground) {
  Holder h;
  h.start();
  Conn c = h.connect();
  c.hello();

  c.send(hp::spawn_payload(1, h.program("stty size; read x; stty size")));
  std::string out;
  c.until([&](const hp::Frame& f) {
    if (is_kind(f, 103, 1)) out += f.payload;
    return contains(out, "24 80");
  });
  c.send(hp::encode_size(1, {100, 40}));
  c.send(hp::frame(hp::FrameKind::TerminalInput, 1, "\n"));
  c.until([&](const hp::Frame& f) {
    if (is_kind(f, 103, 1)) out += f.payload;
    return contains(out, "40 100");
  });
  EXPECT_TRUE(contains(out, "40 100")) << out;

  // An interactive shell runs `sleep` as a foreground job in its own group.
  hp::Spawn shell = h.program("");
  shell.argv = {"sh", "-i"};
  shell.env["PS1"] = "$ ";
  c.send(hp::spawn_payload(2, shell));
  auto spawned = c.until([](const hp::Frame& f) { return is_kind(f, 104, 2); });
  const auto shell_pid = static_cast<std::int32_t>(hp::decode_spawned(spawned.back().payload)->pid);
  c.send(hp::frame(hp::FrameKind::TerminalInput, 2, "sleep 30\n"));
  std::int32_t job = -1;
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    c.send(hp::frame(hp::FrameKind::ForegroundQuery, 2, {}));
    auto got = c.until([](const hp::Frame& f) { return f.kind == 108; });
    job = hp::decode_foreground(got.back().payload)->pgid;
    if (job > 0 && job != shell_pid) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(job, 0);
  ASSERT_NE(job, shell_pid);
  c.send(hp::encode_signal(2, {2}));
  c.send(hp::frame(hp::FrameKind::TerminalInput, 2, "echo rc=$?\n"));
  std::string shell_out;
  c.until([&](const hp::Frame& f) {
    if (is_kind(f, 103, 2)) shell_out += f.payload;
    return contains(shell_out, "rc=130");
  });
  EXPECT_TRUE(contains(shell_out, "rc=130")) << shell_out;

  // A killed program reports its signal; queries after the end answer -1.
  c.send(hp::spawn_payload(3, h.program("exec sleep 30")));
  c.until([](const hp::Frame& f) { return is_kind(f, 104, 3); });
  c.send(hp::encode_signal(3, {9}));
  auto ended = c.until([](const hp::Frame& f) { return is_kind(f, 106, 3); });
  EXPECT_EQ(ended.back().payload, R"({"code":null,"signal":9})");
  c.send(hp::frame(hp::FrameKind::ForegroundQuery, 3, {}));
  auto fg = c.until([](const hp::Frame& f) { return f.kind == 108; });
  EXPECT_EQ(fg.back().terminal, 3u);
  EXPECT_EQ(fg.back().payload, R"({"pgid":-1})");
  // Signals to an ended program do nothing; an unknown id answers -1 too.
  c.send(hp::encode_signal(3, {9}));
  c.send(hp::frame(hp::FrameKind::ForegroundQuery, 77, {}));
  fg = c.until([](const hp::Frame& f) { return f.kind == 108; });
  EXPECT_EQ(fg.back().payload, R"({"pgid":-1})");
}

TEST(HolderE2E, ExitDoesNotWaitForABackgroundWriter) {
  Holder h;
  h.start();
  Conn c = h.connect();
  c.hello();
  // The shell exits at once; its background child keeps the terminal and
  // prints later.
  c.send(hp::spawn_payload(1, h.program("trap '' HUP; (sleep 2; echo late) & exit 0")));
  auto frames = c.until([](const hp::Frame& f) { return is_kind(f, 106, 1); });
  EXPECT_EQ(frames.back().payload, R"({"code":0,"signal":null})");
  EXPECT_FALSE(contains(output_of(frames, 1), "late"));
  // Signals to an ended program do nothing: the background child still
  // prints, after the Exit.
  c.send(hp::encode_signal(1, {9}));
  std::string out;
  c.until([&](const hp::Frame& f) {
    if (is_kind(f, 103, 1)) out += f.payload;
    return contains(out, "late");
  });
  EXPECT_TRUE(contains(out, "late"));
}

TEST(HolderE2E, BadInputEndsOnlyThatConnection) {
  Holder h;
  h.start();
  {
    Conn c = h.connect();
    c.hello();
    c.send(hp::spawn_payload(1, h.program("echo alive; sleep 30")));
    c.until([](const hp::Frame& f) { return is_kind(f, 104, 1); });
    c.send(hp::frame(hp::FrameKind::Spawn, 2, "{not json"));
    c.to_end();
  }
  EXPECT_TRUE(h.log_has("holder: core connection: ")) << h.log();
  {
    // A Spawn before Hello closes the connection without a reply.
    Conn c = h.connect();
    c.send(hp::spawn_payload(3, h.program("true")));
    EXPECT_TRUE(c.to_end().empty());
  }
  {
    // A first frame that is too large is logged and refused.
    Conn c = h.connect();
    std::string big = hp::frame(hp::FrameKind::Hello, 0, {});
    big[8] = 0x7f;
    c.send(big);
    EXPECT_TRUE(c.to_end().empty());
    EXPECT_TRUE(h.log_has("holder: core connection: holder frame of 2130706432 bytes"))
        << h.log();
  }
  {
    // A Control that is not a known word ends the connection without an Ack.
    Conn c = h.connect();
    c.hello();
    c.send(hp::frame(hp::FrameKind::Control, 0, R"("restart")"));
    auto rest = c.to_end();
    for (const auto& f : rest) EXPECT_NE(f.kind, 107);
    EXPECT_TRUE(h.log_has("unknown variant `restart`")) << h.log();
  }
  Conn c = h.connect();
  auto g = c.hello();
  ASSERT_EQ(g.welcome.terminals.size(), 1u);
  EXPECT_EQ(g.welcome.terminals[0].id, 1u);
  EXPECT_FALSE(g.welcome.terminals[0].exit.has_value());
  EXPECT_TRUE(contains(g.tails[0].payload, "alive"));
}

TEST(HolderE2E, RefusesAnExistingFileOrAnOpenFolderAtTheSocket) {
  Holder h;
  const fs::path dir = h.root() / "sock";
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  std::ofstream(dir / "taken.sock").put('x');
  pid_t pid = h.run(dir / "taken.sock");
  auto status = Holder::wait_child(pid, 20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_TRUE(h.log_has("Address already in use")) << h.log();

  ::chmod(dir.c_str(), 0755);
  pid = h.run(dir / "free.sock");
  status = Holder::wait_child(pid, 20s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_TRUE(h.log_has("is open to other users")) << h.log();
  EXPECT_FALSE(fs::exists(dir / "free.sock"));
}

TEST(HolderE2E, SocketFileIsPrivate) {
  Holder h;
  h.start();
  struct stat st{};
  ASSERT_EQ(::stat(h.socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(::stat(h.socket().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
