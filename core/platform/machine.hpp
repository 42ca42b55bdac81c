// This machine's identity.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace platform {

// The machine's identity: /etc/machine-id, else /var/lib/dbus/machine-id,
// else none.
std::optional<std::string> machine_id();

// The first of `files` that holds a non-empty identity (surrounding white
// space removed).
std::optional<std::string> machine_id_from(std::span<const std::filesystem::path> files);

}  // namespace platform
