// The holder wire protocol: 9-byte frame header (kind u8, terminal u32 LE,
// length u32 LE) and payload; the JSON records carried by the frames.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json_record.hpp"

namespace holder_proto {

inline constexpr std::size_t kHeaderSize = 9;
inline constexpr std::uint32_t kMaxPayload = 16 * 1024 * 1024;

enum class FrameKind : std::uint8_t {
  Hello = 1,
  Spawn = 2,
  TerminalInput = 3,
  Size = 4,
  Signal = 5,
  Close = 6,
  Control = 7,
  ForegroundQuery = 8,
  Drain = 9,
  Welcome = 101,
  HeldTail = 102,
  TerminalOutput = 103,
  Spawned = 104,
  SpawnFailed = 105,
  Exit = 106,
  Ack = 107,
  Foreground = 108,
};

// One decoded frame; the payload is an owned byte buffer.
struct Frame {
  std::uint32_t terminal = 0;
  std::uint8_t kind = 0;
  std::string payload;
};

// Header and a copy of the payload in one buffer.
std::string frame(std::uint8_t kind, std::uint32_t terminal, std::string_view payload);
inline std::string frame(FrameKind kind, std::uint32_t terminal, std::string_view payload) {
  return frame(static_cast<std::uint8_t>(kind), terminal, payload);
}

// Reads one whole frame from a blocking stream socket. nullopt when the
// stream ends before a whole header has arrived; an error for a read error,
// a length above the limit or a stream that ends inside the payload.
Result<std::optional<Frame>> read_frame(int fd);

struct Hello {
  std::uint32_t version = 1;
};

struct Exit {
  std::optional<std::int32_t> code;
  std::optional<std::int32_t> signal;
  friend bool operator==(const Exit&, const Exit&) = default;
};

struct HeldTerminal {
  std::uint32_t id = 0;
  std::uint32_t pid = 0;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  std::optional<Exit> exit;
};

struct Welcome {
  std::uint32_t version = 1;
  std::string instance;
  std::uint32_t pid = 0;
  std::string build;
  std::string previous;
  std::vector<HeldTerminal> terminals;
};

struct Spawn {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  std::string cwd;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct Spawned {
  std::uint32_t pid = 0;
};

struct SpawnFailed {
  std::string error;
};

struct Size {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

struct Signal {
  std::int32_t signal = 0;
};

struct Foreground {
  std::int32_t pgid = -1;
};

enum class HolderControl { Handover, Shutdown };

// The `Exit` of a wait status (exited: code; killed by a signal: signal).
Exit exit_of_status(int wait_status);

// JSON values of the records, members in the written order.
json_record::OrderedJson exit_json(const Exit& e);
json_record::OrderedJson held_terminal_json(const HeldTerminal& t);

// Ready frames.
std::string encode_hello();
std::string encode_welcome(const Welcome& w);
std::string spawn_payload(std::uint32_t terminal, const Spawn& s);
std::string encode_size(std::uint32_t terminal, const Size& s);
std::string encode_signal(std::uint32_t terminal, const Signal& s);
std::string encode_control(HolderControl mode);
std::string encode_spawned(std::uint32_t terminal, const Spawned& s);
std::string encode_spawn_failed(std::uint32_t terminal, const SpawnFailed& s);
std::string encode_exit(std::uint32_t terminal, const Exit& e);
std::string encode_foreground(std::uint32_t terminal, const Foreground& f);

// Decoders; each fails with the JSON reader's message.
Result<Hello> decode_hello(std::string_view payload);
Result<Spawn> decode_spawn(std::string_view payload);
Result<Size> decode_size(std::string_view payload);
Result<Signal> decode_signal(std::string_view payload);
Result<HolderControl> decode_control(std::string_view payload);
Result<Welcome> decode_welcome(std::string_view payload);
Result<Spawned> decode_spawned(std::string_view payload);
Result<SpawnFailed> decode_spawn_failed(std::string_view payload);
Result<Exit> decode_exit(std::string_view payload);
Result<Foreground> decode_foreground(std::string_view payload);

// "dev:ino:mtime:size" of the running executable, computed once; empty when
// its status cannot be read.
const std::string& build_identity();

}  // namespace holder_proto
