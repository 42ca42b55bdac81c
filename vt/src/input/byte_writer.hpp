// A byte sink over a fixed buffer that keeps counting after the buffer is
// full, so one pass gives both the bytes and the length they need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlen::input {

class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> buf) : buf_(buf) {}

  void put(std::uint8_t b) {
    if (len_ < buf_.size()) buf_[len_] = b;
    ++len_;
  }
  void put(std::string_view s) {
    for (char c : s) put(static_cast<std::uint8_t>(c));
  }
  void put_decimal(std::uint64_t v) {
    char tmp[20];
    std::size_t n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) put(static_cast<std::uint8_t>(tmp[--n]));
  }
  void put_signed(std::int64_t v) {
    if (v < 0) {
      put('-');
      put_decimal(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v));
    } else {
      put_decimal(static_cast<std::uint64_t>(v));
    }
  }
  // UTF-8 form of any value up to 21 bits (surrogates are not refused).
  void put_utf8(std::uint32_t cp) {
    if (cp < 0x80) {
      put(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
      put(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
      put(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      put(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
      put(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
      put(static_cast<std::uint8_t>(0xF0 | ((cp >> 18) & 0x07)));
      put(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
      put(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
      put(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
  }

  // Bytes the output needs; more than capacity() when it did not fit.
  std::size_t needed() const { return len_; }
  std::size_t capacity() const { return buf_.size(); }
  bool overflowed() const { return len_ > buf_.size(); }
  std::span<const std::uint8_t> bytes() const {
    return buf_.first(len_ < buf_.size() ? len_ : buf_.size());
  }

 private:
  std::span<std::uint8_t> buf_;
  std::size_t len_ = 0;
};

}  // namespace vorlen::input
