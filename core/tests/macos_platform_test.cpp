#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "platform/macos_bundle.hpp"
#include "platform/macos_launchd.hpp"
#include "platform/unix.hpp"

namespace launchd = platform::macos_launchd;
namespace bundle = platform::macos_bundle;
using ::testing::HasSubstr;

TEST(LaunchdTest, XmlEscape) {
  EXPECT_EQ(launchd::xml_escape("a&b<c>d\"e\tf\ng'h"), "a&amp;b&lt;c&gt;d&quot;e\tf\ng'h");
  EXPECT_EQ(launchd::xml_escape("caf\xc3\xa9 \xef\xbf\xbd"), "caf\xc3\xa9 \xef\xbf\xbd");
  for (std::string bad : {std::string("a\rb"), std::string("a\0b", 3), std::string("\x1b"),
                          std::string("x\xef\xbf\xbe"), std::string("\xef\xbf\xbf")}) {
    auto r = launchd::xml_escape(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "launchd value contains an XML control character");
  }
  EXPECT_EQ(launchd::xml_escape("\xff").error().message, "launchd value is not UTF-8");
}

TEST(LaunchdTest, JobPropertyList) {
  platform::Command cmd;
  cmd.program = "/Apps/Tarnvale Core.app/Contents/MacOS/tarnvale-core";
  cmd.args = {"serve"};
  cmd.cwd = "/home/u/a&b";
  auto plist = launchd::job_plist(cmd, "/s/core\".log", "dev.tarnvale.core.12.34",
                                  "/tmp/qv-launchd-1/ready", 022);
  ASSERT_TRUE(plist.has_value()) << plist.error().message;
  EXPECT_EQ(*plist,
            R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
            R"(<key>Label</key><string>dev.tarnvale.core.12.34</string>)"
            R"(<key>ProgramArguments</key><array><string>/Apps/Tarnvale Core.app/Contents/MacOS/tarnvale-core</string><string>--qv-launchd</string></array>)"
            R"(<key>EnvironmentVariables</key><dict><key>QV_LAUNCHD_DETACH</key><string>/tmp/qv-launchd-1/ready</string></dict>)"
            R"(<key>WorkingDirectory</key><string>/home/u/a&amp;b</string>)"
            R"(<key>StandardInPath</key><string>/dev/null</string>)"
            R"(<key>StandardOutPath</key><string>/dev/null</string>)"
            R"(<key>StandardErrorPath</key><string>/s/core&quot;.log</string>)"
            R"(<key>ProcessType</key><string>Interactive</string>)"
            R"(<key>RunAtLoad</key><true/><key>KeepAlive</key><false/><key>AbandonProcessGroup</key><true/>)"
            R"(<key>Umask</key><integer>18</integer></dict></plist>)");
  auto bad = launchd::job_plist(cmd, "/s/core\r.log", "l", "/r", 022);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "launchd value contains an XML control character");
  cmd.cwd.reset();
  auto here = launchd::job_plist(cmd, "/l", "l", "/r", 077);
  ASSERT_TRUE(here.has_value());
  EXPECT_THAT(*here, HasSubstr("<key>WorkingDirectory</key><string>" +
                               std::filesystem::current_path().string() + "</string>"));
  EXPECT_THAT(*here, HasSubstr("<integer>63</integer>"));
}

TEST(LaunchdTest, InheritedDocument) {
  const char* entries[] = {"QV_LAUNCHD_DIRECT=5", "b=2", "QV_LAUNCHD_DETACH=/r", "A=\xff",
                           "XPC_SERVICE_NAME=x", nullptr};
  auto env = launchd::sent_environment(platform::EnvList::from_entries(entries));
  EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{
                     {"A", "\xff"}, {"XPC_SERVICE_NAME", "0"}, {"b", "2"}}));
  EXPECT_EQ(launchd::inherited_document({{"A", "\xff"}, {"XPC", "0"}},
                                        {{0, 1, 2}, {8, 256, UINT64_MAX}}),
            R"({"env":[[[65],[255]],[[88,80,67],[48]]],)"
            R"("limits":[[0,1,2],[8,256,18446744073709551615]]})");
}

