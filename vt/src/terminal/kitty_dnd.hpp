// The drop-target state of the kitty drag-and-drop protocol (OSC 72).
#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>

namespace vorlen::terminal::stream_terminal {

// The numbers of one OSC 72 command; absent numbers are 0.
struct KittyDndMetadata {
  std::optional<char> type;
  std::uint32_t id = 0;     // i
  bool more = false;        // m: more parts follow
  std::uint32_t operation = 0;  // o
  std::int32_t x = 0, y = 0, big_x = 0, big_y = 0;
};

// A program's drop registration, from its first "a" command until "A". Its
// texts come from the memory resource it is made with.
struct KittyDndDrop {
  static constexpr std::size_t kMaxText = 1024 * 1024;

  explicit KittyDndDrop(std::pmr::memory_resource* memory) : registration(memory), accept(memory) {}

  std::pmr::string registration;  // as sent
  // Accepted types of the current drop; NUL-separated and NUL-ended once complete.
  std::pmr::string accept;
  std::uint8_t accept_operation = 0;
  bool accept_set = false;
  bool accept_in_progress = false;
  std::uint32_t program_id = 0;
  // A multi-part command in progress and the metadata its parts take.
  bool more = false;
  KittyDndMetadata stored;
};

}  // namespace vorlen::terminal::stream_terminal
