#include "platform/macos_launchd.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/macos_bundle.hpp"
#include "utf8_text.hpp"

namespace platform::macos_launchd {
namespace {

// A decimal number with at most one leading '+'.
std::optional<std::uint64_t> parse_decimal(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

#if defined(__GLIBC__)
using Resource = __rlimit_resource_t;
#else
using Resource = int;
#endif

bool old_enough(std::uint64_t nanos, std::uint64_t now) {
  return nanos <= now && now - nanos >= kSweepAgeNanos;
}

}  // namespace

Result<std::string> xml_escape(std::string_view value) {
  if (!utf8_text::valid(value)) return fail("launchd value is not UTF-8");
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\t':
      case '\n': out += static_cast<char>(c); continue;
      default: break;
    }
    if (c < 0x20) return fail("launchd value contains an XML control character");
    // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
    if (c == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE) {
      return fail("launchd value contains an XML control character");
    }
    out += static_cast<char>(c);
  }
  return out;
}

Result<std::string> job_plist(const platform::Command& command, std::string_view log_path,
                              std::string_view label, std::string_view socket_path,
                              unsigned umask_value) {
  std::string cwd;
  if (command.cwd) {
    cwd = *command.cwd;
  } else {
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    if (ec) return fail("cannot read the current folder: " + ec.message());
    cwd = here.string();
  }
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
  auto string_entry = [&](std::string_view key, std::string_view value) -> Result<void> {
    auto escaped = xml_escape(value);
    if (!escaped) return fail(escaped.error());
    out += fmt::format("<key>{}</key><string>{}</string>", key, *escaped);
    return {};
  };
  auto plain_string = [&](std::string_view value) -> Result<void> {
    auto escaped = xml_escape(value);
    if (!escaped) return fail(escaped.error());
    out += fmt::format("<string>{}</string>", *escaped);
    return {};
  };
  if (auto r = string_entry("Label", label); !r) return fail(r.error());
  out += "<key>ProgramArguments</key><array>";
  if (auto r = plain_string(command.program); !r) return fail(r.error());
  out += "<string>--qv-launchd</string></array>";
  out += "<key>EnvironmentVariables</key><dict>";
  if (auto r = string_entry("QV_LAUNCHD_DETACH", socket_path); !r) return fail(r.error());
  out += "</dict>";
  if (auto r = string_entry("WorkingDirectory", cwd); !r) return fail(r.error());
  if (auto r = string_entry("StandardInPath", "/dev/null"); !r) return fail(r.error());
  if (auto r = string_entry("StandardOutPath", "/dev/null"); !r) return fail(r.error());
  if (auto r = string_entry("StandardErrorPath", log_path); !r) return fail(r.error());
  if (auto r = string_entry("ProcessType", "Interactive"); !r) return fail(r.error());
  out += "<key>RunAtLoad</key><true/><key>KeepAlive</key><false/><key>AbandonProcessGroup</key>"
         "<true/><key>Umask</key><integer>";
  out += std::to_string(umask_value);
  out += "</integer></dict></plist>";
  return out;
}

std::string job_label(pid_t pid, std::uint64_t nanos) {
  return fmt::format("{}.{}.{}", platform::macos_bundle::kBundleIdentifier, pid, nanos);
}

std::vector<std::pair<std::string, std::string>> sent_environment(const platform::EnvList& env) {
  platform::EnvList sent = env;
  sent.remove("QV_LAUNCHD_DETACH");
  sent.remove("QV_LAUNCHD_DIRECT");
  sent.set("XPC_SERVICE_NAME", "0");
  auto out = sent.vars();
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

Result<std::vector<Limit>> current_limits() {
  std::vector<Limit> out;
  for (int resource = 0;; ++resource) {
    struct rlimit rl {};
    if (::getrlimit(static_cast<Resource>(resource), &rl) != 0) {
      if (errno == EINVAL) return out;
      return fail(sys_error(fmt::format("getrlimit({})", resource), errno));
    }
    out.push_back({resource, static_cast<std::uint64_t>(rl.rlim_cur),
                   static_cast<std::uint64_t>(rl.rlim_max)});
  }
}

std::string inherited_document(const std::vector<std::pair<std::string, std::string>>& env,
                               const std::vector<Limit>& limits) {
  auto bytes = [](const std::string& s) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (char c : s) arr.push_back(static_cast<unsigned char>(c));
    return arr;
  };
  nlohmann::ordered_json doc;
  doc["env"] = nlohmann::ordered_json::array();
  for (const auto& [name, value] : env) {
    doc["env"].push_back(nlohmann::ordered_json::array({bytes(name), bytes(value)}));
  }
  doc["limits"] = nlohmann::ordered_json::array();
  for (const auto& l : limits) {
    doc["limits"].push_back(nlohmann::ordered_json::array({l.resource, l.soft, l.hard}));
  }
  return doc.dump();
}

std::vector<std::string> finished_job_labels(std::string_view list_output,
                                             std::uint64_t now_nanos) {
  std::vector<std::string> out;
  std::string prefix = std::string(platform::macos_bundle::kBundleIdentifier) + ".";
  while (!list_output.empty()) {
    size_t end = list_output.find('\n');
    std::string_view line = list_output.substr(0, end);
    list_output.remove_prefix(end == std::string_view::npos ? list_output.size() : end + 1);
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (fields.size() < 3) {
      pos = line.find_first_not_of(" \t\r", pos);
      if (pos == std::string_view::npos) break;
      size_t stop = line.find_first_of(" \t\r", pos);
      fields.push_back(line.substr(pos, stop == std::string_view::npos ? stop : stop - pos));
      if (stop == std::string_view::npos) break;
      pos = stop;
    }
    if (fields.size() < 3 || fields[0] != "-") continue;
    std::string_view label = fields[2];
    if (!label.starts_with(prefix)) continue;
    std::string_view rest = label.substr(prefix.size());
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) continue;
    auto nanos = parse_decimal(rest.substr(dot + 1), true);
    if (!nanos || !old_enough(*nanos, now_nanos)) continue;
    out.emplace_back(label);
  }
  return out;
}

std::optional<JobFolder> parse_job_folder(std::string_view name) {
  static constexpr std::string_view kPrefix = "qv-launchd-";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  size_t first = name.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  size_t second = name.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto pid = parse_decimal(name.substr(0, first), false);
  auto nanos = parse_decimal(name.substr(first + 1, second - first - 1), true);
  std::string_view hex = name.substr(second + 1);
  if (!pid || *pid == 0 || *pid > 0x7fffffff || !nanos || hex.size() != 32) return std::nullopt;
  if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return std::nullopt;
  return JobFolder{static_cast<pid_t>(*pid), *nanos};
}

void warn_direct_start(const std::filesystem::path& log_path, const Error& error) {
  std::string line =
      "qv: launchd startup failed; starting directly (may end with the launching app): " +
      error.message + "\n";
  auto write_all = [&](int fd) {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  };
  write_all(STDERR_FILENO);
  int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    write_all(fd);
    ::close(fd);
  }
}

Result<void> start_core_job(const platform::Command&, const std::filesystem::path&) {
  return fail("launchd jobs are not available on this platform");
}

}  // namespace platform::macos_launchd
