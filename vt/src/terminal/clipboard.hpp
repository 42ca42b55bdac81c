// Clipboard requests the stream handler hands to its host and the answers
// that come back. Requests, items and reply contexts are the library's and
// live only during the effect call; results belong to the host and are read
// only during the reply call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen::terminal::stream_terminal {

// Which clipboard a request addresses.
enum class ClipboardKind : std::uint32_t { standard = 0, selection = 1, primary = 2 };

// OSC 52's selection byte: "s" selection, "p" primary, anything else standard.
constexpr ClipboardKind clipboard_kind_from_selector(std::uint8_t selector) {
  return selector == 's'   ? ClipboardKind::selection
         : selector == 'p' ? ClipboardKind::primary
                           : ClipboardKind::standard;
}

// One representation of the clipboard contents.
struct ClipboardItem {
  std::string_view mime;
  std::string_view data;
};

struct ClipboardWriteResult {
  enum class Outcome : std::uint8_t { denied = 0, unsupported = 1, busy = 2, invalid = 3, io_error = 4, done = 5 };
  Outcome outcome = Outcome::unsupported;
  bool remember = false;  // with done
};

struct ClipboardWriteRequest {
  // Empty: clear the clipboard.
  std::span<const ClipboardItem> items;
  std::string_view name;
  void* reply_ctx = nullptr;
  void (*reply)(void* reply_ctx, const ClipboardWriteResult& result) = nullptr;
  ClipboardKind clipboard = ClipboardKind::standard;
  bool granted = false;
  bool password_present = false;
};

struct ClipboardReadResult {
  enum class Outcome : std::uint8_t { denied = 0, unsupported = 1, busy = 2, io_error = 3, data = 4 };
  // Items, available types and remember count only with data.
  std::span<const ClipboardItem> items;
  std::span<const std::string_view> available_types;
  bool remember = false;
  Outcome outcome = Outcome::denied;
};

struct ClipboardReadRequest {
  // Wanted types in order of preference.
  std::span<const std::string_view> types;
  std::string_view name;
  // To be called at most once, before the effect returns.
  void* reply_ctx = nullptr;
  void (*reply)(void* reply_ctx, const ClipboardReadResult& result) = nullptr;
  ClipboardKind clipboard = ClipboardKind::standard;
  bool list_types = false;
  bool granted = false;
  bool password_present = false;
};

// The MIME types whose data is plain text.
constexpr bool is_text_mime(std::string_view type) {
  return type == "text/plain" || type == "text/plain;charset=utf-8" || type == "UTF8_STRING" ||
         type == "TEXT" || type == "STRING";
}

// Remembered kitty clipboard permissions, one per password, oldest first.
struct KittyClipboardGrant {
  std::string password;
  bool read = false;
  bool write = false;
};

// A kitty clipboard write in progress: items stream in over several
// commands and are handed to the host together.
struct KittyClipboardWrite {
  struct Item {
    std::string mime;
    std::size_t start = 0;
    std::size_t length = 0;
  };
  struct Alias {
    std::string type;
    std::string target;
  };
  std::string id;
  std::string password;
  std::string name;
  ClipboardKind clipboard = ClipboardKind::standard;
  std::string data;
  std::vector<Item> items;
  std::vector<Alias> aliases;
  std::uint64_t size_cap = 0;
  std::optional<std::size_t> open_item;
  std::string carry;  // base64 characters of an unfinished group
};

}  // namespace vorlen::terminal::stream_terminal
