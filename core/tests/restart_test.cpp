#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine.hpp"
#include "platform/unix.hpp"
#include "restart.hpp"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// {"Unix":[bytes]} for a string.
std::string os(std::string_view s) {
  std::string out = R"({"Unix":[)";
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(static_cast<unsigned char>(s[i]));
  }
  return out + "]}";
}

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("restart-test-" + platform::unix::random_hex());
    places.state_dir = root / "state";
    places.core_socket = root / "run/core.sock";
    places.holder_socket = root / "run/holders/h.sock";
    ASSERT_TRUE(paths::create_socket_dirs(places));
    const char* entries[] = {"HOME=/home/u", "QV_SCOPE=12-ab", "KEEP=1", "DROP=2", nullptr};
    starter = platform::EnvList::from_entries(entries);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  void save(std::string_view text) {
    std::ofstream(places.state_dir / restart::kRestartEnvFile) << text;
  }
  Result<platform::Command> prepare(std::vector<std::string> args,
                                    std::optional<std::string> machine = "m1") {
    return restart::prepare_command(places, args, "/bin/core", starter, machine);
  }

  std::filesystem::path root;
  Paths places;
  platform::EnvList starter;
};

using Vars = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(RestartTest, WithoutSavedEnvironmentTheStarterEnvironmentIsMarked) {
  for (auto args : {std::vector<std::string>{"serve"},
                    std::vector<std::string>{"hold", "--socket", "/x"}}) {
    auto cmd = prepare(args);
    ASSERT_TRUE(cmd.has_value()) << cmd.error().message;
    EXPECT_EQ(cmd->program, "/bin/core");
    EXPECT_EQ(cmd->args, args);
    EXPECT_EQ(cmd->env.vars(),
              (Vars{{"HOME", "/home/u"}, {"KEEP", "1"}, {"DROP", "2"}, {"QV_RUNTIME", "1"}}));
  }
  EXPECT_TRUE(std::filesystem::is_directory(root / "run/holders"));
  EXPECT_EQ(std::filesystem::status(root / "state").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(RestartTest, ServeGetsExactlyTheSavedEnvironment) {
  std::string vars = "[[" + os("KEEP") + "," + os("saved") + "],[" + os("DROP") + ",null],[" +
                     os("NEW") + "," + os("caf\xc3\xa9\xff") + "],[" + os("QV_SCOPE") + "," +
                     os("9-x") + "]]";
  Vars want = {{"KEEP", "saved"}, {"NEW", "caf\xc3\xa9\xff"}, {"QV_RUNTIME", "1"}};
  for (std::string machine : {R"("machine_id":"m1",)", R"("machine_id":null,)", ""}) {
    save("{" + machine + R"("other":1,"vars":)" + vars + "}");
    auto cmd = prepare({"serve"});
    ASSERT_TRUE(cmd.has_value()) << cmd.error().message;
    EXPECT_EQ(cmd->env.vars(), want) << machine;
  }
  // This machine's identity unknown: applied too.
  save(R"({"machine_id":"m2","vars":)" + vars + "}");
  EXPECT_EQ(prepare({"serve"}, std::nullopt)->env.vars(), want);
  // Written on another machine: ignored.
  auto other = prepare({"serve"});
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->env.get("HOME") != nullptr, true);
  EXPECT_EQ(other->env.get("NEW"), nullptr);
  // Only a start with the single argument "serve" reads the file.
  save("not json");
  EXPECT_TRUE(prepare({"serve", "--more"}).has_value());
  EXPECT_TRUE(prepare({"hold", "--socket", "/x"}).has_value());
  EXPECT_TRUE(std::filesystem::exists(places.state_dir / restart::kRestartEnvFile));
}

TEST_F(RestartTest, MalformedSavedEnvironmentFailsWithItsPath) {
  std::string path = (places.state_dir / restart::kRestartEnvFile).string();
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"{", "parse error"},
      {R"({"machine_id":"m1"})", "missing field `vars`"},
      {R"({"vars":{}})", "vars: expected an array"},
      {R"({"vars":[],"vars":[]})", "duplicate field `vars`"},
      {R"({"vars":[[)" + os("A") + "]]}", "vars[0]: expected [name, value]"},
      {R"({"vars":[["A","b"]]})", "vars[0] name"},
      {R"({"vars":[[{"Unix":[300]},null]]})", "expected bytes 0 to 255"},
      {R"({"vars":[[{"Unix":[65],"Windows":[]},null]]})", "vars[0] name"},
      {R"({"vars":[[)" + os("A=B") + ",null]]}", "not a variable name"},
      {R"({"vars":[[)" + os("A") + "," + os(std::string("x\0y", 3)) + "]]}", "zero byte"},
      {R"({"machine_id":5,"vars":[]})", "machine_id: expected a string or null"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    save(c.text);
    auto cmd = prepare({"serve"});
    ASSERT_FALSE(cmd.has_value()) << c.text;
    EXPECT_THAT(cmd.error().message, StartsWith(path + ": ")) << c.text;
    EXPECT_THAT(cmd.error().message, HasSubstr(c.reason)) << c.text;
  }
  // The whole start stops there: no log, no process.
  save("{");
  auto start = restart::spawn_detached(places, {"serve"}, "core.log");
  ASSERT_FALSE(start.has_value());
  EXPECT_THAT(start.error().message, StartsWith(path + ": "));
  EXPECT_FALSE(std::filesystem::exists(places.state_dir / "core.log"));
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  auto unreadable = prepare({"serve"});
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().message, path + ": Is a directory");
}

