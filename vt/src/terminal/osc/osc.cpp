#include "terminal/osc/osc.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "lib/log.hpp"
#include "terminal/osc/parsers/change_window_icon.hpp"
#include "terminal/osc/parsers/clipboard_operation.hpp"
#include "terminal/osc/parsers/color.hpp"
#include "terminal/osc/parsers/context_signal.hpp"
#include "terminal/osc/parsers/hyperlink.hpp"
#include "terminal/osc/parsers/iterm2.hpp"
#include "terminal/osc/parsers/kitty_clipboard_protocol.hpp"
#include "terminal/osc/parsers/kitty_color.hpp"
#include "terminal/osc/parsers/kitty_desktop_notification.hpp"
#include "terminal/osc/parsers/kitty_dnd_protocol.hpp"
#include "terminal/osc/parsers/kitty_text_sizing.hpp"
#include "terminal/osc/parsers/mouse_shape.hpp"
#include "terminal/osc/parsers/osc9.hpp"
#include "terminal/osc/parsers/program_status.hpp"
#include "terminal/osc/parsers/report_pwd.hpp"
#include "terminal/osc/parsers/rxvt_extension.hpp"
#include "terminal/osc/parsers/semantic_prompt.hpp"

namespace vorlen::terminal::osc {
namespace {

constexpr std::array<std::string_view, state_count> kStateNames = {
    "start", "invalid", "unknown", "unknown_truncated",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "30", "300", "3008",
    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "21", "22", "52", "55", "66", "72", "75", "750", "7501", "77", "99",
    "104", "105", "110", "111", "112", "113", "114", "115", "116", "117", "118", "119",
    "133", "552", "777", "1337", "5522",
};
static_assert(static_cast<std::size_t>(State::n5522) + 1 == state_count);

constexpr std::size_t kFirstPrefix = static_cast<std::size_t>(State::n0);

// The prefix state for digits, if it is one.
std::optional<State> prefix_state(std::string_view digits) {
  for (std::size_t i = kFirstPrefix; i < state_count; ++i) {
    if (kStateNames[i] == digits) return static_cast<State>(i);
  }
  return std::nullopt;
}

// What ";" does after a number.
enum class OnSeparator : std::uint8_t { fixed, growable, color, unrecognised };

OnSeparator on_separator_for(State s) {
  switch (s) {
    case State::n0: case State::n1: case State::n2: case State::n7: case State::n8:
    case State::n9: case State::n22: case State::n133: case State::n777: case State::n1337:
    case State::n3008:
      return OnSeparator::fixed;
    case State::n52: case State::n66: case State::n72: case State::n99: case State::n5522:
    case State::n7501:
      return OnSeparator::growable;
    case State::n4: case State::n5: case State::n10: case State::n11: case State::n12:
    case State::n13: case State::n14: case State::n15: case State::n16: case State::n17:
    case State::n18: case State::n19: case State::n21: case State::n104: case State::n105:
    case State::n110: case State::n111: case State::n112: case State::n113: case State::n114:
    case State::n115: case State::n116: case State::n117: case State::n118: case State::n119:
      return OnSeparator::color;
    default:
      return OnSeparator::unrecognised;
  }
}

bool is_xterm_color_state(State s) {
  return on_separator_for(s) == OnSeparator::color && s != State::n21;
}

}  // namespace

std::string_view state_name(State s) { return kStateNames[static_cast<std::size_t>(s)]; }

Parser::Parser(std::pmr::memory_resource* allocator) : allocator_(allocator) {}

Parser::~Parser() {
  command_.value = None{};
  free_growable();
}

void Parser::free_growable() {
  if (grow_buf_ != nullptr) allocator_->deallocate(grow_buf_, grow_cap_, 1);
  grow_buf_ = nullptr;
  grow_cap_ = 0;
  grow_len_ = 0;
}

void Parser::reset() {
  // The colour commands' request lists are freed with the command.
  command_.value = None{};
  free_growable();
  fixed_len_ = 0;
  growable_ = false;
  limit_ = inline_capacity;
  capturing_ = false;
  state_ = State::start;
}

void Parser::start_fixed(std::size_t limit) {
  growable_ = false;
  fixed_len_ = 0;
  limit_ = limit;
  capturing_ = true;
}

bool Parser::start_growable(std::size_t initial, std::size_t limit) {
  if (allocator_ == nullptr) return false;
  free_growable();
  if (initial > 0) {
    try {
      grow_buf_ = static_cast<std::uint8_t*>(allocator_->allocate(initial, 1));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  grow_cap_ = initial;
  grow_len_ = 0;
  growable_ = true;
  limit_ = limit;
  capturing_ = true;
  return true;
}

bool Parser::grow_to(std::size_t capacity) {
  if (capacity <= grow_cap_) return true;
  std::uint8_t* fresh;
  try {
    fresh = static_cast<std::uint8_t*>(allocator_->allocate(capacity, 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (grow_len_ > 0) std::memcpy(fresh, grow_buf_, grow_len_);
  if (grow_buf_ != nullptr) allocator_->deallocate(grow_buf_, grow_cap_, 1);
  grow_buf_ = fresh;
  grow_cap_ = capacity;
  return true;
}

void Parser::overflow() {
  state_ = state_ == State::unknown ? State::unknown_truncated : State::invalid;
}

void Parser::capture_byte(std::uint8_t byte) {
  if (!growable_) {
    if (fixed_len_ >= limit_) return overflow();
    inline_[fixed_len_++] = byte;
    return;
  }
  if (grow_len_ >= limit_) return overflow();
  if (grow_len_ == grow_cap_ &&
      !grow_to(std::min(limit_, std::max<std::size_t>(1, 2 * grow_cap_))))
    return overflow();
  grow_buf_[grow_len_++] = byte;
}

std::expected<bool, Parser::Error> Parser::capture_write_slice(std::string_view bytes) {
  std::size_t len = length();
  std::size_t room = limit_ > len ? limit_ - len : 0;
  std::size_t n = std::min(room, bytes.size());
  if (growable_) {
    if (grow_len_ + n > grow_cap_ &&
        !grow_to(std::min(limit_, std::max(2 * grow_cap_, grow_len_ + n))))
      return std::unexpected(Error::OutOfMemory);
    if (n > 0) std::memcpy(grow_buf_ + grow_len_, bytes.data(), n);
    grow_len_ += n;
  } else {
    if (n > 0) std::memcpy(inline_.data() + fixed_len_, bytes.data(), n);
    fixed_len_ += n;
  }
  return n == bytes.size();
}

void Parser::next_slice(std::string_view bytes) {
  while (!bytes.empty()) {
    if (rejected()) return;
    if (capturing_) {
      auto fitted = capture_write_slice(bytes);
      if (!fitted || !*fitted) overflow();
      return;
    }
    next(static_cast<std::uint8_t>(bytes.front()));
    bytes.remove_prefix(1);
  }
}

bool Parser::append_nul() {
  if (!growable_) {
    if (fixed_len_ >= inline_capacity) return false;
    inline_[fixed_len_] = 0;
    return true;
  }
  if (grow_len_ == grow_cap_ && !grow_to(grow_cap_ + 1)) return false;
  grow_buf_[grow_len_] = 0;
  return true;
}

void Parser::unknown_or_invalid(std::optional<std::uint8_t> byte) {
  if (unknown_capture_limit == 0) {
    state_ = State::invalid;
    return;
  }
  std::string_view prefix = state_ == State::start ? std::string_view{} : state_name(state_);
  state_ = State::unknown;
  if (!(unknown_capture_limit > inline_capacity && allocator_ != nullptr &&
        start_growable(inline_capacity, unknown_capture_limit))) {
    start_fixed(std::min(unknown_capture_limit, inline_capacity));
  }
  for (char c : prefix) {
    capture_byte(static_cast<std::uint8_t>(c));
    if (state_ != State::unknown) return;
  }
  if (byte) capture_byte(*byte);
}

void Parser::on_separator() {
  switch (on_separator_for(state_)) {
    case OnSeparator::fixed:
      start_fixed(inline_capacity);
      return;
    case OnSeparator::growable:
      if (allocator_ == nullptr ||
          !start_growable(std::min<std::size_t>(capture_limit, inline_capacity), capture_limit))
        start_fixed(inline_capacity);
      return;
    case OnSeparator::color:
      if (allocator_ == nullptr) {
        lib::log::warn("osc", "An allocator is required to process OSC {} but none was provided.",
                       state_name(state_));
        state_ = State::invalid;
        return;
      }
      start_fixed(inline_capacity);
      return;
    case OnSeparator::unrecognised:
      unknown_or_invalid(static_cast<std::uint8_t>(';'));
      return;
  }
}

void Parser::next(std::uint8_t byte) {
  if (rejected()) return;
  if (capturing_) {
    capture_byte(byte);
    return;
  }
  if (state_ == State::start) {
    if (byte >= '1' && byte <= '9') {
      state_ = static_cast<State>(kFirstPrefix + (byte - '0'));
    } else if (byte == '0') {
      state_ = State::n0;
    } else {
      unknown_or_invalid(byte);
    }
    return;
  }
  if (byte == ';') return on_separator();
  if (byte >= '0' && byte <= '9') {
    std::string_view current = state_name(state_);
    char digits[8];
    if (current.size() < sizeof digits) {
      std::memcpy(digits, current.data(), current.size());
      digits[current.size()] = static_cast<char>(byte);
      if (auto s = prefix_state({digits, current.size() + 1})) {
        state_ = *s;
        return;
      }
    }
  }
  unknown_or_invalid(byte);
}

Command* Parser::end(std::optional<std::uint8_t> terminator) {
  if (terminator == 0x18 || terminator == 0x1A) return nullptr;
  switch (state_) {
    case State::start:
    case State::invalid:
      return nullptr;
    case State::unknown:
    case State::unknown_truncated:
      return set_command(UnknownSequence{
          payload(), state_ == State::unknown_truncated, terminator_from(terminator)});
    case State::n0:
    case State::n2:
      if (!capturing_ || !append_nul()) return fail();
      return set_command(SetTitle{payload()});
    case State::n3: case State::n6: case State::n30: case State::n300: case State::n55:
    case State::n552: case State::n75: case State::n750: case State::n77:
      unknown_or_invalid(std::nullopt);
      return end(terminator);
    case State::n1: return parsers::change_window_icon::parse(*this);
    case State::n7: return parsers::report_pwd::parse(*this);
    case State::n8: return parsers::hyperlink::parse(*this);
    case State::n9: return parsers::osc9::parse(*this);
    case State::n21: return parsers::kitty_color::parse(*this, terminator);
    case State::n22: return parsers::mouse_shape::parse(*this);
    case State::n52: return parsers::clipboard_operation::parse(*this, terminator);
    case State::n66: return parsers::kitty_text_sizing::parse(*this);
    case State::n72: return parsers::kitty_dnd_protocol::parse(*this, terminator);
    case State::n99: return parsers::kitty_desktop_notification::parse(*this, terminator);
    case State::n133: return parsers::semantic_prompt::parse(*this);
    case State::n777: return parsers::rxvt_extension::parse(*this);
    case State::n1337: return parsers::iterm2::parse(*this);
    case State::n3008: return parsers::context_signal::parse(*this);
    case State::n5522: return parsers::kitty_clipboard_protocol::parse(*this, terminator);
    case State::n7501: return parsers::program_status::parse(*this, terminator);
    default:
      if (is_xterm_color_state(state_)) {
        if (allocator_ == nullptr) return fail();
        return parsers::color::parse(*this, terminator);
      }
      return fail();
  }
}

}  // namespace vorlen::terminal::osc
