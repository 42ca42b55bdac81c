#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "exec.hpp"
#include "platform/unix.hpp"
#include "runtime_scopes.hpp"

namespace pu = platform::unix;
namespace sd = platform::unix::scope_detail;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

TEST(TokenStartTest, ReadsTheLeadingNumber) {
  struct Case {
    const char* token;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"12345-0123456789abcdef0123456789abcdef", 12345},
      {"+7-ab", 7},
      {"0-x", 0},
      {"18446744073709551615-x", UINT64_MAX},
      {"18446744073709551616-x", std::nullopt},  // over 2^64 - 1
      {"99999999999999999999-x", std::nullopt},
      {"abc", std::nullopt},                      // no '-'
      {"-abc", std::nullopt},                     // empty prefix
      {"+-abc", std::nullopt},                    // lone '+'
      {"++1-abc", std::nullopt},
      {"12a-abc", std::nullopt},
      {" 12-abc", std::nullopt},
      {"12-34-56", 12},                           // first '-' only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pu::token_start(c.token), c.want) << c.token;
  }
}

TEST(TokenStartTest, MintedTokensCarryTheBootTickClock) {
  std::uint64_t before = pu::boot_ticks_now();
  std::string token = pu::mint_scope_token();
  std::uint64_t after = pu::boot_ticks_now();
  auto start = pu::token_start(token);
  ASSERT_TRUE(start.has_value()) << token;
  EXPECT_LE(before, *start);
  EXPECT_LE(*start, after);
  size_t dash = token.find('-');
  EXPECT_EQ(token.size() - dash - 1, 32u);
  EXPECT_EQ(token.substr(dash + 1).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(pu::mint_scope_token().substr(dash), token.substr(dash));
}

TEST(ProcessArgsTest, ParsesArgumentsAndEnvironment) {
  using namespace std::string_literals;
  struct Case {
    std::string cmdline;
    std::string env;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"sleep\0"s "1000\0"s, "A=1\0B=2\0"s, {"sleep", "1000"}},
      {""s, ""s, {}},                                   // kernel thread
      {"a\0\0b\0"s, "X=y\0"s, {"a", "", "b"}},           // empty argument kept
      {"title without end"s, ""s, {"title without end"}},  // rewritten area
      {"bad\xff\0"s, ""s, {"bad\xEF\xBF\xBD"}},         // replacement
  };
  for (const auto& c : cases) {
    auto got = pu::parse_process_args(c.cmdline, c.env);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->argv, c.argv);
    EXPECT_EQ(got->env, c.env);
  }
}

TEST(ProcessArgsTest, ReadsARealProcessAndNotAMissingOne) {
  auto self = pu::read_process_args(::getpid());
  ASSERT_TRUE(self.has_value());
  ASSERT_FALSE(self->argv.empty());
  EXPECT_EQ(self->argv[0].find("core_tests") != std::string::npos ||
                std::filesystem::path(self->argv[0]).filename() == "core_tests",
            true);
  EXPECT_FALSE(pu::read_process_args(0).has_value());
  EXPECT_FALSE(pu::read_process_args(-1).has_value());
  EXPECT_FALSE(pu::read_process_args(0x7ffffff0).has_value());
}

TEST(StatTest, ParsesTheFieldsAScanUses) {
  auto f = sd::parse_stat(
      "8524 (a) b) c) R 8514 8514 4122 0 -1 4194304 124 0 0 0 0 0 0 0 20 0 1 0 53026 "
      "3133440 412");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->state, 'R');
  EXPECT_EQ(f->ppid, 8514);
  EXPECT_EQ(f->start, 53026u);
  EXPECT_FALSE(sd::parse_stat("12 (x) R 1 2 3").has_value());  // cut short
  EXPECT_FALSE(sd::parse_stat("garbage").has_value());
}

// A process table with environments; `read_env` records which pids it read.
class SelectTest : public ::testing::Test {
 protected:
  struct Proc {
    pid_t pid, ppid;
    std::uint64_t start;
    std::optional<std::string> env;  // nothing: the process vanished
  };

  std::vector<pid_t> select(std::vector<std::string> tokens, const std::vector<Proc>& procs) {
    std::vector<sd::ProcessEntry> table;
    std::map<pid_t, std::optional<std::string>> envs;
    for (const auto& p : procs) {
      table.push_back({p.pid, p.ppid, p.start});
      envs[p.pid] = p.env;
    }
    read.clear();
    return sd::select_scope_pids(tokens, table, [&](const sd::ProcessEntry& e) {
      read.push_back(e.pid);
      return envs.at(e.pid);
    });
  }

  static std::string env(std::initializer_list<std::string> entries) {
    std::string out;
    for (const auto& e : entries) {
      out += e;
      out += '\0';
    }
    return out;
  }

  std::vector<pid_t> read;
};

