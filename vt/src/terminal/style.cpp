#include "terminal/style.hpp"

#include <cstring>
#include <optional>

namespace vorlen::terminal::style {
namespace {

// The colour's RGB value: its own, or the palette's entry for a palette
// colour when a palette is given.
std::optional<color::RGB> resolved_rgb(const Color& c, const color::Palette* palette) {
  if (c.kind == Color::Kind::rgb) return color::RGB{c.payload[0], c.payload[1], c.payload[2]};
  if (c.kind == Color::Kind::palette && palette != nullptr) return (*palette)[c.payload[0]];
  return std::nullopt;
}

lib::writer::Result vt_color(lib::writer::Writer& buf, unsigned selector, const Color& c,
                             const color::Palette* palette) {
  if (c.kind == Color::Kind::none) return {};
  if (auto rgb = resolved_rgb(c, palette))
    return Style::VTFormatter::append_color_rgb(buf, selector, *rgb);
  lib::writer::Result r = buf.write("\x1b[");
  if (r) r = buf.print_decimal(selector);
  if (r) r = buf.write(";5;");
  if (r) r = buf.print_decimal(c.payload[0]);
  if (r) r = buf.write_byte('m');
  return r;
}

}  // namespace

lib::writer::Result Style::VTFormatter::append_color_rgb(lib::writer::Writer& buf,
                                                         unsigned selector, color::RGB rgb) {
  lib::writer::Result r = buf.write("\x1b[");
  if (r) r = buf.print_decimal(selector);
  if (r) r = buf.write(";2;");
  if (r) r = buf.print_decimal(rgb.r);
  if (r) r = buf.write_byte(';');
  if (r) r = buf.print_decimal(rgb.g);
  if (r) r = buf.write_byte(';');
  if (r) r = buf.print_decimal(rgb.b);
  if (r) r = buf.write_byte('m');
  return r;
}

lib::writer::Result Style::VTFormatter::format(lib::writer::Writer& w) const {
  // Worst case: every item with three-digit values, about 110 bytes.
  char storage[160];
  lib::writer::Fixed buf(storage);
  struct Flag {
    std::uint16_t bit;
    std::string_view sgr;
  };
  static constexpr Flag kFlags[] = {
      {kBold, "\x1b[1m"},  {kFaint, "\x1b[2m"},         {kItalic, "\x1b[3m"},
      {kBlink, "\x1b[5m"}, {kInverse, "\x1b[7m"},       {kInvisible, "\x1b[8m"},
      {kStrikethrough, "\x1b[9m"}, {kOverline, "\x1b[53m"},
  };
  lib::writer::Result r = buf.write("\x1b[0m");
  for (const Flag& f : kFlags)
    if (r && (style.flags & f.bit) != 0) r = buf.write(f.sgr);
  if (r) {
    switch ((style.flags >> kUnderlineShift) & 7) {
      case 0:
        break;
      case 2:
        r = buf.write("\x1b[4:2m");
        break;
      case 3:
        r = buf.write("\x1b[4:3m");
        break;
      case 4:
        r = buf.write("\x1b[4:4m");
        break;
      case 5:
        r = buf.write("\x1b[4:5m");
        break;
      default:  // single, and the values no SGR sets
        r = buf.write("\x1b[4m");
        break;
    }
  }
  if (r) r = vt_color(buf, 38, style.fg_color, palette);
  if (r) r = vt_color(buf, 48, style.bg_color, palette);
  if (r) r = vt_color(buf, 58, style.underline_color, palette);
  if (!r) return r;
  return w.write(buf.buffered());
}

lib::writer::Result Style::HtmlFormatter::format_color_rgb(lib::writer::Writer& buf,
                                                           color::RGB rgb) {
  lib::writer::Result r = buf.write("rgb(");
  if (r) r = buf.print_decimal(rgb.r);
  if (r) r = buf.write(", ");
  if (r) r = buf.print_decimal(rgb.g);
  if (r) r = buf.write(", ");
  if (r) r = buf.print_decimal(rgb.b);
  if (r) r = buf.write_byte(')');
  return r;
}

lib::writer::Result Style::HtmlFormatter::format_color(const color::Palette* palette,
                                                       lib::writer::Writer& w,
                                                       std::string_view property,
                                                       const Color& c) {
  if (c.kind == Color::Kind::none) return {};
  lib::writer::Result r = w.write(property);
  if (r) r = w.write(": ");
  if (auto rgb = resolved_rgb(c, palette)) {
    if (r) r = format_color_rgb(w, *rgb);
  } else {
    if (r) r = w.write("var(--vt-palette-");
    if (r) r = w.print_decimal(c.payload[0]);
    if (r) r = w.write_byte(')');
  }
  if (r) r = w.write_byte(';');
  return r;
}

}  // namespace vorlen::terminal::style
