// The terminal's colour state: the 256-entry dynamic palette with its default
// and the mask of program-changed entries, and the dynamic background,
// foreground and cursor colours.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "lib/allocator.hpp"
#include "terminal/color.hpp"

namespace vorlen::terminal::color {

using Palette = std::array<RGB, 256>;

namespace detail {
constexpr Palette make_default_palette() {
  Palette p{};
  constexpr RGB ansi[16] = {
      {0x1d, 0x1f, 0x21}, {0xcc, 0x66, 0x66}, {0xb5, 0xbd, 0x68}, {0xf0, 0xc6, 0x74},
      {0x81, 0xa2, 0xbe}, {0xb2, 0x94, 0xbb}, {0x8a, 0xbe, 0xb7}, {0xc5, 0xc8, 0xc6},
      {0x66, 0x66, 0x66}, {0xd5, 0x4e, 0x53}, {0xb9, 0xca, 0x4a}, {0xe7, 0xc5, 0x47},
      {0x7a, 0xa6, 0xda}, {0xc3, 0x97, 0xd8}, {0x70, 0xc0, 0xb1}, {0xea, 0xea, 0xea},
  };
  for (std::size_t i = 0; i < 16; ++i) p[i] = ansi[i];
  constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t g = 0; g < 6; ++g)
      for (std::size_t b = 0; b < 6; ++b) p[16 + 36 * r + 6 * g + b] = {levels[r], levels[g], levels[b]};
  for (std::size_t k = 0; k < 24; ++k) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * k);
    p[232 + k] = {v, v, v};
  }
  return p;
}
}  // namespace detail

// The built-in palette.
inline constexpr Palette default_palette = detail::make_default_palette();

// Current palette, its default (the built-in palette or an owned copy of a
// host-supplied one) and the entries the program changed.
class DynamicPalette {
 public:
  enum class Error : std::uint8_t { OutOfMemory };
  using Mask = std::bitset<256>;

  DynamicPalette() = default;
  ~DynamicPalette() { drop_owned(); }
  DynamicPalette(DynamicPalette&& other) noexcept;
  DynamicPalette& operator=(DynamicPalette&& other) noexcept;
  DynamicPalette(const DynamicPalette&) = delete;
  DynamicPalette& operator=(const DynamicPalette&) = delete;

  // A deep copy; an owned default is copied into memory from `a`.
  std::expected<DynamicPalette, Error> clone(lib::allocator::Allocator a) const;

  const Palette& current() const { return palette_; }
  const RGB& operator[](std::uint8_t i) const { return palette_[i]; }
  const Palette& base() const { return *base_; }
  bool base_is_builtin() const { return base_ == &default_palette; }
  const Mask& mask() const { return mask_; }

  // The caller marks the palette dirty after each of these.
  void set(std::uint8_t i, RGB c);
  void reset(std::uint8_t i);
  // Every changed entry back to its default; the mask is cleared. True when
  // an entry was changed (the palette must then be marked dirty).
  bool reset_all();
  // Full reset: the whole palette from its default, mask cleared.
  void full_reset();

  // New default: the built-in palette when equal to it, else an owned copy
  // (in memory from `a` when none is owned yet). Entries the program changed
  // keep their colour; the mask is unchanged. On OutOfMemory nothing changes.
  std::expected<void, Error> change_default(lib::allocator::Allocator a, const Palette& next);

 private:
  void drop_owned();

  Palette palette_ = default_palette;
  const Palette* base_ = &default_palette;
  // Backs base_ when not built-in, with the allocator it came from.
  Palette* owned_ = nullptr;
  lib::allocator::Allocator owned_alloc_{};
  Mask mask_;
};

// A dynamic colour: an override set by the program and a default set by the
// host; the override wins.
struct DynamicRGB {
  std::optional<RGB> override_;
  std::optional<RGB> default_;

  std::optional<RGB> get() const { return override_ ? override_ : default_; }
  void set(RGB c) { override_ = c; }
  void reset() { override_.reset(); }

  friend bool operator==(const DynamicRGB&, const DynamicRGB&) = default;
};

// The colour state held by a terminal. A full reset restores the palette and
// leaves the dynamic colours alone.
struct Colors {
  DynamicRGB background;
  DynamicRGB foreground;
  DynamicRGB cursor;
  DynamicPalette palette;

  std::expected<Colors, DynamicPalette::Error> clone(lib::allocator::Allocator a) const;

  // RIS: every palette entry from its default; dynamic colours untouched.
  void full_reset() { palette.full_reset(); }

  // The cursor colour a query answers: cursor override, cursor default,
  // foreground override, foreground default.
  std::optional<RGB> cursor_for_query() const;
};

}  // namespace vorlen::terminal::color
