// Scope teardown over real processes. Each test uses its own tokens, so the
// tests may run in parallel with others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exec.hpp"
#include "platform/unix.hpp"

namespace pu = platform::unix;
namespace sd = platform::unix::scope_detail;

namespace {

using Clock = std::chrono::steady_clock;

// Starts /bin/sh -c `script` with a small environment plus `extra`, in a
// process group of its own when `own_group` is set.
pid_t start_sh(const std::string& script, const std::vector<std::string>& extra,
               bool own_group = false) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", c = "-c", body = script;
  char* argv[] = {sh.data(), c.data(), body.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  return err == 0 ? pid : -1;
}

std::optional<sd::StatFields> stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream ss;
  ss << in.rdbuf();
  if (!in) return std::nullopt;
  return sd::parse_stat(ss.str());
}

bool alive(pid_t pid) {
  auto s = stat_of(pid);
  return s && s->state != 'Z' && s->state != 'X';
}

// Polls until `pred` holds or 5 s pass.
template <class Pred>
bool eventually(Pred pred) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The child's end: the signal that killed it, or -1.
int reap(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// Pids whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& ent : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(ent.path().filename().c_str());
    if (pid <= 0) continue;
    if (auto s = stat_of(pid); s && s->ppid == parent && s->state != 'Z') out.push_back(pid);
  }
  return out;
}

// Ends whatever a failed test left behind.
class ScopeProcessesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : to_kill) ::kill(pid, SIGKILL);
    pu::end_scope_processes(tokens);
  }
  std::vector<std::string> tokens;
  std::vector<pid_t> to_kill;
};

}  // namespace

TEST_F(ScopeProcessesTest, WholeTreeEndsOnHangup) {
  std::string token = pu::mint_scope_token();
  tokens = {token};
  pid_t root = start_sh("sleep 100 & setsid sleep 100 & exec sleep 100",
                        {"QV_SCOPE=" + token});
  ASSERT_GT(root, 0);
  std::vector<pid_t> found;
  ASSERT_TRUE(eventually([&] {
    found = pu::scope_pids(tokens);
    return found.size() == 3;
  }));
  // The token's clock is the clock of start times: the tree started later.
  for (pid_t pid : found) {
    auto s = stat_of(pid);
    ASSERT_TRUE(s.has_value());
    EXPECT_GE(s->start, *pu::token_start(token));
  }
  EXPECT_EQ(sd::escalate(tokens), SIGHUP);
  EXPECT_EQ(reap(root), SIGHUP);
  for (pid_t pid : found) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_TRUE(pu::scope_pids(tokens).empty());
}

TEST_F(ScopeProcessesTest, IgnoredHangupAndTerminateEscalateToKill) {
  // A prefix that is no number: the scan reads every process's environment.
  std::string token = "trap-" + pu::random_hex();
  tokens = {token};
  pid_t pid = start_sh("trap '' HUP TERM; exec sleep 100", {"QV_SCOPE=" + token});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(eventually([&] {
    auto args = pu::read_process_args(pid);
    return args && !args->argv.empty() && args->argv[0] == "sleep";
  }));
  EXPECT_EQ(sd::escalate(tokens), SIGKILL);
  EXPECT_EQ(reap(pid), SIGKILL);
}

TEST_F(ScopeProcessesTest, RuntimeProcessesAndLongerTokensSurvive) {
  std::string token = pu::mint_scope_token();
  tokens = {token, token + "x"};
  pid_t scoped = start_sh("exec sleep 100", {"QV_SCOPE=" + token});
  pid_t runtime = start_sh("sleep 100 & exec sleep 100",
                           {"QV_SCOPE=" + token, "QV_RUNTIME=1"});
  pid_t longer = start_sh("exec sleep 100", {"QV_SCOPE=" + token + "x"});
  to_kill = {runtime};
  ASSERT_GT(scoped, 0);
  ASSERT_GT(runtime, 0);
  ASSERT_GT(longer, 0);
  std::vector<pid_t> below;
  ASSERT_TRUE(eventually([&] {
    below = children_of(runtime);
    return below.size() == 1;
  }));
  to_kill.push_back(below[0]);
  std::vector<std::string> mine = {token};
  ASSERT_TRUE(eventually([&] { return pu::scope_pids(mine).size() == 1; }));

  EXPECT_EQ(sd::escalate(mine), SIGHUP);
  EXPECT_EQ(reap(scoped), SIGHUP);
  EXPECT_TRUE(alive(runtime));
  EXPECT_TRUE(alive(below[0]));
  EXPECT_TRUE(alive(longer));

  for (pid_t pid : {runtime, below[0], longer}) ::kill(pid, SIGKILL);
  reap(runtime);
  reap(longer);
  to_kill.clear();
}

TEST_F(ScopeProcessesTest, ExecScopeSignalsItsGroupAndReleasesItsSlot) {
  // The group's process carries no token: only the group signals reach it,
  // and it ignores the first one.
  std::string token = pu::mint_scope_token();
  tokens = {token};
  pid_t leader = start_sh("trap '' TERM; exec sleep 100", {}, true);
  ASSERT_GT(leader, 0);
  to_kill = {leader};
  ASSERT_TRUE(eventually([&] {
    auto args = pu::read_process_args(leader);
    return args && !args->argv.empty() && args->argv[0] == "sleep";
  }));
  auto file = std::filesystem::temp_directory_path() / token;
  std::ofstream(file).put('\n');
  int before = exec::running_count().fetch_add(1);
  pu::end_scope({token, file, leader, leader});
  EXPECT_EQ(reap(leader), SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(exec::running_count().load(), before);
  to_kill.clear();
}

// Run as a helper process whose own environment carries the token: it ends
// its scope and must not be signalled itself.
TEST_F(ScopeProcessesTest, CallerIsNeverSignalled) {
  if (const char* token = std::getenv("SCOPES_TEST_SELF_TOKEN")) {
    tokens = {token};
    pid_t child = start_sh("exec sleep 100", {std::string("QV_SCOPE=") + token});
    bool seen = eventually([&] { return pu::scope_pids(tokens).size() == 1; });
    int last = sd::escalate(tokens);
    std::_Exit(seen && last == SIGHUP && reap(child) == SIGHUP ? 0 : 3);
  }
  std::string token = pu::mint_scope_token();
  tokens = {token};
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=ScopeProcessesTest.CallerIsNeverSignalled";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  std::vector<std::string> env = {"SCOPES_TEST_SELF_TOKEN=" + token, "QV_SCOPE=" + token,
                                  "PATH=/usr/bin:/bin"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t helper = 0;
  ASSERT_EQ(::posix_spawn(&helper, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status)) << "helper ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
