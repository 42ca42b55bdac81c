#include "terminal/palette.hpp"

#include <new>
#include <utility>

namespace vorlen::terminal::color {

DynamicPalette::DynamicPalette(DynamicPalette&& other) noexcept
    : palette_(other.palette_), base_(other.base_), owned_(std::exchange(other.owned_, nullptr)),
      owned_alloc_(other.owned_alloc_), mask_(other.mask_) {
  other.base_ = &default_palette;
}

DynamicPalette& DynamicPalette::operator=(DynamicPalette&& other) noexcept {
  if (this != &other) {
    palette_ = other.palette_;
    base_ = other.base_;
    drop_owned();
    owned_ = std::exchange(other.owned_, nullptr);
    owned_alloc_ = other.owned_alloc_;
    mask_ = other.mask_;
    other.base_ = &default_palette;
  }
  return *this;
}

void DynamicPalette::drop_owned() {
  if (owned_ != nullptr) owned_alloc_.destroy(owned_);
  owned_ = nullptr;
}

std::expected<DynamicPalette, DynamicPalette::Error> DynamicPalette::clone(lib::allocator::Allocator a) const {
  DynamicPalette out;
  out.palette_ = palette_;
  out.mask_ = mask_;
  if (!base_is_builtin()) {
    auto owned = a.create<Palette>();
    if (!owned) return std::unexpected(Error::OutOfMemory);
    out.owned_ = new (*owned) Palette(*base_);
    out.owned_alloc_ = a;
    out.base_ = out.owned_;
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

std::expected<void, DynamicPalette::Error> DynamicPalette::change_default(lib::allocator::Allocator a,
                                                                          const Palette& next) {
  if (next == default_palette) {
    base_ = &default_palette;
    drop_owned();
  } else {
    if (owned_ == nullptr) {
      auto owned = a.create<Palette>();
      if (!owned) return std::unexpected(Error::OutOfMemory);
      owned_ = new (*owned) Palette(next);
      owned_alloc_ = a;
    } else {
      *owned_ = next;
    }
    base_ = owned_;
  }
  for (std::size_t i = 0; i < palette_.size(); ++i)
    if (!mask_.test(i)) palette_[i] = (*base_)[i];
  return {};
}

std::expected<Colors, DynamicPalette::Error> Colors::clone(lib::allocator::Allocator a) const {
  auto p = palette.clone(a);
  if (!p) return std::unexpected(p.error());
  return Colors{background, foreground, cursor, std::move(*p)};
}

std::optional<RGB> Colors::cursor_for_query() const {
  if (auto c = cursor.get()) return c;
  return foreground.get();
}

}  // namespace vorlen::terminal::color
