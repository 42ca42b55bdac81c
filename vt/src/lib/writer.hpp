// Buffered byte sinks: the writer the formatters and the `_alloc` functions
// write into. Writes land in the writer's buffer; when a write does not fit,
// the sink's drain passes the buffered bytes on, grows, or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string_view>

#include "lib/allocator.hpp"

namespace vorlen::lib::writer {

enum class Error : std::uint8_t { WriteFailed };
constexpr std::string_view error_name(Error) { return "WriteFailed"; }

using Result = std::expected<void, Error>;

class Writer {
 public:
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result write(std::string_view bytes) {
    if (bytes.size() <= buffer_.size() - end_) {
      if (!bytes.empty()) std::memcpy(buffer_.data() + end_, bytes.data(), bytes.size());
      end_ += bytes.size();
      return {};
    }
    return drain(bytes);
  }
  Result write_byte(char b) {
    if (end_ < buffer_.size()) {
      buffer_[end_++] = b;
      return {};
    }
    return drain(std::string_view(&b, 1));
  }
  // `n` copies of `b`.
  Result splat_byte(char b, std::size_t n);
  // Decimal without leading zeros.
  Result print_decimal(std::uint64_t v);
  // Passes every buffered byte to the destination.
  Result flush() { return drain({}); }

 protected:
  explicit Writer(std::span<char> buffer) : buffer_(buffer) {}
  ~Writer() = default;

  // Called when `extra` does not fit in the free part of the buffer, and by
  // flush with an empty `extra`: must take the buffered bytes and `extra`.
  virtual Result drain(std::string_view extra) = 0;

  std::span<char> buffer_;
  std::size_t end_ = 0;
};

// A caller's fixed buffer; a write that does not fit fails (the bytes that
// fitted before it stay).
class Fixed final : public Writer {
 public:
  explicit Fixed(std::span<char> buffer) : Writer(buffer) {}
  std::string_view buffered() const { return {buffer_.data(), end_}; }

 private:
  Result drain(std::string_view extra) override;
};

// Counts the bytes it receives and keeps none of them.
class Discarding final : public Writer {
 public:
  Discarding() : Writer(std::span<char>(scratch_)) {}
  std::size_t count() const { return counted_ + end_; }

 private:
  Result drain(std::string_view extra) override;
  char scratch_[64];
  std::size_t counted_ = 0;
};

// A buffer on an allocator that grows to hold everything written.
class Growable final : public Writer {
 public:
  explicit Growable(allocator::Allocator alloc) : Writer({}), alloc_(alloc) {}
  ~Growable();

  std::string_view written() const { return {buffer_.data(), end_}; }
  // Hands the output over as an allocation of exactly its length on the
  // writer's allocator (resized in place, or copied when that is refused);
  // an empty output gives an empty span. The writer is empty afterwards.
  std::expected<std::span<char>, allocator::Error> to_owned();

 private:
  Result drain(std::string_view extra) override;
  allocator::Allocator alloc_;
};

}  // namespace vorlen::lib::writer
