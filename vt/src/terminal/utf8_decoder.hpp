// Byte-at-a-time UTF-8 decoder (Höhrmann's DFA) for characters that cross a
// chunk boundary. States are multiples of 12: 0 accepts, 12 rejects.
#pragma once

#include <array>
#include <cstdint>

namespace vorlen::terminal {

class Utf8Decoder {
 public:
  static constexpr std::uint8_t kAccept = 0;
  static constexpr std::uint8_t kReject = 12;

  // Character class of each byte.
  static constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned b = 0x80; b <= 0x8F; ++b) t[b] = 1;
    for (unsigned b = 0x90; b <= 0x9F; ++b) t[b] = 9;
    for (unsigned b = 0xA0; b <= 0xBF; ++b) t[b] = 7;
    t[0xC0] = t[0xC1] = 8;
    for (unsigned b = 0xC2; b <= 0xDF; ++b) t[b] = 2;
    t[0xE0] = 10;
    for (unsigned b = 0xE1; b <= 0xEF; ++b) t[b] = 3;
    t[0xED] = 4;
    t[0xF0] = 11;
    t[0xF1] = t[0xF2] = t[0xF3] = 6;
    t[0xF4] = 5;
    for (unsigned b = 0xF5; b <= 0xFF; ++b) t[b] = 8;
    return t;
  }();

  // Next state by state + class.
  static constexpr std::array<std::uint8_t, 108> kTransition = {
      0,  12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72,  // 0
      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 12
      12, 0,  12, 12, 12, 12, 12, 0,  12, 0,  12, 12,  // 24
      12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,  // 36
      12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12,  // 48
      12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,  // 60
      12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,  // 72
      12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,  // 84
      12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 96
  };

  std::uint8_t state = kAccept;
  std::uint32_t codepoint = 0;

  // Feeds one byte; returns the new state.
  std::uint8_t next(std::uint8_t b) {
    const std::uint8_t c = kClass[b];
    codepoint = state == kAccept ? (b & (0xFFu >> c)) : ((codepoint << 6) | (b & 0x3Fu));
    state = kTransition[state + c];
    return state;
  }

  void reset() {
    state = kAccept;
    codepoint = 0;
  }
};

}  // namespace vorlen::terminal
