#include "input/mouse_encode.hpp"

#include <cmath>

#include "lib/log.hpp"

namespace vorlen::input::mouse_encode {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint16_t kShift = 1u << 0;
constexpr std::uint16_t kCtrl = 1u << 1;
constexpr std::uint16_t kAlt = 1u << 2;

std::optional<unsigned> button_code(std::int32_t button) {
  switch (button) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    case 4: return 64;
    case 5: return 65;
    case 6: return 66;
    case 7: return 67;
    case 8: return 128;
    case 9: return 129;
    default: return std::nullopt;
  }
}

// Nearest integer, halves away from zero, kept inside 32 bits.
std::int64_t round_pixels(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r < -2147483648.0) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::optional<Cell> encode(ByteWriter& w, const MouseEvent& ev, const Options& opt) {
  const bool release = ev.action == Action::release;
  const bool motion = ev.action == Action::motion;
  switch (opt.event) {
    case Tracking::none: return std::nullopt;
    case Tracking::x10:
      if (ev.action != Action::press || !ev.button || *ev.button < 1 || *ev.button > 3) {
        return std::nullopt;
      }
      break;
    case Tracking::normal:
      if (motion) return std::nullopt;
      break;
    case Tracking::button:
      if (!ev.button) return std::nullopt;
      break;
    case Tracking::any: break;
  }

  const auto& g = opt.size;
  if (!release) {
    const bool outside = ev.x < 0 || ev.y < 0 || ev.x > static_cast<float>(g.screen_width) ||
                         ev.y > static_cast<float>(g.screen_height);
    const bool dragging =
        (opt.event == Tracking::button || opt.event == Tracking::any) && opt.any_button_pressed;
    if (outside && !dragging) return std::nullopt;
  }

  using renderer::size::Coordinate;
  const Coordinate grid =
      Coordinate::surface(ev.x, ev.y).convert(Coordinate::Kind::grid, g);
  const Cell cell{grid.column, grid.row};

  std::optional<Cell> remember;
  if (opt.track_last_cell) {
    if (motion && opt.format != Format::sgr_pixels && opt.last_cell && *opt.last_cell == cell) {
      return std::nullopt;
    }
    remember = cell;
  }

  unsigned b = 3;
  const bool sgr = opt.format == Format::sgr || opt.format == Format::sgr_pixels;
  if (ev.button && (!release || sgr)) {
    auto code = button_code(*ev.button);
    if (!code) return remember;
    b = *code;
  }
  if (motion) b += 32;
  if (opt.event != Tracking::x10) {
    if (ev.mods & kShift) b += 4;
    if (ev.mods & kAlt) b += 8;
    if (ev.mods & kCtrl) b += 16;
  }

  const unsigned x = cell.column + 1u;
  const unsigned y = cell.row + 1u;
  const char final = release ? 'm' : 'M';
  switch (opt.format) {
    case Format::x10:
      if (cell.column > 222 || cell.row > 222) {
        lib::log::info("mouse_encode", "X10 mouse format can only encode X/Y up to 223");
        return remember;
      }
      w.put(kEsc);
      w.put("[M");
      w.put(static_cast<std::uint8_t>(b + 32));
      w.put(static_cast<std::uint8_t>(x + 32));
      w.put(static_cast<std::uint8_t>(y + 32));
      break;
    case Format::utf8:
      w.put(kEsc);
      w.put("[M");
      w.put_utf8(b + 32);
      w.put_utf8(x + 32);
      w.put_utf8(y + 32);
      break;
    case Format::sgr:
      w.put(kEsc);
      w.put("[<");
      w.put_decimal(b);
      w.put(';');
      w.put_decimal(x);
      w.put(';');
      w.put_decimal(y);
      w.put(static_cast<std::uint8_t>(final));
      break;
    case Format::urxvt:
      w.put(kEsc);
      w.put('[');
      w.put_decimal(b + 32);
      w.put(';');
      w.put_decimal(x);
      w.put(';');
      w.put_decimal(y);
      w.put('M');
      break;
    case Format::sgr_pixels:
      w.put(kEsc);
      w.put("[<");
      w.put_decimal(b);
      w.put(';');
      w.put_signed(round_pixels(static_cast<double>(ev.x) - g.padding.left));
      w.put(';');
      w.put_signed(round_pixels(static_cast<double>(ev.y) - g.padding.top));
      w.put(static_cast<std::uint8_t>(final));
      break;
  }
  return remember;
}

}  // namespace vorlen::input::mouse_encode
