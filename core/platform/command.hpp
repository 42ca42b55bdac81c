// A program to start: path, arguments and the complete environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Environment variables as (name, value) pairs, each name at most once.
class EnvList {
 public:
  EnvList() = default;
  // From "NAME=value" entries (as in `environ`); entries without '=' are
  // skipped, a repeated name keeps its first value.
  static EnvList from_entries(const char* const* entries);
  // The running process's own environment.
  static EnvList current();

  void set(std::string name, std::string value);
  void remove(std::string_view name);
  void clear() { vars_.clear(); }
  const std::string* get(std::string_view name) const;

  const std::vector<std::pair<std::string, std::string>>& vars() const { return vars_; }
  // "NAME=value" strings for execve.
  std::vector<std::string> entries() const;

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

struct Command {
  std::string program;
  std::vector<std::string> args;
  EnvList env;
  // The working folder; none inherits the starter's.
  std::optional<std::string> cwd;
};

}  // namespace platform