TEST_F(SelectTest, EmptyTokenListReadsNothing) {
  EXPECT_THAT(select({}, {{10, 1, 5, env({"QV_SCOPE=5-a"})}}), IsEmpty());
  EXPECT_THAT(read, IsEmpty());
}

TEST_F(SelectTest, MatchesWholeEntriesAfterTheStartBound) {
  auto got = select({"100-aa"}, {
                                    {10, 1, 99, env({"QV_SCOPE=100-aa"})},   // before the token
                                    {11, 1, 100, env({"QV_SCOPE=100-aa"})},  // at the bound
                                    {12, 1, 150, env({"QV_SCOPE=100-aax"})},
                                    {13, 1, 150, env({"XQV_SCOPE=100-aa"})},
                                    {14, 1, 150, env({"A=b", "QV_SCOPE=100-aa", "C=d"})},
                                    {15, 1, 150, std::nullopt},  // vanished mid-scan
                                    {16, 15, 160, env({})},      // its child
                                });
  EXPECT_THAT(got, ElementsAre(11, 14));
  EXPECT_THAT(read, ElementsAre(11, 12, 13, 14, 15, 16));
}

TEST_F(SelectTest, TokenWithoutClockRemovesTheBound) {
  for (const char* token : {"plain", "x1-aa", "-aa"}) {
    auto got = select({"200-bb", token}, {
                                             {10, 1, 0, env({std::string("QV_SCOPE=") + token})},
                                             {11, 1, 300, env({"QV_SCOPE=200-bb"})},
                                         });
    EXPECT_THAT(got, ElementsAre(10, 11)) << token;
  }
}

TEST_F(SelectTest, DescendantsJoinUnlessTheyAreRuntimeProcesses) {
  // Listed children first, so that several passes are needed.
  auto got = select({"1-t"}, {
                                 {40, 30, 9, env({})},                           // grandchild
                                 {30, 20, 8, env({})},                           // child, token cleared
                                 {20, 1, 7, env({"QV_SCOPE=1-t"})},              // scoped root
                                 {50, 20, 8, env({"QV_RUNTIME=1"})},             // runtime child
                                 {51, 50, 9, env({})},                           // below it
                                 {52, 50, 9, env({"QV_SCOPE=1-t"})},             // matches itself
                                 {60, 1, 7, env({"QV_SCOPE=1-t", "QV_RUNTIME=1"})},
                                 {61, 60, 8, env({"QV_SCOPE=1-t", "QV_RUNTIME=1"})},
                                 {70, 1, 7, env({"QV_RUNTIME=0", "QV_SCOPE=1-t"})},
                             });
  EXPECT_THAT(got, UnorderedElementsAre(40, 30, 20, 52, 70));
}

TEST(ScopeFileTokenTest, TakesTheFileName) {
  EXPECT_EQ(runtime::scope_file_token("/s/execs/12-ab"), "12-ab");
  EXPECT_EQ(runtime::scope_file_token("12-ab"), "12-ab");
  EXPECT_EQ(runtime::scope_file_token("/s/execs/"), std::nullopt);
  EXPECT_EQ(runtime::scope_file_token("/s/execs/bad\xff"), std::nullopt);
}

class ScopeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("scopes-test-" + pu::random_hex());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path touch(const std::string& name) {
    auto p = dir / name;
    std::ofstream(p).put('\n');
    return p;
  }
  std::filesystem::path dir;
};

TEST_F(ScopeFilesTest, EndScopeWithoutGroupRemovesTheFileAndReleasesTheSlot) {
  std::string token = pu::mint_scope_token();
  auto file = touch(token);
  int before = exec::running_count().fetch_add(1);
  pu::end_scope({token, file, std::nullopt, 0});
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(exec::running_count().load(), before);
  // A file already gone is no failure, and the slot is still released.
  exec::running_count().fetch_add(1);
  pu::end_scope({token, file, std::nullopt, 0});
  EXPECT_EQ(exec::running_count().load(), before);
}

TEST_F(ScopeFilesTest, LeftoverScopesRemoveEveryFileAndReleaseOneSlot) {
  std::vector<std::filesystem::path> files = {touch(pu::mint_scope_token()), touch("bad\xff"),
                                              dir / "never-there"};
  int before = exec::running_count().fetch_add(1);
  runtime::end_leftover_scopes(files);
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_FALSE(std::filesystem::exists(files[1]));
  EXPECT_EQ(exec::running_count().load(), before);
}

TEST(TeardownCounterTest, SpawnEndScopesCountsOnlyNonEmptyLists) {
  auto counter = std::make_shared<pu::TeardownCount>(0);
  runtime::spawn_end_scopes(counter, {});
  EXPECT_EQ(counter->load(), 0);
  runtime::spawn_end_scopes(counter, {pu::mint_scope_token()});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counter->load() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(counter->load(), 0);
  EXPECT_THAT(pu::scope_pids({}), IsEmpty());
  EXPECT_EQ(sd::escalate({}), 0);
}
