#include "terminal/palette.hpp"

#include <new>
#include <utility>

namespace vorlen::terminal::color {

DynamicPalette::DynamicPalette(DynamicPalette&& other) noexcept
    : palette_(other.palette_), base_(other.base_), owned_(std::move(other.owned_)),
      mask_(other.mask_) {
  other.base_ = &default_palette;
}

DynamicPalette& DynamicPalette::operator=(DynamicPalette&& other) noexcept {
  if (this != &other) {
    palette_ = other.palette_;
    base_ = other.base_;
    owned_ = std::move(other.owned_);
    mask_ = other.mask_;
    other.base_ = &default_palette;
  }
  return *this;
}

std::expected<DynamicPalette, DynamicPalette::Error> DynamicPalette::clone() const {
  DynamicPalette out;
  out.palette_ = palette_;
  out.mask_ = mask_;
  if (!base_is_builtin()) {
    out.owned_.reset(new (std::nothrow) Palette(*base_));
    if (!out.owned_) return std::unexpected(Error::OutOfMemory);
    out.base_ = out.owned_.get();
  }
  return out;
}

void DynamicPalette::set(std::uint8_t i, RGB c) {
  palette_[i] = c;
  mask_.set(i);
}

void DynamicPalette::reset(std::uint8_t i) {
  palette_[i] = (*base_)[i];
  mask_.reset(i);
}

bool DynamicPalette::reset_all() {
  if (mask_.none()) return false;
  for (std::size_t i = 0; i < palette_.size(); ++i)
    if (mask_.test(i)) palette_[i] = (*base_)[i];
  mask_.reset();
  return true;
}

void DynamicPalette::full_reset() {
  palette_ = *base_;
  mask_.reset();
}

std::expected<void, DynamicPalette::Error> DynamicPalette::change_default(const Palette& next) {
  if (next == default_palette) {
    base_ = &default_palette;
    owned_.reset();
  } else {
    if (!owned_) {
      owned_.reset(new (std::nothrow) Palette(next));
      if (!owned_) return std::unexpected(Error::OutOfMemory);
    } else {
      *owned_ = next;
    }
    base_ = owned_.get();
  }
  for (std::size_t i = 0; i < palette_.size(); ++i)
    if (!mask_.test(i)) palette_[i] = (*base_)[i];
  return {};
}

std::expected<Colors, DynamicPalette::Error> Colors::clone() const {
  auto p = palette.clone();
  if (!p) return std::unexpected(p.error());
  return Colors{background, foreground, cursor, std::move(*p)};
}

std::optional<RGB> Colors::cursor_for_query() const {
  if (auto c = cursor.get()) return c;
  return foreground.get();
}

}  // namespace vorlen::terminal::color
