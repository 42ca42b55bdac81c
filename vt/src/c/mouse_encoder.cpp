// C interface of mouse events and the mouse encoder.
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "lib/allocator.hpp"
#include "input/mouse_encode.hpp"
#include "lib/log.hpp"
#include "c/terminal.hpp"
#include "vorlen.h"

namespace mouse_encode = vorlen::input::mouse_encode;
namespace liballoc = vorlen::lib::allocator;

struct VorlenMouseEvent {
  mouse_encode::MouseEvent event;
  liballoc::KeptAllocator kept;
};

struct VorlenMouseEncoder {
  mouse_encode::Options options;
  liballoc::KeptAllocator kept;
};

namespace {

constexpr std::uint64_t kSizeRecordMin = 40;

bool read_bool(const void* value) { return *static_cast<const std::uint8_t*>(value) != 0; }

std::int32_t read_i32(const void* value) {
  std::int32_t v = 0;
  std::memcpy(&v, value, sizeof v);
  return v;
}

VorlenResult set_size(mouse_encode::Options& o, const void* value) {
  std::uint64_t size = 0;
  std::memcpy(&size, value, sizeof size);
  if (size < kSizeRecordMin) {
    vorlen::lib::log::warn("mouse_encode", "setopt size struct too small size={} expected>={}",
                           size, kSizeRecordMin);
    return VORLEN_INVALID_VALUE;
  }
  VorlenMouseEncoderSize rec{};
  std::memcpy(&rec, value, sizeof rec);
  if (rec.cell_width == 0 || rec.cell_height == 0) {
    vorlen::lib::log::warn(
        "mouse_encode", "setopt invalid size values (cell width and height must be non-zero)");
    return VORLEN_INVALID_VALUE;
  }
  auto& g = o.size;
  g.screen_width = rec.screen_width;
  g.screen_height = rec.screen_height;
  g.cell_width = rec.cell_width;
  g.cell_height = rec.cell_height;
  g.padding = {rec.padding_top, rec.padding_bottom, rec.padding_right, rec.padding_left};
  o.last_cell.reset();
  return VORLEN_SUCCESS;
}

}  // namespace

static_assert(sizeof(VorlenMouseEncoderSize) == kSizeRecordMin);

extern "C" {

VorlenResult vorlen_mouse_event_new(const VorlenAllocator* allocator, VorlenMouseEvent** out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  auto* ev = liballoc::make<VorlenMouseEvent>(liballoc::host_or_default(allocator));
  if (ev == nullptr) return VORLEN_OUT_OF_MEMORY;
  ev->kept = liballoc::KeptAllocator(allocator);
  *out = ev;
  return VORLEN_SUCCESS;
}

void vorlen_mouse_event_free(VorlenMouseEvent* event) {
  if (event == nullptr) return;
  liballoc::unmake(event);
}

VorlenResult vorlen_mouse_event_set_action(VorlenMouseEvent* event, int32_t action) {
  if (event == nullptr || action < 0 || action > 2) return VORLEN_INVALID_VALUE;
  event->event.action = static_cast<mouse_encode::Action>(action);
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_mouse_event_set_button(VorlenMouseEvent* event, int32_t button) {
  if (event == nullptr || button < 0 || button > VORLEN_MOUSE_BUTTON_MAX) {
    return VORLEN_INVALID_VALUE;
  }
  event->event.button = button;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_mouse_event_clear_button(VorlenMouseEvent* event) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.button.reset();
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_mouse_event_set_mods(VorlenMouseEvent* event, uint16_t mods) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.mods = mods;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_mouse_event_set_position(VorlenMouseEvent* event, float x, float y) {
  if (event == nullptr || !std::isfinite(x) || !std::isfinite(y)) return VORLEN_INVALID_VALUE;
  event->event.x = x;
  event->event.y = y;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_mouse_encoder_new(const VorlenAllocator* allocator,
                                      VorlenMouseEncoder** out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  auto* enc = liballoc::make<VorlenMouseEncoder>(liballoc::host_or_default(allocator));
  if (enc == nullptr) return VORLEN_OUT_OF_MEMORY;
  enc->kept = liballoc::KeptAllocator(allocator);
  *out = enc;
  return VORLEN_SUCCESS;
}

void vorlen_mouse_encoder_free(VorlenMouseEncoder* encoder) {
  if (encoder == nullptr) return;
  liballoc::unmake(encoder);
}

VorlenResult vorlen_mouse_encoder_setopt(VorlenMouseEncoder* encoder, int32_t option,
                                         const void* value) {
  if (encoder == nullptr || value == nullptr) return VORLEN_INVALID_VALUE;
  auto& o = encoder->options;
  switch (option) {
    case VORLEN_MOUSE_ENCODER_OPT_EVENT: {
      const std::int32_t v = read_i32(value);
      if (v < 0 || v > 4) return VORLEN_INVALID_VALUE;
      const auto mode = static_cast<mouse_encode::Tracking>(v);
      if (mode != o.event) o.last_cell.reset();
      o.event = mode;
      return VORLEN_SUCCESS;
    }
    case VORLEN_MOUSE_ENCODER_OPT_FORMAT: {
      const std::int32_t v = read_i32(value);
      if (v < 0 || v > 4) return VORLEN_INVALID_VALUE;
      const auto format = static_cast<mouse_encode::Format>(v);
      if (format != o.format) o.last_cell.reset();
      o.format = format;
      return VORLEN_SUCCESS;
    }
    case VORLEN_MOUSE_ENCODER_OPT_SIZE: return set_size(o, value);
    case VORLEN_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED:
      o.any_button_pressed = read_bool(value);
      return VORLEN_SUCCESS;
    case VORLEN_MOUSE_ENCODER_OPT_TRACK_LAST_CELL:
      o.track_last_cell = read_bool(value);
      if (!o.track_last_cell) o.last_cell.reset();
      return VORLEN_SUCCESS;
    default: return VORLEN_INVALID_VALUE;
  }
}

void vorlen_mouse_encoder_setopt_from_terminal(VorlenMouseEncoder* encoder,
                                               VorlenTerminalImpl* terminal) {
  if (encoder == nullptr || terminal == nullptr) return;
  const auto& f = terminal->terminal.flags;
  encoder->options.event = static_cast<mouse_encode::Tracking>(f.mouse_event);
  encoder->options.format = static_cast<mouse_encode::Format>(f.mouse_format);
  encoder->options.last_cell.reset();
}

VorlenResult vorlen_mouse_encoder_encode(VorlenMouseEncoder* encoder,
                                         const VorlenMouseEvent* event, uint8_t* buf,
                                         size_t buf_len, size_t* out_written) {
  if (encoder == nullptr || event == nullptr || out_written == nullptr) {
    return VORLEN_INVALID_VALUE;
  }
  std::array<std::uint8_t, mouse_encode::max_report_len> local{};
  vorlen::input::ByteWriter w(local);
  const auto remember = mouse_encode::encode(w, event->event, encoder->options);
  const std::size_t len = w.needed();
  *out_written = len;
  if (len > 0 && (buf == nullptr || len > buf_len)) return VORLEN_OUT_OF_SPACE;
  if (len > 0) std::memcpy(buf, local.data(), len);
  if (remember) encoder->options.last_cell = remember;
  return VORLEN_SUCCESS;
}

}  // extern "C"
