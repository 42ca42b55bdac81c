#include "config.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "error.hpp"
#include "utf8_text.hpp"

namespace config {

RpcError config_error(std::string message) {
  return RpcError{-32000, "config", std::move(message), std::string(kHint)};
}

namespace {

// The file's bytes; on failure the errno (ENOENT: missing).
std::expected<std::string, int> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string where(const toml::source_region& src) {
  return fmt::format("line {}, column {}", src.begin.line, src.begin.column);
}

// How a value of the wrong type is named in the message.
std::string describe(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string " + utf8_text::quoted(node.as_string()->get());
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", node.as_floating_point()->get());
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    default: return "datetime";
  }
}

class Reader {
 public:
  Reader(const std::filesystem::path& path) : path_(path.string()) {}

  RpcError type_error(std::string_view key, const toml::node& node, std::string_view expected) const {
    return config_error(fmt::format("{}: invalid type: {}, expected {} for key `{}` at {}", path_,
                                    describe(node), expected, key, where(node.source())));
  }

  ConfigResult<double> number(std::string_view key, const toml::node& node) const {
    if (auto i = node.as_integer()) return static_cast<double>(i->get());
    if (auto f = node.as_floating_point()) return f->get();
    return std::unexpected(type_error(key, node, "f64"));
  }

  ConfigResult<std::string> string(std::string_view key, const toml::node& node) const {
    if (auto s = node.as_string()) return s->get();
    return std::unexpected(type_error(key, node, "a string"));
  }

  ConfigResult<bool> boolean(std::string_view key, const toml::node& node) const {
    if (auto b = node.as_boolean()) return b->get();
    return std::unexpected(type_error(key, node, "a boolean"));
  }

  ConfigResult<std::vector<std::string>> strings(std::string_view key, const toml::node& node) const {
    auto arr = node.as_array();
    if (arr == nullptr) return std::unexpected(type_error(key, node, "a sequence"));
    std::vector<std::string> out;
    for (const auto& item : *arr) {
      auto s = string(key, item);
      if (!s) return std::unexpected(s.error());
      out.push_back(std::move(*s));
    }
    return out;
  }

  // Stores the key's value into `config`; unknown keys are skipped.
  std::expected<void, RpcError> take(std::string_view key, const toml::node& node,
                                     CoreConfig& config) const {
    auto store = [](auto& field, auto result) -> std::expected<void, RpcError> {
      if (!result) return std::unexpected(result.error());
      field = std::move(*result);
      return {};
    };
    if (key == "shell") return store(config.shell, strings(key, node));
    if (key == "detach_key") return store(config.detach_key, string(key, node));
    if (key == "wait_timeout") return store(config.wait_timeout, number(key, node));
    if (key == "notes") return store(config.notes, boolean(key, node));
    if (key == "notes_quiet") return store(config.notes_quiet, number(key, node));
    if (key == "headless") return store(config.headless, string(key, node));
    if (key == "history_mb") return store(config.history_mb, number(key, node));
    if (key == "socket") return store(config.socket, string(key, node));
    if (key == "machine_timeout") return store(config.machine_timeout, number(key, node));
    return {};
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

ConfigResult<CoreConfig> read_config(const std::filesystem::path& path) {
  Reader reader(path);
  auto text = read_file(path);
  if (!text) {
    if (text.error() == ENOENT) return CoreConfig{};
    return std::unexpected(config_error(reader.path() + ": " + errno_text(text.error())));
  }
  if (!utf8_text::valid(*text)) {
    return std::unexpected(config_error(reader.path() + ": stream did not contain valid UTF-8"));
  }
  toml::table doc;
  try {
    doc = toml::parse(*text, reader.path());
  } catch (const toml::parse_error& e) {
    return std::unexpected(config_error(fmt::format("{}: {} at {}", reader.path(), e.description(),
                                                    where(e.source()))));
  }
  // Keys in file order, so that the first bad one is the one reported.
  std::vector<std::pair<std::string_view, const toml::node*>> keys;
  for (const auto& [key, node] : doc) keys.emplace_back(key.str(), &node);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    const auto& sa = a.second->source().begin;
    const auto& sb = b.second->source().begin;
    return std::pair(sa.line, sa.column) < std::pair(sb.line, sb.column);
  });
  CoreConfig config;
  for (const auto& [key, node] : keys) {
    if (auto r = reader.take(key, *node, config); !r) return std::unexpected(r.error());
  }
  return config;
}

ConfigResult<std::vector<std::string>> shell_command(const CoreConfig& config) {
  if (!config.shell) {
    const char* shell = std::getenv("SHELL");
    std::string program = "/bin/sh";
    if (shell != nullptr && *shell != '\0' && utf8_text::valid(shell)) program = shell;
    return std::vector<std::string>{program, "-l"};
  }
  if (config.shell->empty() || config.shell->front().empty()) {
    return std::unexpected(
        config_error(R"(shell: give an executable and optional arguments, like ["nu"])"));
  }
  return *config.shell;
}

namespace {

// An unsigned decimal with an optional leading '+' that fits in 16 bits.
std::optional<std::uint16_t> parse_side(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

}  // namespace

ConfigResult<TermSize> headless_size(const CoreConfig& config) {
  if (!config.headless) return TermSize{200, 120};
  const std::string& value = *config.headless;
  auto refuse = [&](std::string_view advice) {
    return std::unexpected(
        config_error(fmt::format("headless {}: {}", utf8_text::quoted(value), advice)));
  };
  static constexpr std::string_view kAdvice = R"(use COLSxROWS, like "200x120")";
  size_t x = value.find('x');
  if (x == std::string::npos) return refuse(kAdvice);
  auto cols = parse_side(utf8_text::trim_white_space(std::string_view(value).substr(0, x)));
  auto rows = parse_side(utf8_text::trim_white_space(std::string_view(value).substr(x + 1)));
  if (!cols || !rows || *cols == 0 || *rows == 0) return refuse(kAdvice);
  // A size nobody views must not make the core allocate without bound.
  if (*cols > kMaxHeadlessSide || *rows > kMaxHeadlessSide) {
    return refuse(R"(use COLSxROWS up to 1000x1000, like "200x120")");
  }
  return TermSize{*cols, *rows};
}

std::optional<std::string> socket_path(const std::filesystem::path& path) {
  auto config = read_config(path);
  if (!config) return std::nullopt;
  return config->socket;
}

std::uint64_t history_limit(const std::filesystem::path& path) {
  constexpr std::uint64_t kDefault = 5ull * 1048576;
  auto config = read_config(path);
  if (!config || !config->history_mb) return kDefault;
  double bytes = *config->history_mb * 1048576.0;
  if (!(bytes > 0)) return 0;
  if (bytes >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace config