TEST(LaunchdTest, LimitsStopAtTheFirstUnknownResource) {
  auto limits = launchd::current_limits();
  ASSERT_TRUE(limits.has_value()) << limits.error().message;
  ASSERT_EQ(limits->size(), static_cast<size_t>(RLIM_NLIMITS));
  for (size_t i = 0; i < limits->size(); ++i) EXPECT_EQ((*limits)[i].resource, static_cast<int>(i));
  struct rlimit files {};
  ::getrlimit(RLIMIT_NOFILE, &files);
  EXPECT_EQ((*limits)[RLIMIT_NOFILE].soft, files.rlim_cur);
}

TEST(LaunchdTest, SweepsOnlyOldFinishedJobsAndWellFormedFolders) {
  const std::uint64_t now = 1'700'000'000'000'000'000ull;
  const std::uint64_t minute = 60'000'000'000ull;
  std::string list = "PID\tStatus\tLabel\n"
                     "-\t0\tdev.tarnvale.core.12." + std::to_string(now - minute) + "\n" +
                     "-\t0\tdev.tarnvale.core.13." + std::to_string(now - minute + 1'000'000'000) + "\n" +
                     "345\t0\tdev.tarnvale.core.14." + std::to_string(now - 10 * minute) + "\n" +
                     "-\t0\tdev.tarnvale.core.15.+" + std::to_string(now - 2 * minute) + "\n" +
                     "-\t0\tdev.tarnvale.core.16.++1\n" +
                     "-\t0\tdev.tarnvale.corex.17.1\n" +
                     "-\t0\tcom.apple.thing\n" +
                     "-\t0\tdev.tarnvale.core.18." + std::to_string(now + minute) + "\n";
  EXPECT_EQ(launchd::finished_job_labels(list, now),
            (std::vector<std::string>{"dev.tarnvale.core.12." + std::to_string(now - minute),
                                      "dev.tarnvale.core.15.+" + std::to_string(now - 2 * minute)}));
  EXPECT_EQ(launchd::job_label(12, 34), "dev.tarnvale.core.12.34");

  std::string hex32 = "0123456789abcdefABCDEF0123456789";
  auto good = launchd::parse_job_folder("qv-launchd-42-+1000-" + hex32);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->pid, 42);
  EXPECT_EQ(good->nanos, 1000u);
  for (std::string bad : {"qv-launchd-0-1-" + hex32, "qv-launchd--1-1-" + hex32,
                          "qv-launchd-+4-1-" + hex32, "qv-launchd-4-1-" + hex32.substr(1),
                          "qv-launchd-4-1-" + hex32 + "0", "qv-launchd-4-x-" + hex32,
                          "qv-launchd-4-1-" + hex32.substr(1) + "g", "qv-launch-4-1-" + hex32}) {
    EXPECT_FALSE(launchd::parse_job_folder(bad).has_value()) << bad;
  }
}

TEST(LaunchdTest, DirectStartWarningGoesToTheLog) {
  auto log = std::filesystem::temp_directory_path() / ("launchd-warn-" + platform::unix::random_hex());
  launchd::warn_direct_start(log, Error("bootstrap failed"));
  std::ifstream in(log);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(),
            "qv: launchd startup failed; starting directly (may end with the launching app): "
            "bootstrap failed\n");
  std::filesystem::remove(log);
  EXPECT_FALSE(launchd::start_core_job({}, log).has_value());
}

TEST(BundleTest, PathRules) {
  using P = std::filesystem::path;
  EXPECT_EQ(bundle::bundle_of("/X/Tarnvale Core.app/Contents/MacOS/tarnvale-core"),
            P("/X/Tarnvale Core.app"));
  EXPECT_EQ(bundle::bundle_of("/X/Other.app/Contents/MacOS/tarnvale-core"), std::nullopt);
  EXPECT_EQ(bundle::bundle_of("/X/Tarnvale Core.app/Contents/MacOS/qv"), std::nullopt);
  EXPECT_EQ(bundle::bundle_of("/usr/bin/tarnvale-core"), std::nullopt);
  EXPECT_EQ(bundle::install_root("/r/versions/0.1.22/Tarnvale Core.app"), P("/r"));
  EXPECT_EQ(bundle::install_root("/r/active/Tarnvale Core.app"), P("/r"));
  EXPECT_EQ(bundle::install_root("/r/other/Tarnvale Core.app"), P("/r/other"));
  EXPECT_TRUE(machines::in_core_bundle("/a/Tarnvale Core.app/Contents/MacOS/tarnvale-core"));
  EXPECT_FALSE(machines::in_core_bundle("/a/tarnvale-core"));
}

