#include "platform/machine.hpp"

#include <fstream>
#include <sstream>

namespace platform {

std::optional<std::string> machine_id_from(std::span<const std::filesystem::path> files) {
  for (const auto& f : files) {
    std::ifstream in(f);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string id = ss.str();
    size_t begin = id.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) continue;
    size_t end = id.find_last_not_of(" \t\r\n");
    return id.substr(begin, end - begin + 1);
  }
  return std::nullopt;
}

std::optional<std::string> machine_id() {
  static const std::filesystem::path kFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return machine_id_from(kFiles);
}

}  // namespace platform
