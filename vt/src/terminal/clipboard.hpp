// Clipboard requests the stream handler hands to its host and the answers
// that come back. Requests, items and reply contexts are the library's and
// live only during the effect call; results belong to the host and are read
// only during the reply call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
// Kept in a vector on the handler's memory resource, which its password
// shares.
struct KittyClipboardGrant {
  using allocator_type = std::pmr::polymorphic_allocator<>;

  KittyClipboardGrant(std::string_view password, allocator_type a) : password(password, a) {}
  KittyClipboardGrant(const KittyClipboardGrant& o, allocator_type a)
      : password(o.password, a), read(o.read), write(o.write) {}
  KittyClipboardGrant(KittyClipboardGrant&& o, allocator_type a)
      : password(std::move(o.password), a), read(o.read), write(o.write) {}

  std::pmr::string password;
  bool read = false;
  bool write = false;
};

// A kitty clipboard write in progress: items stream in over several
// commands and are handed to the host together. Everything it holds comes
// from the memory resource it is made with.
struct KittyClipboardWrite {
  struct Item {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    Item(std::string_view mime, std::size_t start, allocator_type a) : mime(mime, a), start(start) {}
    Item(const Item& o, allocator_type a) : mime(o.mime, a), start(o.start), length(o.length) {}
    Item(Item&& o, allocator_type a) : mime(std::move(o.mime), a), start(o.start), length(o.length) {}

    std::pmr::string mime;
    std::size_t start = 0;
    std::size_t length = 0;
  };
  struct Alias {
    using allocator_type = std::pmr::polymorphic_allocator<>;

    Alias(std::string_view type, std::string_view target, allocator_type a) : type(type, a), target(target, a) {}
    Alias(const Alias& o, allocator_type a) : type(o.type, a), target(o.target, a) {}
    Alias(Alias&& o, allocator_type a) : type(std::move(o.type), a), target(std::move(o.target), a) {}

    std::pmr::string type;
    std::pmr::string target;
  };

  explicit KittyClipboardWrite(std::pmr::memory_resource* memory)
      : id(memory), password(memory), name(memory), data(memory), items(memory), aliases(memory), carry(memory) {}

  std::pmr::string id;
  std::pmr::string password;
  std::pmr::string name;
  ClipboardKind clipboard = ClipboardKind::standard;
  std::pmr::string data;
  std::pmr::vector<Item> items;
  std::pmr::vector<Alias> aliases;
  std::uint64_t size_cap = 0;
  std::optional<std::size_t> open_item;
  std::pmr::string carry;  // base64 characters of an unfinished group
};

}  // namespace vorlen::terminal::stream_terminal