TEST(BundleTest, CodesignReports) {
  EXPECT_EQ(bundle::team_from_report("Executable=/x\nTeamIdentifier=AB12CD\nTeamIdentifier=ZZ\n"),
            "AB12CD");
  EXPECT_EQ(bundle::team_from_report("TeamIdentifier=not set\n"), std::nullopt);
  EXPECT_EQ(bundle::team_from_report("TeamIdentifier=\n"), std::nullopt);
  EXPECT_EQ(bundle::team_from_report("Identifier=x\n"), std::nullopt);
  EXPECT_TRUE(bundle::is_adhoc_report("Identifier=x\nSignature=adhoc\n"));
  EXPECT_FALSE(bundle::is_adhoc_report("Signature=adhoc2\n"));
  EXPECT_EQ(bundle::team_requirement("T1"),
            R"(=identifier "dev.tarnvale.core" and anchor apple generic and certificate leaf[subject.OU] = "T1")");
}

// A codesign stand-in: which requirements verify, and what -dv reports.
class SignatureTest : public ::testing::Test {
 protected:
  bundle::Codesign codesign() {
    bundle::Codesign c;
    c.verify = [this](const std::string& req, const std::filesystem::path&) -> Result<void> {
      verified.push_back(req);
      if (req == bundle::identifier_requirement() ? id_ok : team_ok) return {};
      return fail("/usr/bin/codesign: requirement not satisfied\n");
    };
    c.describe = [this](const std::filesystem::path&) -> Result<std::string> { return report; };
    return c;
  }
  bool id_ok = false, team_ok = false;
  std::string report;
  std::vector<std::string> verified;
};

TEST_F(SignatureTest, WithoutTeamTheIdentifierDecides) {
  id_ok = true;
  for (bool adhoc : {false, true}) EXPECT_TRUE(bundle::decide_signature(codesign(), std::nullopt, "/c", adhoc));
  id_ok = false;
  auto r = bundle::decide_signature(codesign(), std::nullopt, "/c", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "expected Tarnvale Core (dev.tarnvale.core): /usr/bin/codesign: requirement not satisfied\n");
}

TEST_F(SignatureTest, WithTeamOtherSignaturesAreRefusedUnlessAdHoc) {
  const std::string refused = "expected Tarnvale Core's signature (dev.tarnvale.core, team T1)";
  team_ok = true;
  EXPECT_TRUE(bundle::decide_signature(codesign(), "T1", "/c", false));
  team_ok = false;
  id_ok = true;
  report = "Signature=adhoc\n";
  EXPECT_EQ(bundle::decide_signature(codesign(), "T1", "/c", false).error().message, refused);
  EXPECT_TRUE(bundle::decide_signature(codesign(), "T1", "/c", true));
  report = "Authority=Other\n";
  EXPECT_EQ(bundle::decide_signature(codesign(), "T1", "/c", true).error().message, refused);
  report = "Signature=adhoc\n";
  id_ok = false;
  EXPECT_EQ(bundle::decide_signature(codesign(), "T1", "/c", true).error().message,
            "/usr/bin/codesign: requirement not satisfied\n");
}

TEST(BundleTest, ChecksAndToolsOnThisPlatform) {
  if (!bundle::kSignaturesChecked) {
    auto r = bundle::check_signature("/x/current", true);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message, HasSubstr("code signatures are not checked on this platform"));
    EXPECT_EQ(bundle::own_team(), std::nullopt);
  }
  EXPECT_TRUE(bundle::run_tool("/bin/sh", {"-c", "echo out; exit 0"}));
  auto r = bundle::run_tool("/bin/sh", {"-c", "echo out; echo 'went wrong' >&2; exit 3"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "/bin/sh: went wrong\n");
  EXPECT_FALSE(bundle::run_tool("/no/such/tool", {}).has_value());
}
