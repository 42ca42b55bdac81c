// Cell styles and the page's style set.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/writer.hpp"
#include "terminal/palette.hpp"
#include "terminal/ref_counted_set.hpp"

namespace vorlen::terminal::style {

struct Color {
  enum class Kind : std::uint8_t { none = 0, palette = 1, rgb = 2 };
  std::array<std::uint8_t, 3> payload{};
  Kind kind = Kind::none;

  static constexpr Color palette(std::uint8_t index) { return {{index, 0, 0}, Kind::palette}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {{r, g, b}, Kind::rgb};
  }
  bool eql(const Color& o) const { return kind == o.kind && packed() == o.packed(); }
  // The payload bytes the kind gives meaning to, the rest zero.
  std::uint32_t packed() const {
    const std::uint32_t all = payload[0] | (std::uint32_t{payload[1]} << 8) | (std::uint32_t{payload[2]} << 16);
    return kind == Kind::rgb ? all : kind == Kind::palette ? payload[0] : 0u;
  }
};

enum class Underline : std::uint8_t { none = 0, single = 1, double_ = 2, curly = 3, dotted = 4, dashed = 5 };

struct Style {
  Color fg_color{};
  Color bg_color{};
  Color underline_color{};
  std::uint16_t flags = 0;

  static constexpr std::uint16_t kBold = 1 << 0;
  static constexpr std::uint16_t kItalic = 1 << 1;
  static constexpr std::uint16_t kFaint = 1 << 2;
  static constexpr std::uint16_t kBlink = 1 << 3;
  static constexpr std::uint16_t kInverse = 1 << 4;
  static constexpr std::uint16_t kInvisible = 1 << 5;
  static constexpr std::uint16_t kStrikethrough = 1 << 6;
  static constexpr std::uint16_t kOverline = 1 << 7;
  static constexpr unsigned kUnderlineShift = 8;

  Underline underline() const { return static_cast<Underline>((flags >> kUnderlineShift) & 7); }
  void set_underline(Underline u) {
    flags = static_cast<std::uint16_t>((flags & ~(7u << kUnderlineShift)) |
                                       (static_cast<unsigned>(u) << kUnderlineShift));
  }

  bool eql(const Style& o) const {
    return flags == o.flags && fg_color.eql(o.fg_color) && bg_color.eql(o.bg_color) &&
           underline_color.eql(o.underline_color);
  }
  bool is_default() const {
    return flags == 0 && fg_color.kind == Color::Kind::none && bg_color.kind == Color::Kind::none &&
           underline_color.kind == Color::Kind::none;
  }
  std::uint64_t hash() const {
    // Kinds, then each colour's meaningful payload, then the flags, as 16
    // little-endian bytes folded to one word.
    const std::uint64_t lo = std::uint64_t{static_cast<std::uint8_t>(fg_color.kind)} |
                             (std::uint64_t{static_cast<std::uint8_t>(bg_color.kind)} << 8) |
                             (std::uint64_t{static_cast<std::uint8_t>(underline_color.kind)} << 16) |
                             (std::uint64_t{fg_color.packed()} << 24) |
                             (std::uint64_t{bg_color.packed() & 0xFFu} << 48) |
                             (std::uint64_t{(bg_color.packed() >> 8) & 0xFFu} << 56);
    const std::uint64_t hi = std::uint64_t{bg_color.packed() >> 16} |
                             (std::uint64_t{underline_color.packed()} << 8) |
                             (std::uint64_t{flags} << 32);
    constexpr std::uint64_t k = 0xBEA225F9EB34556DULL;
    std::uint64_t x = lo ^ hi;
    x ^= x >> 32;
    x *= k;
    x ^= x >> 29;
    x *= k;
    x ^= x >> 32;
    x *= k;
    x ^= x >> 29;
    return x;
  }

  // The style as SGR sequences, starting with a reset so that the text sets
  // the style absolutely. With a palette, palette colours are written as
  // their RGB value.
  struct VTFormatter {
    const Style& style;
    const color::Palette* palette = nullptr;

    lib::writer::Result format(lib::writer::Writer& w) const;
    // ESC "[" selector ";2;" r ";" g ";" b "m".
    static lib::writer::Result append_color_rgb(lib::writer::Writer& buf, unsigned selector,
                                                color::RGB rgb);
  };

  // CSS declarations for the HTML form.
  struct HtmlFormatter {
    // `property` ": rgb(r, g, b);" or `property` ": var(--vt-palette-N);";
    // nothing for no colour.
    static lib::writer::Result format_color(const color::Palette* palette, lib::writer::Writer& w,
                                            std::string_view property, const Color& c);
    // "rgb(r, g, b)".
    static lib::writer::Result format_color_rgb(lib::writer::Writer& buf, color::RGB rgb);
  };
};

// Style set context: values carry no page memory.
struct SetContext {
  using Value = Style;
  static constexpr std::size_t kItemSize = 36;
  std::uint64_t hash(const Style& s) const { return s.hash(); }
  bool eql(const Style& a, const Style& b) const { return a.eql(b); }
  void deleted(const Style&) const {}
  void duplicate(const Style&) const {}
};

using Id = ref_counted_set::Id;
using Set = ref_counted_set::RefCountedSet<SetContext>;
inline constexpr Id kDefaultId = 0;

}  // namespace vorlen::terminal::style
