#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config.hpp"
#include "paths.hpp"
#include "platform/unix.hpp"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("config-test-" + platform::unix::random_hex());
    std::filesystem::create_directories(dir);
    file = dir / "config.toml";
  }
  void TearDown() override {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
  }

  config::ConfigResult<config::CoreConfig> read(std::string_view text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return config::read_config(file);
  }

  void expect_error(const config::ConfigResult<config::CoreConfig>& r, std::string_view what) {
    ASSERT_FALSE(r.has_value()) << what;
    EXPECT_EQ(r.error().code, -32000);
    EXPECT_EQ(r.error().kind, "config");
    EXPECT_EQ(r.error().hint, "fix ~/.config/tarnvale-core/config.toml");
    EXPECT_THAT(r.error().message, StartsWith(file.string() + ": "));
    EXPECT_THAT(r.error().message, HasSubstr(what));
  }

  static config::CoreConfig with_shell(std::vector<std::string> shell) {
    config::CoreConfig c;
    c.shell = std::move(shell);
    return c;
  }
  static config::CoreConfig with_headless(std::string h) {
    config::CoreConfig c;
    c.headless = std::move(h);
    return c;
  }

  std::filesystem::path dir, file;
};

}  // namespace

TEST_F(ConfigTest, NoFileGivesEveryDefault) {
  auto c = config::read_config(dir / "absent.toml");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, config::CoreConfig{});
  EXPECT_EQ(config::headless_size(*c), (config::TermSize{200, 120}));
  EXPECT_EQ(config::socket_path(dir / "absent.toml"), std::nullopt);
  EXPECT_EQ(config::history_limit(dir / "absent.toml"), 5u * 1048576u);
}

TEST_F(ConfigTest, ReadsEveryKeyAndIgnoresUnknownOnes) {
  auto c = read(R"(
shell = ["nu", "-l"]
detach_key = "ctrl+]"
wait_timeout = 30
notes = false
notes_quiet = 1.5
headless = "80x24"
history_mb = 2.5
socket = "/tmp/q.sock"
machine_timeout = 12
unknown = { any = [1, "two"] }
)");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->shell, (std::vector<std::string>{"nu", "-l"}));
  EXPECT_EQ(c->detach_key, "ctrl+]");
  EXPECT_EQ(c->wait_timeout, 30.0);
  EXPECT_EQ(c->notes, false);
  EXPECT_EQ(c->notes_quiet, 1.5);
  EXPECT_EQ(c->headless, "80x24");
  EXPECT_EQ(c->history_mb, 2.5);
  EXPECT_EQ(c->socket, "/tmp/q.sock");
  EXPECT_EQ(c->machine_timeout, 12.0);
  EXPECT_EQ(config::socket_path(file), "/tmp/q.sock");
  EXPECT_EQ(paths::configured_socket(file), std::filesystem::path("/tmp/q.sock"));
  EXPECT_EQ(config::history_limit(file), 2621440u);
}

TEST_F(ConfigTest, WrongTypesNameWhatWasExpected) {
  struct Case {
    const char* text;
    const char* what;
  };
  const Case cases[] = {
      {"wait_timeout = \"abc\"", "invalid type: string \"abc\", expected f64"},
      {"notes_quiet = true", "invalid type: boolean `true`, expected f64"},
      {"history_mb = [1]", "invalid type: sequence, expected f64"},
      {"machine_timeout = \"1\"", "expected f64"},
      {"notes = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
      {"shell = \"zsh\"", "invalid type: string \"zsh\", expected a sequence"},
      {"shell = [\"zsh\", 1]", "invalid type: integer `1`, expected a string"},
      {"detach_key = 5", "invalid type: integer `5`, expected a string"},
      {"headless = 80", "expected a string"},
      {"socket = { path = \"x\" }", "invalid type: map, expected a string"},
      // The first bad key in the file is the one reported.
      {"notes = 1\nwait_timeout = true", "expected a boolean"},
  };
  for (const auto& c : cases) expect_error(read(c.text), c.what);
}

TEST_F(ConfigTest, UnreadableFilesAndSyntaxErrorsNameThePath) {
  expect_error(read("notes = \"\xff\""), "stream did not contain valid UTF-8");
  expect_error(read("notes = = true"), "line 1");
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  expect_error(config::read_config(file), "Is a directory");
  EXPECT_EQ(config::history_limit(file), 5u * 1048576u);  // errors count as absent
}

TEST_F(ConfigTest, ShellCommand) {
  const char* saved = std::getenv("SHELL");
  std::string saved_value = saved ? saved : "";
  ::setenv("SHELL", "/bin/zsh", 1);
  EXPECT_EQ(config::shell_command({}), (std::vector<std::string>{"/bin/zsh", "-l"}));
  ::setenv("SHELL", "", 1);
  EXPECT_EQ(config::shell_command({}), (std::vector<std::string>{"/bin/sh", "-l"}));
  ::setenv("SHELL", "/bin/\xff", 1);
  EXPECT_EQ(config::shell_command({}), (std::vector<std::string>{"/bin/sh", "-l"}));
  ::unsetenv("SHELL");
  EXPECT_EQ(config::shell_command({}), (std::vector<std::string>{"/bin/sh", "-l"}));
  if (saved) ::setenv("SHELL", saved_value.c_str(), 1);

  EXPECT_EQ(config::shell_command(with_shell({"fish"})), (std::vector<std::string>{"fish"}));
  for (auto bad : {std::vector<std::string>{}, std::vector<std::string>{"", "-l"}}) {
    auto r = config::shell_command(with_shell(bad));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), config::config_error(
                             R"(shell: give an executable and optional arguments, like ["nu"])"));
  }
}

TEST_F(ConfigTest, HeadlessSize) {
  struct Good {
    const char* value;
    config::TermSize want;
  };
  for (const auto& g : {Good{"80x24", {80, 24}}, Good{" 80 x 24 ", {80, 24}},
                        Good{"+100x+50", {100, 50}}, Good{"\u00a080x24\u3000", {80, 24}},
                        Good{"1000x1000", {1000, 1000}}}) {
    EXPECT_EQ(config::headless_size(with_headless(g.value)), g.want) << g.value;
  }
  for (const char* bad : {"80X24", "0x24", "80x0", "x24", "80x", "80x24x2", "+x24", "-80x24",
                          "80x70000", "8 0x24", ""}) {
    auto r = config::headless_size(with_headless(bad));
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message,
              "headless \"" + std::string(bad) + "\": use COLSxROWS, like \"200x120\"");
    EXPECT_EQ(r.error().hint, config::kHint);
  }
  auto big = config::headless_size(with_headless("65535x2000"));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message,
            R"(headless "65535x2000": use COLSxROWS up to 1000x1000, like "200x120")");
  auto escaped = config::headless_size(with_headless("a\"b\\\n"));
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().message, R"(headless "a\"b\\\n": use COLSxROWS, like "200x120")");
}

TEST_F(ConfigTest, HistoryLimitClampsAndSaturates) {
  read("history_mb = -3");
  EXPECT_EQ(config::history_limit(file), 0u);
  read("history_mb = 1e30");
  EXPECT_EQ(config::history_limit(file), UINT64_MAX);
  read("history_mb = 0.5");
  EXPECT_EQ(config::history_limit(file), 524288u);
}
