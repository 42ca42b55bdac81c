// The holder's core keeper end to end: the real holder restarting a lost
// core, backing off, and ending itself when it keeps nothing.
#include <gtest/gtest.h>

#include <cerrno>

#include "holder_fixture.hpp"

namespace {

using namespace e2e;

constexpr auto kGrace = 300ms;
// Room for the latency between a start and when the test sees it.
constexpr auto kSlack = 150ms;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Watches a file and notes when each of its lines matching `needle`
// appears, until `count` have or `limit` has passed.
std::vector<Clock::time_point> watch_lines(const fs::path& file, std::string_view needle,
                                           std::size_t count, std::chrono::milliseconds limit) {
  std::vector<Clock::time_point> seen;
  const auto deadline = Clock::now() + limit;
  while (seen.size() < count && Clock::now() < deadline) {
    std::size_t n = 0;
    for (const auto& line : lines_of(read_file(file)))
      if (contains(line, needle)) ++n;
    while (seen.size() < n) seen.push_back(Clock::now());
    std::this_thread::sleep_for(2ms);
  }
  return seen;
}

// Connects as a core, starts a long-running terminal and leaves; the time
// the connection was closed.
Clock::time_point leave_a_terminal_behind(Holder& h, Clock::duration stay = 0ms) {
  Conn c = h.connect();
  c.hello();
  c.send(hp::spawn_payload(1, h.program("sleep 60")));
  auto spawned = c.next();
  EXPECT_TRUE(spawned && spawned->kind == 104);
  std::this_thread::sleep_for(stay);
  return Clock::now();
}

long ms(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

TEST(KeeperE2E, FailedStartsLogTheLineAndBackOff) {
  Holder h;
  h.set_env("QV_HOLDER_GRACE_MS", std::to_string(kGrace.count()));
  // The log of the started core cannot be opened: every start fails.
  fs::create_directories(h.state_dir() / "core.log");
  fs::permissions(h.state_dir(), fs::perms::owner_all);
  h.start();
  const auto left = leave_a_terminal_behind(h);

  const fs::path log = h.root() / "holder.log";
  auto seen = watch_lines(log, "cannot start core", 3, 10s);
  ASSERT_EQ(seen.size(), 3u) << h.log();
  EXPECT_GE(seen[0] - left, kGrace);
  // Each start waits twice as long as the one before.
  EXPECT_GE(seen[1] - seen[0], 2 * kGrace - kSlack) << ms(seen[1] - seen[0]);
  EXPECT_GE(seen[2] - seen[1], 4 * kGrace - kSlack) << ms(seen[2] - seen[1]);

  const std::string line =
      "holder: cannot start core: RpcError { code: -32000, kind: \"unavailable\", message: "
      "\"cannot start core: cannot open " +
      (h.state_dir() / "core.log").string() +
      ": Is a directory\", hint: \"check the core log in the state directory\" }";
  std::size_t exact = 0;
  for (const auto& l : lines_of(h.log()))
    if (contains(l, "cannot start core")) {
      EXPECT_EQ(l, line);
      ++exact;
    }
  EXPECT_GE(exact, 3u);
  // The holder keeps its terminal and goes on serving.
  Conn c = h.connect();
  EXPECT_EQ(c.hello().welcome.terminals.size(), 1u);
}

TEST(KeeperE2E, StartsServeWhenTheCoreStaysAway) {
  Holder h;
  h.set_env("QV_HOLDER_GRACE_MS", std::to_string(kGrace.count()));
  h.set_env("QV_SCOPE", "not-for-the-core");
  // The holder runs from a link of its own, which is then replaced by a
  // stub: the keeper's starts run the stub, whose standard error is the
  // core's log.
  const fs::path bin = h.root() / "bin";
  fs::create_directories(bin);
  std::error_code ec;
  fs::create_hard_link(TARNVALE_CORE_EXE, bin / "tarnvale-core", ec);
  if (ec) fs::copy_file(TARNVALE_CORE_EXE, bin / "tarnvale-core");
  h.set_exe(bin / "tarnvale-core");
  h.start();
  {
    std::ofstream stub(bin / "stub");
    stub << "#!/bin/sh\necho \"start $* runtime=$QV_RUNTIME scope=${QV_SCOPE-none}\" >&2\n";
  }
  fs::permissions(bin / "stub", fs::perms::owner_all);
  fs::rename(bin / "stub", bin / "tarnvale-core");

  // A core that stays connected past the grace is left alone.
  const auto left = leave_a_terminal_behind(h, 2 * kGrace);
  const fs::path core_log = h.state_dir() / "core.log";
  EXPECT_FALSE(fs::exists(core_log)) << read_file(core_log);

  auto seen = watch_lines(core_log, "start", 2, 10s);
  ASSERT_EQ(seen.size(), 2u) << h.log();
  EXPECT_GE(seen[0] - left, kGrace);
  EXPECT_GE(seen[1] - seen[0], 2 * kGrace - kSlack) << ms(seen[1] - seen[0]);
  for (const auto& l : lines_of(read_file(core_log)))
    EXPECT_EQ(l, "start serve runtime=1 scope=none");
  EXPECT_FALSE(contains(h.log(), "cannot start core")) << h.log();
}

TEST(KeeperE2E, WithoutTerminalsTheHolderEndsAndRemovesItsSocket) {
  struct Case {
    const char* name;
    bool serve_first;
  };
  for (const Case c : {Case{"never saw a core", false}, Case{"core left", true}}) {
    Holder h;
    h.set_env("QV_HOLDER_GRACE_MS", std::to_string(kGrace.count()));
    h.start();
    auto left = Clock::now();
    if (c.serve_first) {
      Conn core = h.connect();
      core.hello();
      core.send(hp::spawn_payload(1, h.program("true")));
      core.until([](const hp::Frame& f) { return is_kind(f, 106, 1); });
      core.send(hp::frame(hp::FrameKind::Close, 1, {}));
      // Still serving while the core is there.
      std::this_thread::sleep_for(2 * kGrace);
      EXPECT_TRUE(fs::exists(h.socket())) << c.name;
      left = Clock::now();
    }
    auto status = h.wait_exit(10s);
    const auto ended = Clock::now();
    ASSERT_TRUE(status) << c.name;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.name;
    EXPECT_FALSE(fs::exists(h.socket())) << c.name;
    if (c.serve_first) {
      EXPECT_GE(ended - left, kGrace) << c.name;
    }
    EXPECT_FALSE(fs::exists(h.state_dir() / "core.log")) << c.name;
  }
}

}  // namespace
