// Continuation tracking: keeps the raw bytes of the sequence (or UTF-8
// character) a write left unfinished, so that a host that rebuilds the
// terminal elsewhere can replay them into the new one's stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>

namespace vorlen::terminal::stream_continuation {

// Index of the last ESC byte, or none.
std::optional<std::size_t> find_vt_replay_start(std::span<const std::uint8_t> bytes);

class Tracker {
 public:
  explicit Tracker(std::pmr::memory_resource* allocator = std::pmr::get_default_resource())
      : allocator_(allocator) {}
  ~Tracker() { free_buffer(); }
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // n = 0 turns tracking off and frees the buffer. mid_sequence: the parser
  // is not in ground or a character is incomplete (a sequence that began
  // before tracking cannot be replayed).
  void set_max_bytes(std::size_t n, bool mid_sequence);
  // The cap, 0 while tracking is off.
  std::size_t max_bytes() const { return enabled_ ? max_ : 0; }
  bool enabled() const { return enabled_; }
  bool overflowed() const { return overflowed_; }

  // After a write of `input` has been parsed; parser_ground and utf8_idle
  // describe the stream's state then.
  void track(std::span<const std::uint8_t> input, bool parser_ground, bool utf8_idle);

  // The bytes to replay: empty when off, overflowed or nothing is pending.
  std::span<const std::uint8_t> bytes() const {
    if (!enabled_ || overflowed_) return {};
    return {buf_, len_};
  }

 private:
  bool reserve(std::size_t capacity);
  void free_buffer();
  void overflow() {
    overflowed_ = true;
    len_ = 0;
  }
  void append(std::span<const std::uint8_t> input);
  void replace(std::span<const std::uint8_t> input, std::size_t start);

  std::pmr::memory_resource* allocator_;
  bool enabled_ = false;
  bool overflowed_ = false;
  std::size_t max_ = 0;
  std::uint8_t* buf_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
};

}  // namespace vorlen::terminal::stream_continuation
