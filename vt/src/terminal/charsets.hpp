// Character sets: the designations G0-G3, their invocation into GL and GR,
// single shifts and the translation tables printing uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace vorlen::terminal::charsets {

// What a slot designates. UTF-8 (the initial state) and ASCII translate nothing.
enum class Charset : std::uint32_t { utf8 = 0, ascii = 1, british = 2, dec_special = 3 };

enum class Slot : std::uint8_t { g0 = 0, g1 = 1, g2 = 2, g3 = 3 };

// The bank an invocation targets.
enum class ActiveSlot : std::uint8_t { gl = 0, gr = 1 };

using Table = std::array<std::uint16_t, 256>;

namespace detail {
constexpr Table identity_table() {
  Table t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint16_t>(i);
  return t;
}
constexpr Table make_british() {
  Table t = identity_table();
  t[0x23] = 0x00A3;
  return t;
}
constexpr Table make_dec_special() {
  Table t = identity_table();
  constexpr std::uint16_t graphics[] = {
      0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // 0x60-0x67
      0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // 0x68-0x6F
      0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // 0x70-0x77
      0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // 0x78-0x7E
  };
  for (std::size_t i = 0; i < std::size(graphics); ++i) t[0x60 + i] = graphics[i];
  return t;
}
}  // namespace detail

// British: 0x23 becomes U+00A3.
inline constexpr Table british = detail::make_british();
// DEC Special Graphics: 0x60-0x7E become line drawing and symbols.
inline constexpr Table dec_special = detail::make_dec_special();

// The translation table of a charset, or none for UTF-8 and ASCII.
const Table* table(Charset c);

// A code point of at most 0xFF goes through the charset's table; anything
// else, and every code point under UTF-8 and ASCII, is unchanged.
constexpr char32_t map(Charset c, char32_t cp);

// One screen's charset state.
struct CharsetState {
  std::array<Charset, 4> charsets{};  // G0-G3
  Slot gl = Slot::g0;
  Slot gr = Slot::g2;
  std::optional<Slot> single_shift;

  Charset charset(Slot s) const { return charsets[static_cast<std::size_t>(s)]; }
  Charset gl_charset() const { return charset(gl); }

  // configure_charset: designate a slot.
  void configure(Slot slot, Charset c) { charsets[static_cast<std::size_t>(slot)] = c; }
  // invoke_charset: a locking shift sets GL or GR; a single shift (always
  // into GL) applies to the next printed character only.
  void invoke(ActiveSlot bank, Slot slot, bool single);

  // The charset for the next printed code point: the pending single shift's
  // slot, which is consumed, else GL.
  Charset take_for_print();

  // Full reset: every slot UTF-8, GL = G0, GR = G2, no single shift.
  void reset() { *this = CharsetState{}; }

  friend bool operator==(const CharsetState&, const CharsetState&) = default;
};

constexpr char32_t map(Charset c, char32_t cp) {
  if (cp > 0xFF) return cp;
  switch (c) {
    case Charset::british: return british[cp];
    case Charset::dec_special: return dec_special[cp];
    case Charset::utf8:
    case Charset::ascii: break;
  }
  return cp;
}

}  // namespace vorlen::terminal::charsets
