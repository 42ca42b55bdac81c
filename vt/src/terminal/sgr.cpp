#include "terminal/sgr.hpp"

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

bool apply_all(style::Style& pen, std::span<const std::uint16_t> params, std::uint32_t sep) {
  const style::Style before = pen;
  const std::size_t n = params.size();
  if (n == 0) {
    pen = style::Style{};
    return !pen.eql(before);
  }
  using S = style::Style;
  auto set = [&](std::uint16_t bit) { pen.flags = static_cast<std::uint16_t>(pen.flags | bit); };
  auto clear = [&](std::uint16_t bit) { pen.flags = static_cast<std::uint16_t>(pen.flags & ~bit); };
  auto pal = [](std::uint16_t v) { return style::Color::palette(static_cast<std::uint8_t>(v & 0xFF)); };
  // The colour forms after 38, 48 and 58 joined by ';': index past them, or
  // i + 1 when the form is not recognised (only the selector is consumed).
  auto color = [&](std::size_t i, style::Color& out) -> std::size_t {
    if (i + 1 >= n) return i + 1;
    const std::uint16_t kind = params[i + 1];
    if (kind == 5) {
      if (i + 2 >= n) return i + 1;
      out = pal(params[i + 2]);
      return i + 3;
    }
    if (kind != 2 || n - i < 5) return i + 1;
    out = style::Color::rgb(static_cast<std::uint8_t>(params[i + 2] & 0xFF),
                            static_cast<std::uint8_t>(params[i + 3] & 0xFF),
                            static_cast<std::uint8_t>(params[i + 4] & 0xFF));
    return i + 5;
  };
  std::size_t i = 0;
  while (i < n) {
    if (i < 32 && ((sep >> i) & 1u) != 0) {
      // Colon forms take the general parser.
      Parser p(params, sep, i);
      if (auto attr = p.next()) apply(pen, *attr);
      i = p.position();
      continue;
    }
    const std::uint16_t v = params[i];
    std::size_t next = i + 1;
    switch (v) {
      case 0: pen = style::Style{}; break;
      case 1: set(S::kBold); break;
      case 2: set(S::kFaint); break;
      case 3: set(S::kItalic); break;
      case 4: pen.set_underline(style::Underline::single); break;
      case 5:
      case 6: set(S::kBlink); break;
      case 7: set(S::kInverse); break;
      case 8: set(S::kInvisible); break;
      case 9: set(S::kStrikethrough); break;
      case 21: pen.set_underline(style::Underline::double_); break;
      case 22: clear(S::kBold | S::kFaint); break;
      case 23: clear(S::kItalic); break;
      case 24: pen.set_underline(style::Underline::none); break;
      case 25: clear(S::kBlink); break;
      case 27: clear(S::kInverse); break;
      case 28: clear(S::kInvisible); break;
      case 29: clear(S::kStrikethrough); break;
      case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37:
        pen.fg_color = pal(v - 30);
        break;
      case 38: next = color(i, pen.fg_color); break;
      case 39: pen.fg_color = {}; break;
      case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
        pen.bg_color = pal(v - 40);
        break;
      case 48: next = color(i, pen.bg_color); break;
      case 49: pen.bg_color = {}; break;
      case 53: set(S::kOverline); break;
      case 55: clear(S::kOverline); break;
      case 58: next = color(i, pen.underline_color); break;
      case 59: pen.underline_color = {}; break;
      case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97:
        pen.fg_color = pal(v - 82);
        break;
      case 100: case 101: case 102: case 103: case 104: case 105: case 106: case 107:
        pen.bg_color = pal(v - 92);
        break;
      default: break;  // unknown: the pen stays
    }
    i = next;
  }
  return !pen.eql(before);
}

}  // namespace vorlen::terminal::sgr
