#include "platform/command.hpp"

#include <algorithm>

extern char** environ;

namespace platform {

EnvList EnvList::from_entries(const char* const* entries) {
  EnvList out;
  for (; entries != nullptr && *entries != nullptr; ++entries) {
    std::string_view entry(*entries);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name(entry.substr(0, eq));
    if (out.get(name) != nullptr) continue;
    out.vars_.emplace_back(std::move(name), std::string(entry.substr(eq + 1)));
  }
  return out;
}

EnvList EnvList::current() { return from_entries(environ); }

void EnvList::set(std::string name, std::string value) {
  for (auto& [n, v] : vars_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  vars_.emplace_back(std::move(name), std::move(value));
}

void EnvList::remove(std::string_view name) {
  std::erase_if(vars_, [&](const auto& kv) { return kv.first == name; });
}

const std::string* EnvList::get(std::string_view name) const {
  for (const auto& [n, v] : vars_) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::vector<std::string> EnvList::entries() const {
  std::vector<std::string> out;
  out.reserve(vars_.size());
  for (const auto& [n, v] : vars_) out.push_back(n + "=" + v);
  return out;
}

}  // namespace platform
