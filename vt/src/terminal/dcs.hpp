// Device control strings: the DECRQSS and XTGETTCAP requests. The handler
// collects a request between hook and unhook; the answers are formed by pure
// functions from the values they report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "terminal/parser.hpp"
#include "terminal/style.hpp"

namespace vorlen::terminal::dcs {

enum class Error : std::uint8_t { OutOfMemory, NoSpaceLeft, InvalidValue, WriteFailed };
constexpr std::string_view error_name(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::NoSpaceLeft:
      return "NoSpaceLeft";
    case Error::InvalidValue:
      return "InvalidValue";
    case Error::WriteFailed:
      return "WriteFailed";
  }
  return "Unknown";
}

enum class State : std::uint8_t { idle = 0, ignore = 1, xtgettcap = 2, decrqss = 3 };

// The setting a DECRQSS request names.
enum class Setting : std::uint8_t { none, sgr, decstbm, decslrm, decscusr };

// The setting named by the one or two bytes of a request ("m", "r", "s",
// " q"); anything else is `none`.
Setting setting_of(std::span<const std::uint8_t> request);

// What a finished string asks for.
struct Request {
  enum class Kind : std::uint8_t { none, decrqss, xtgettcap };
  Kind kind = Kind::none;
  Setting setting = Setting::none;                // decrqss
  std::pmr::vector<std::uint8_t> capabilities{};  // xtgettcap: the collected data
};

class Handler {
 public:
  // Largest XTGETTCAP request kept.
  static constexpr std::size_t kDataLimit = 1'048'576;
  static constexpr std::size_t kInitialCapacity = 128;
  static constexpr std::size_t kMaxTerminalName = 128;

  explicit Handler(std::pmr::memory_resource* allocator = std::pmr::get_default_resource())
      : allocator_(allocator), xtgettcap_(allocator) {}

  void hook(const DcsRecord& rec);
  void put(std::uint8_t byte);
  // Ends the string: the request it made (kind none when there is nothing to
  // answer); the handler is idle again.
  Request unhook();

  State state() const { return state_; }

  // XTGETTCAP's answer to TN. Empty clears it; longer than 128 bytes is
  // refused (InvalidValue) and leaves the old name.
  std::expected<void, Error> set_terminal_name(std::string_view name);
  std::optional<std::string_view> terminal_name() const {
    if (name_len_ == 0) return std::nullopt;
    return std::string_view(name_.data(), name_len_);
  }

 private:
  void fail_put(Error e);
  void release();

  std::pmr::memory_resource* allocator_;
  State state_ = State::idle;
  std::array<std::uint8_t, 2> decrqss_{};
  std::uint8_t decrqss_len_ = 0;
  std::pmr::vector<std::uint8_t> xtgettcap_;
  std::array<char, kMaxTerminalName> name_{};
  std::size_t name_len_ = 0;
};

// --- DECRQSS answers -------------------------------------------------------

// Visual cursor style: bar, block, underline, hollow block.
enum class CursorVisual : std::uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };

// The values a DECRQSS answer reports, read from the terminal at unhook.
struct Settings {
  style::Style pen{};                    // the cursor's pen
  CursorVisual cursor = CursorVisual::block;
  bool cursor_blinking = false;          // DEC mode 12
  std::uint16_t top = 0, bottom = 0;     // scrolling region, 0-based inclusive
  std::uint16_t left = 0, right = 0;
  bool left_right_margins = false;       // DEC mode 69
};

// A reply built in a fixed 256-byte buffer.
struct Reply {
  static constexpr std::size_t kCapacity = 256;
  std::array<char, kCapacity> data{};
  std::size_t len = 0;
  std::string_view view() const { return {data.data(), len}; }
};

// ESC "P" digit "$r" content ESC "\": digit 1 with content, 0 without.
std::expected<Reply, Error> decrqss_reply(Setting setting, const Settings& values);

// The content alone ("0;1;31m", "5;20r", "2 q", ...); empty when the setting
// is not reported.
std::expected<Reply, Error> decrqss_content(Setting setting, const Settings& values);

// --- XTGETTCAP answers -----------------------------------------------------

// The prebuilt reply of a capability by its upper-case hexadecimal key.
std::optional<std::string_view> capability_reply(std::string_view hex_key);
// Number of capabilities in the table.
std::size_t capability_count();

// Answers a request: upper-cases the data in place, splits it at ";" and
// calls `write` once per answered name, in order. `terminal_name` answers TN
// when set.
template <class Write>
void xtgettcap_answer(std::span<std::uint8_t> data, std::optional<std::string_view> terminal_name,
                      Write&& write);

// ESC "P1+r544E=" hex(name) ESC "\".
std::string_view terminal_name_reply(std::string_view name, std::array<char, 300>& buf);

template <class Write>
void xtgettcap_answer(std::span<std::uint8_t> data, std::optional<std::string_view> terminal_name,
                      Write&& write) {
  for (auto& b : data)
    if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
  const std::string_view all(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view item = all.substr(start, end - start);
    if (item == "544E" && terminal_name) {
      std::array<char, 300> buf;
      write(terminal_name_reply(*terminal_name, buf));
    } else if (auto r = capability_reply(item)) {
      write(*r);
    }
    start = end + 1;
  }
}

}  // namespace vorlen::terminal::dcs
