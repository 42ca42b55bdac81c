// The OSC string parser: recognises the command number, captures the payload
// and hands it to the sub-parser of that number on the terminator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>

#include "terminal/kitty/color.hpp"
#include "terminal/osc/parsers/color.hpp"
#include "terminal/osc/parsers/semantic_prompt.hpp"
#include "terminal/osc/terminator.hpp"

namespace vorlen::terminal::osc {

// Position in the command-number trie. After the four special states there
// is one state per recognised prefix, named by its digits.
enum class State : std::uint8_t {
  start,
  invalid,
  unknown,
  unknown_truncated,
  n0, n1, n2, n3, n4, n5, n6, n7, n8, n9,
  n30, n300, n3008,
  n10, n11, n12, n13, n14, n15, n16, n17, n18, n19,
  n21, n22, n52, n55, n66, n72, n75, n750, n7501, n77, n99,
  n104, n105, n110, n111, n112, n113, n114, n115, n116, n117, n118, n119,
  n133, n552, n777, n1337, n5522,
};

inline constexpr std::size_t state_count = 55;

// The state's own name: "start", "invalid", "unknown", "unknown_truncated",
// or the digits of the prefix.
std::string_view state_name(State s);

// --- Commands -------------------------------------------------------------
// Texts point into the parser's capture and stay valid until its next reset.

struct None {};
struct SetTitle {
  std::string_view title;  // NUL-terminated in the capture
};
struct ChangeWindowIcon {
  std::string_view icon;
};
struct ClipboardOperation {
  std::uint8_t selector = 'c';
  std::string_view data;
  Terminator terminator = Terminator::st;
};
struct ReportPwd {
  std::string_view value;
};
struct MouseShape {
  std::string_view name;
};
struct DesktopNotification {
  std::string_view title;
  std::string_view body;
};
struct HyperlinkOpen {
  std::optional<std::string_view> id;
  std::string_view uri;
};
struct HyperlinkClose {};
struct Osc9Sleep {
  std::uint16_t duration_ms = 100;
};
struct Osc9Message {
  std::string_view text;
};
struct Osc9TabTitle {
  std::optional<std::string_view> text;
};
struct ProgressReport {
  enum class State : std::uint32_t { remove = 0, set = 1, error = 2, indeterminate = 3, pause = 4 };
  State state = State::remove;
  std::optional<std::uint8_t> progress;
};
struct Osc9Wait {};
struct Osc9Macro {
  std::string_view text;
};
struct Osc9Run {
  std::string_view text;
};
struct Osc9EnvOutput {
  std::string_view text;
};
struct Osc9XtermKeys {
  std::optional<bool> first;
  std::optional<bool> second;
};
struct Osc9Comment {
  std::string_view text;
};
struct KittyTextSizing {
  std::uint8_t scale = 1;
  std::uint8_t width = 0;
  std::uint8_t numerator = 0;
  std::uint8_t denominator = 0;
  std::uint8_t vertical_align = 0;
  std::uint8_t horizontal_align = 0;
  std::string_view text;
};
struct KittyClipboardProtocol {
  std::string_view metadata;
  std::optional<std::string_view> payload;
  Terminator terminator = Terminator::st;
};
struct KittyDndProtocol {
  std::string_view metadata;
  std::optional<std::string_view> payload;
  Terminator terminator = Terminator::st;
};
struct ContextSignal {
  bool end = false;
  std::string_view id;
  std::string_view metadata;
};
struct KittyDesktopNotification {
  std::string_view metadata;
  std::string_view payload;
  Terminator terminator = Terminator::st;
};
struct UnknownSequence {
  std::string_view text;  // number, ";" and payload as sent, up to the limit
  bool truncated = false;
  Terminator terminator = Terminator::st;
};
struct ProgramStatus {
  struct Report {
    std::string_view payload;
    std::uint32_t state = 0;  // 0 idle .. 5 clear
  };
  struct Query {
    Terminator terminator = Terminator::st;
  };
  std::variant<Report, Query> value;
};

using SemanticPrompt = parsers::semantic_prompt::Command;
using ColorOperation = parsers::color::Operation;
using KittyColor = kitty::color::OSC;

// Variants in this order.
using CommandValue =
    std::variant<None, SetTitle, ChangeWindowIcon, SemanticPrompt, ClipboardOperation, ReportPwd,
                 MouseShape, ColorOperation, KittyColor, DesktopNotification, HyperlinkOpen,
                 HyperlinkClose, Osc9Sleep, Osc9Message, Osc9TabTitle, ProgressReport, Osc9Wait,
                 Osc9Macro, Osc9Run, Osc9EnvOutput, Osc9XtermKeys, Osc9Comment, KittyTextSizing,
                 KittyClipboardProtocol, KittyDndProtocol, ContextSignal, KittyDesktopNotification,
                 UnknownSequence, ProgramStatus>;

struct Command {
  CommandValue value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(value);
  }
};

