#include "terminal/sgr.hpp"

#include <bit>
#include <type_traits>

namespace vorlen::terminal::sgr {

namespace {
using Tag = Attribute::Tag;

Attribute simple(Tag t) { return Attribute{.tag = t}; }
Attribute palette(Tag t, std::uint16_t v) {
  return Attribute{.tag = t, .palette = static_cast<std::uint8_t>(v & 0xFF)};
}
Attribute underline(style::Underline u) { return Attribute{.tag = Tag::underline, .underline = u}; }
}  // namespace

std::size_t Parser::end_of_colon_group(std::size_t i) const {
  std::size_t j = i;
  while (j < params_.size() && colon(j)) ++j;
  return j + 1 < params_.size() ? j + 1 : params_.size();
}

Attribute Parser::unknown(std::size_t from) const {
  return Attribute{.tag = Tag::unknown, .full = params_, .partial = params_.subspan(from)};
}

Attribute Parser::color(std::size_t i, Tag palette_tag, Tag rgb_tag) {
  const std::size_t n = params_.size();
  // Only the 38 is consumed when the form is not recognised.
  if (i + 1 >= n) return unknown(i);
  const std::uint16_t kind = params_[i + 1];
  if (kind == 5) {
    if (i + 2 >= n) return unknown(i);
    idx_ = i + 3;
    return palette(palette_tag, params_[i + 2]);
  }
  if (kind != 2 || n - i < 5) return unknown(i);
  auto rgb = [&](std::size_t at) {
    idx_ = at + 3;
    return Attribute{.tag = rgb_tag,
                     .rgb = {static_cast<std::uint8_t>(params_[at] & 0xFF),
                             static_cast<std::uint8_t>(params_[at + 1] & 0xFF),
                             static_cast<std::uint8_t>(params_[at + 2] & 0xFF)}};
  };
  if (!colon(i)) return rgb(i + 2);
  // 38:2:r:g:b or 38:2:space:r:g:b, counted by the values joined to the 2.
  std::size_t count = 0;
  for (std::size_t j = i + 1; j + 1 < n && colon(j); ++j) ++count;
  if (count == 3) return rgb(i + 2);
  if (count == 4) return rgb(i + 3);
  idx_ = end_of_colon_group(i);
  return unknown(i);
}

std::optional<Attribute> Parser::next() {
  const std::size_t n = params_.size();
  if (idx_ >= n) {
    if (idx_ == 0) {
      idx_ = 1;
      return simple(Tag::unset);
    }
    return std::nullopt;
  }
  const std::size_t i = idx_++;
  const std::uint16_t p = params_[i];
  if (colon(i) && p != 4 && p != 38 && p != 48 && p != 58) {
    idx_ = end_of_colon_group(i);
    return unknown(i);
  }
  switch (p) {
    case 0: return simple(Tag::unset);
    case 1: return simple(Tag::bold);
    case 2: return simple(Tag::faint);
    case 3: return simple(Tag::italic);
    case 4: {
      if (!colon(i)) return underline(style::Underline::single);
      // 4: at the end, or 4:n:... with more joined values.
      if (i + 1 >= n || colon(i + 1)) {
        idx_ = end_of_colon_group(i);
        return unknown(i);
      }
      const std::uint16_t v = params_[i + 1];
      idx_ = i + 2;
      return underline(v <= 5 ? static_cast<style::Underline>(v) : style::Underline::single);
    }
    case 5:
    case 6: return simple(Tag::blink);
    case 7: return simple(Tag::inverse);
    case 8: return simple(Tag::invisible);
    case 9: return simple(Tag::strikethrough);
    case 21: return underline(style::Underline::double_);
    case 22: return simple(Tag::reset_bold);
    case 23: return simple(Tag::reset_italic);
    case 24: return underline(style::Underline::none);
    case 25: return simple(Tag::reset_blink);
    case 27: return simple(Tag::reset_inverse);
    case 28: return simple(Tag::reset_invisible);
    case 29: return simple(Tag::reset_strikethrough);
    case 38: return color(i, Tag::fg_palette, Tag::fg_rgb);
    case 39: return simple(Tag::reset_fg);
    case 48: return color(i, Tag::bg_palette, Tag::bg_rgb);
    case 49: return simple(Tag::reset_bg);
    case 53: return simple(Tag::overline);
    case 55: return simple(Tag::reset_overline);
    case 58: return color(i, Tag::underline_palette, Tag::underline_rgb);
    case 59: return simple(Tag::reset_underline_color);
    default: break;
  }
  if (p >= 30 && p <= 37) return palette(Tag::fg_palette, p - 30);
  if (p >= 40 && p <= 47) return palette(Tag::bg_palette, p - 40);
  if (p >= 90 && p <= 97) return palette(Tag::fg_palette, p - 82);
  if (p >= 100 && p <= 107) return palette(Tag::bg_palette, p - 92);
  return unknown(i);
}

bool apply(style::Style& pen, const Attribute& attr) {
  const style::Style before = pen;
  auto set = [&](std::uint16_t bit, bool on) {
    pen.flags = static_cast<std::uint16_t>(on ? (pen.flags | bit) : (pen.flags & ~bit));
  };
  auto rgb = [](const Attribute::Rgb& c) { return style::Color::rgb(c.r, c.g, c.b); };
  using S = style::Style;
  switch (attr.tag) {
    case Tag::unknown: return false;
    case Tag::unset: pen = style::Style{}; break;
    case Tag::bold: set(S::kBold, true); break;
    case Tag::reset_bold:
      set(S::kBold, false);
      set(S::kFaint, false);
      break;
    case Tag::italic: set(S::kItalic, true); break;
    case Tag::reset_italic: set(S::kItalic, false); break;
    case Tag::faint: set(S::kFaint, true); break;
    case Tag::underline: pen.set_underline(attr.underline); break;
    case Tag::blink: set(S::kBlink, true); break;
    case Tag::reset_blink: set(S::kBlink, false); break;
    case Tag::inverse: set(S::kInverse, true); break;
    case Tag::reset_inverse: set(S::kInverse, false); break;
    case Tag::invisible: set(S::kInvisible, true); break;
    case Tag::reset_invisible: set(S::kInvisible, false); break;
    case Tag::strikethrough: set(S::kStrikethrough, true); break;
    case Tag::reset_strikethrough: set(S::kStrikethrough, false); break;
    case Tag::overline: set(S::kOverline, true); break;
    case Tag::reset_overline: set(S::kOverline, false); break;
    case Tag::fg_palette: pen.fg_color = style::Color::palette(attr.palette); break;
    case Tag::bg_palette: pen.bg_color = style::Color::palette(attr.palette); break;
    case Tag::underline_palette: pen.underline_color = style::Color::palette(attr.palette); break;
    case Tag::fg_rgb: pen.fg_color = rgb(attr.rgb); break;
    case Tag::bg_rgb: pen.bg_color = rgb(attr.rgb); break;
    case Tag::underline_rgb: pen.underline_color = rgb(attr.rgb); break;
    case Tag::reset_fg: pen.fg_color = {}; break;
    case Tag::reset_bg: pen.bg_color = {}; break;
    case Tag::reset_underline_color: pen.underline_color = {}; break;
  }
  return !pen.eql(before);
}

namespace {

static_assert(sizeof(style::Color) == 4 && std::is_trivially_copyable_v<style::Color>);

// A colour as the four bytes it is stored in (payload, then kind), read as
// one little-endian word.
std::uint32_t color_word(const style::Color& c) { return std::bit_cast<std::uint32_t>(c); }
style::Color word_color(std::uint32_t w) { return std::bit_cast<style::Color>(w); }
// The word with the payload bytes its kind gives no meaning to cleared, so
// that two colours are eql exactly when their words are equal.
std::uint32_t meaningful(std::uint32_t w) {
  const std::uint32_t kind = w >> 24;
  return kind == static_cast<std::uint32_t>(style::Color::Kind::rgb)       ? w
         : kind == static_cast<std::uint32_t>(style::Color::Kind::palette) ? (w & 0xFF0000FFu)
                                                                          : (w & 0xFF000000u);
}
constexpr std::uint32_t kPaletteWord = static_cast<std::uint32_t>(style::Color::Kind::palette) << 24;
constexpr std::uint32_t kRgbWord = static_cast<std::uint32_t>(style::Color::Kind::rgb) << 24;

// apply_all for lists with a colon: each colon form through the parser.
bool apply_all_colons(style::Style& pen, std::span<const std::uint16_t> params, std::uint32_t sep) {
  const style::Style before = pen;
  std::size_t i = 0;
  while (i < params.size()) {
    Parser p(params, sep, i);
    if (auto attr = p.next()) apply(pen, *attr);
    i = p.position();
  }
  return !pen.eql(before);
}

}  // namespace

bool apply_all(style::Style& pen, std::span<const std::uint16_t> params, std::uint32_t sep) {
  const std::size_t n = params.size();
  if (n == 0) {
    const bool changed = !pen.is_default();
    pen = style::Style{};
    return changed;
  }
  const std::uint32_t seps = n >= 32 ? sep : sep & ((std::uint32_t{1} << n) - 1);
  if (seps != 0) return apply_all_colons(pen, params, sep);
  // The pen in registers: three colour words and the flags.
  using S = style::Style;
  const std::uint32_t fg0 = color_word(pen.fg_color);
  const std::uint32_t bg0 = color_word(pen.bg_color);
  const std::uint32_t ul0 = color_word(pen.underline_color);
  const std::uint16_t flags0 = pen.flags;
  std::uint32_t fg = fg0, bg = bg0, ul = ul0;
  unsigned flags = flags0;
  const auto underline = [&](style::Underline u) {
    flags = (flags & ~(7u << S::kUnderlineShift)) | (static_cast<unsigned>(u) << S::kUnderlineShift);
  };
  // The colour forms after 38, 48 and 58: index past them, or i + 1 when
  // the form is not recognised (only the selector is consumed).
  const auto color = [&](std::size_t i, std::uint32_t& out) -> std::size_t {
    if (i + 1 >= n) return i + 1;
    const std::uint16_t kind = params[i + 1];
    if (kind == 5) {
      if (i + 2 >= n) return i + 1;
      out = kPaletteWord | (params[i + 2] & 0xFFu);
      return i + 3;
    }
    if (kind != 2 || n - i < 5) return i + 1;
    out = kRgbWord | (params[i + 2] & 0xFFu) | ((params[i + 3] & 0xFFu) << 8) | ((params[i + 4] & 0xFFu) << 16);
    return i + 5;
  };
  std::size_t i = 0;
  while (i < n) {
    const std::uint16_t v = params[i];
    std::size_t next = i + 1;
    switch (v) {
      case 0: fg = bg = ul = 0; flags = 0; break;
      case 1: flags |= S::kBold; break;
      case 2: flags |= S::kFaint; break;
      case 3: flags |= S::kItalic; break;
      case 4: underline(style::Underline::single); break;
      case 5:
      case 6: flags |= S::kBlink; break;
      case 7: flags |= S::kInverse; break;
      case 8: flags |= S::kInvisible; break;
      case 9: flags |= S::kStrikethrough; break;
      case 21: underline(style::Underline::double_); break;
      case 22: flags &= ~unsigned{S::kBold | S::kFaint}; break;
      case 23: flags &= ~unsigned{S::kItalic}; break;
      case 24: underline(style::Underline::none); break;
      case 25: flags &= ~unsigned{S::kBlink}; break;
      case 27: flags &= ~unsigned{S::kInverse}; break;
      case 28: flags &= ~unsigned{S::kInvisible}; break;
      case 29: flags &= ~unsigned{S::kStrikethrough}; break;
      case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
        fg = kPaletteWord | (v - 30u);
        break;
      case 38: next = color(i, fg); break;
      case 39: fg = 0; break;
      case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
        bg = kPaletteWord | (v - 40u);
        break;
      case 48: next = color(i, bg); break;
      case 49: bg = 0; break;
      case 53: flags |= S::kOverline; break;
      case 55: flags &= ~unsigned{S::kOverline}; break;
      case 58: next = color(i, ul); break;
      case 59: ul = 0; break;
      case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
        fg = kPaletteWord | (v - 82u);
        break;
      case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        bg = kPaletteWord | (v - 92u);
        break;
      default: break;  // unknown: the pen stays
    }
    i = next;
  }
  const bool changed = meaningful(fg) != meaningful(fg0) || meaningful(bg) != meaningful(bg0) ||
                       meaningful(ul) != meaningful(ul0) || flags != flags0;
  if (changed) {
    pen.fg_color = word_color(fg);
    pen.bg_color = word_color(bg);
    pen.underline_color = word_color(ul);
    pen.flags = static_cast<std::uint16_t>(flags);
  }
  return changed;
}

}  // namespace vorlen::terminal::sgr
