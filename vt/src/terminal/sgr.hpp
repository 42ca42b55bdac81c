// Select graphic rendition: walks the parameters of CSI ... m and yields one
// attribute at a time; apply() changes a pen by one attribute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "terminal/style.hpp"

namespace vorlen::terminal::sgr {

struct Attribute {
  enum class Tag : std::uint8_t {
    unset,  // reset everything
    unknown,
    bold,
    reset_bold,  // bold and faint off
    italic,
    reset_italic,
    faint,
    underline,  // payload: underline
    blink,
    reset_blink,
    inverse,
    reset_inverse,
    invisible,
    reset_invisible,
    strikethrough,
    reset_strikethrough,
    overline,
    reset_overline,
    fg_palette,  // payload: palette
    bg_palette,
    underline_palette,
    fg_rgb,  // payload: rgb
    bg_rgb,
    underline_rgb,
    reset_fg,
    reset_bg,
    reset_underline_color,
  };

  struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
  };

  Tag tag = Tag::unset;
  style::Underline underline = style::Underline::none;
  std::uint8_t palette = 0;
  Rgb rgb{};
  // unknown: the whole list and the part of it from the parameter that was
  // not recognised on.
  std::span<const std::uint16_t> full{};
  std::span<const std::uint16_t> partial{};
};

class Parser {
 public:
  // sep bit i: parameter i was followed by ':'.
  Parser(std::span<const std::uint16_t> params, std::uint32_t sep) : params_(params), sep_(sep) {}
  // Starts at parameter `start` (past the beginning, so an empty rest
  // yields nothing).
  Parser(std::span<const std::uint16_t> params, std::uint32_t sep, std::size_t start)
      : params_(params), sep_(sep), idx_(start) {}

  // Index of the parameter next() reads.
  std::size_t position() const { return idx_; }

  // The next attribute, or nothing at the end. An empty list yields one
  // reset (CSI m is CSI 0 m).
  std::optional<Attribute> next();

 private:
  bool colon(std::size_t i) const { return i < 32 && ((sep_ >> i) & 1u) != 0; }
  // Index past the colon-joined group that starts at parameter i.
  std::size_t end_of_colon_group(std::size_t i) const;
  Attribute unknown(std::size_t from) const;
  // The colour forms after 38, 48 and 58 at index i.
  Attribute color(std::size_t i, Attribute::Tag palette_tag, Attribute::Tag rgb_tag);

  std::span<const std::uint16_t> params_;
  std::uint32_t sep_;
  std::size_t idx_ = 0;
};

// Applies one attribute to the pen; true when the pen changed.
bool apply(style::Style& pen, const Attribute& attr);

// Applies every attribute of a parameter list in order, as Parser and apply
// would one by one; true when the pen differs from before.
bool apply_all(style::Style& pen, std::span<const std::uint16_t> params, std::uint32_t sep);

}  // namespace vorlen::terminal::sgr