TEST_F(RestartTest, DetachedProcessHasItsOwnSessionAndQuietStreams) {
  auto log = places.state_dir / "core.log";
  std::ofstream(log) << "earlier line\n";
  auto cmd = restart::prepare_command(places, std::vector<std::string>{"-c", "echo started >&2; exec sleep 30"},
                                      "/bin/sh", starter, std::nullopt);
  ASSERT_TRUE(cmd.has_value());
  auto pid = restart::start_detached(*cmd, log);
  ASSERT_TRUE(pid.has_value()) << pid.error().message;
  auto proc = "/proc/" + std::to_string(*pid);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (read_text(log).find("started") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_text(log), "earlier line\nstarted\n");
  std::string stat = read_text(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(session, std::to_string(*pid));
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/1"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/2"), log);
  // "started" comes from the shell; its exec into sleep may still be under
  // way, and /proc reads an empty environment meanwhile.
  auto args = platform::unix::read_process_args(*pid);
  while ((!args || args->argv.empty() || args->argv[0] != "sleep") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = platform::unix::read_process_args(*pid);
  }
  ASSERT_TRUE(args.has_value());
  ASSERT_THAT(args->argv, ::testing::ElementsAre("sleep", "30"));
  std::vector<std::string> env;
  std::istringstream entries(args->env);
  for (std::string e; std::getline(entries, e, '\0');) env.push_back(e);
  EXPECT_THAT(env, ::testing::Contains("QV_RUNTIME=1"));
  EXPECT_THAT(env, ::testing::Contains("KEEP=1"));
  EXPECT_THAT(env, ::testing::Not(::testing::Contains(StartsWith("QV_SCOPE="))));

  // The waiting thread reaps it once it ends: no zombie stays.
  ::kill(*pid, SIGKILL);
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(proc));
}

TEST_F(RestartTest, StartErrorsStartNothing) {
  auto cmd = prepare({"hold"});
  ASSERT_TRUE(cmd.has_value());
  std::filesystem::create_directory(places.state_dir / "log-dir");
  auto blocked = restart::start_detached(*cmd, places.state_dir / "log-dir");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_THAT(blocked.error().message, HasSubstr("Is a directory"));
  cmd->program = (root / "missing-program").string();
  auto missing = restart::start_detached(*cmd, places.state_dir / "holder.log");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message, HasSubstr("No such file or directory"));

  std::ofstream(root / "file") << "x";
  Paths bad = places;
  bad.state_dir = root / "file/state";
  auto r = restart::spawn_detached(bad, {"hold", "--socket", "/x"}, "holder.log");
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message, HasSubstr("Not a directory"));
}

TEST(MachineIdTest, FirstReadableFileWins) {
  auto dir = std::filesystem::temp_directory_path() / ("machine-test-" + platform::unix::random_hex());
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a") << "abc123\n";
  std::ofstream(dir / "b") << "def456\n";
  std::ofstream(dir / "empty") << "\n";
  using P = std::filesystem::path;
  std::vector<P> first = {dir / "a", dir / "b"};
  std::vector<P> fallback = {dir / "missing", dir / "b"};
  std::vector<P> skip_empty = {dir / "empty", dir / "a"};
  std::vector<P> none = {dir / "missing"};
  EXPECT_EQ(platform::machine_id_from(first), "abc123");
  EXPECT_EQ(platform::machine_id_from(fallback), "def456");
  EXPECT_EQ(platform::machine_id_from(skip_empty), "abc123");
  EXPECT_EQ(platform::machine_id_from(none), std::nullopt);
  std::filesystem::remove_all(dir);
}
