#include "runtime_scopes.hpp"

#include <system_error>
#include <thread>

#include "exec.hpp"
#include "log.hpp"
#include "utf8_text.hpp"

namespace runtime {

void spawn_end_scopes(const TeardownCounter& teardowns, std::vector<std::string> tokens) {
  if (tokens.empty()) return;
  teardowns->fetch_add(1, std::memory_order_acq_rel);
  try {
    std::thread(platform::unix::end_scopes_task, std::move(tokens), teardowns).detach();
  } catch (const std::system_error& e) {
    teardowns->fetch_sub(1, std::memory_order_acq_rel);
    log_line::say("cannot start scope teardown thread: {}", e.what());
  }
}

std::optional<std::string> scope_file_token(const std::filesystem::path& path) {
  if (!path.has_filename()) return std::nullopt;
  std::string name = path.filename().native();
  if (name.empty() || !utf8_text::valid(name)) return std::nullopt;
  return name;
}

void end_leftover_scopes(std::vector<std::filesystem::path> paths) {
  std::vector<std::string> tokens;
  for (const auto& p : paths) {
    if (auto token = scope_file_token(p)) tokens.push_back(std::move(*token));
  }
  platform::unix::end_scope_processes(tokens);
  for (const auto& p : paths) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
  exec::release_slot();
}

}  // namespace runtime