using OscCommand = Command;

// --- Parser ---------------------------------------------------------------

class Parser {
 public:
  static constexpr std::size_t inline_capacity = 2048;
  static constexpr std::size_t default_capture_limit = 8 * 1024 * 1024;

  enum class Error : std::uint8_t { OutOfMemory };

  // Without an allocator the colour commands are refused and large payloads
  // fall back to the inline buffer.
  explicit Parser(std::pmr::memory_resource* allocator = nullptr);
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Maximum payload of a growable capture.
  std::size_t capture_limit = default_capture_limit;
  // Bytes kept of a string with an unrecognised number; 0 drops such strings.
  std::size_t unknown_capture_limit = 0;

  // Frees what the last string held and starts over.
  void reset();
  // One byte of the string (number digits, ";" and payload).
  void next(std::uint8_t byte);
  // A run of bytes: byte by byte until a capture starts, then appended whole.
  void next_slice(std::string_view bytes);
  // Appends a run to the capture while capturing. Returns true when every
  // byte fitted; the caller applies the overflow rule (overflow()) otherwise.
  std::expected<bool, Error> capture_write_slice(std::string_view bytes);
  // The rule for a byte or run that did not fit: invalid, or
  // unknown_truncated while an unrecognised string is kept.
  void overflow();
  // Applies the unrecognised-number rule; byte is the byte not recognised.
  void unknown_or_invalid(std::optional<std::uint8_t> byte);
  // Finishes the string. terminator is the byte that ended it (BEL, ESC, CAN
  // or SUB). Returns the command, or null when there is none.
  Command* end(std::optional<std::uint8_t> terminator);

  State state() const { return state_; }
  bool capturing() const { return capturing_; }
  // The string is being dropped (invalid) or no longer kept (truncated).
  bool rejected() const {
    return state_ == State::invalid || state_ == State::unknown_truncated;
  }
  const Command& command() const { return command_; }

  // --- For the sub-parsers ---
  std::pmr::memory_resource* allocator() const { return allocator_; }
  std::string_view payload() const {
    return {reinterpret_cast<const char*>(buffer()), length()};
  }
  std::size_t length() const { return growable_ ? grow_len_ : fixed_len_; }
  std::size_t limit_in_force() const { return limit_; }
  bool growable() const { return growable_; }
  // Writes a 0 byte after the payload (payload() excludes it). False when
  // there is no room: a full inline buffer, or growth failed.
  bool append_nul();
  void set_invalid() { state_ = State::invalid; }
  Command& command_slot() { return command_; }
  template <class T>
  Command* set_command(T&& value) {
    command_.value = std::forward<T>(value);
    return &command_;
  }
  Command* fail() {
    state_ = State::invalid;
    return nullptr;
  }

 private:
  const std::uint8_t* buffer() const { return growable_ ? grow_buf_ : inline_.data(); }
  void start_fixed(std::size_t limit);
  // False when the allocation failed (nothing changes then).
  bool start_growable(std::size_t initial, std::size_t limit);
  bool grow_to(std::size_t capacity);
  void free_growable();
  void capture_byte(std::uint8_t byte);
  void on_separator();

  std::pmr::memory_resource* allocator_;
  std::size_t fixed_len_ = 0;
  std::uint8_t* grow_buf_ = nullptr;
  std::size_t grow_cap_ = 0;
  std::size_t grow_len_ = 0;
  bool growable_ = false;
  std::size_t limit_ = inline_capacity;
  bool capturing_ = false;
  Command command_;
  State state_ = State::start;
  std::array<std::uint8_t, inline_capacity> inline_{};
};

}  // namespace vorlen::terminal::osc
