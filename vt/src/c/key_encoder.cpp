// C interface of key events and the key encoder.
#include <cstring>
#include <span>

#include "lib/allocator.hpp"
#include "c/terminal.hpp"
#include "input/key_encode.hpp"
#include "vorlen.h"

namespace key = vorlen::input::key;
namespace key_encode = vorlen::input::key_encode;
namespace liballoc = vorlen::lib::allocator;

struct VorlenKeyEvent {
  key::KeyEvent event;
  liballoc::KeptAllocator kept;
};

struct VorlenKeyEncoder {
  key_encode::Options options;
  liballoc::KeptAllocator kept;
};

namespace {

bool read_bool(const void* value) { return *static_cast<const std::uint8_t*>(value) != 0; }

}  // namespace

extern "C" {

VorlenResult vorlen_key_event_new(const VorlenAllocator* allocator, VorlenKeyEvent** out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  auto* ev = liballoc::make<VorlenKeyEvent>(liballoc::host_or_default(allocator));
  if (ev == nullptr) return VORLEN_OUT_OF_MEMORY;
  ev->kept = liballoc::KeptAllocator(allocator);
  *out = ev;
  return VORLEN_SUCCESS;
}

void vorlen_key_event_free(VorlenKeyEvent* event) {
  if (event == nullptr) return;
  liballoc::unmake(event);
}

VorlenResult vorlen_key_event_set_action(VorlenKeyEvent* event, int32_t action) {
  if (event == nullptr || action < 0 || action > 2) return VORLEN_INVALID_VALUE;
  event->event.action = static_cast<key::Action>(action);
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_event_set_key(VorlenKeyEvent* event, int32_t k) {
  if (event == nullptr || k < 0 || k >= key::key_count) return VORLEN_INVALID_VALUE;
  event->event.key = static_cast<key::Key>(k);
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_event_set_mods(VorlenKeyEvent* event, uint16_t mods) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.mods = mods;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_event_set_consumed_mods(VorlenKeyEvent* event, uint16_t mods) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.consumed_mods = mods;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_event_set_utf8(VorlenKeyEvent* event, const char* text, size_t len) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.text = text == nullptr ? std::string_view{} : std::string_view(text, len);
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_event_set_unshifted_codepoint(VorlenKeyEvent* event, uint32_t codepoint) {
  if (event == nullptr) return VORLEN_INVALID_VALUE;
  event->event.unshifted_codepoint = codepoint & 0x1FFFFFu;
  return VORLEN_SUCCESS;
}

VorlenResult vorlen_key_encoder_new(const VorlenAllocator* allocator, VorlenKeyEncoder** out) {
  if (out == nullptr) return VORLEN_INVALID_VALUE;
  auto* enc = liballoc::make<VorlenKeyEncoder>(liballoc::host_or_default(allocator));
  if (enc == nullptr) return VORLEN_OUT_OF_MEMORY;
  enc->kept = liballoc::KeptAllocator(allocator);
  *out = enc;
  return VORLEN_SUCCESS;
}

void vorlen_key_encoder_free(VorlenKeyEncoder* encoder) {
  if (encoder == nullptr) return;
  liballoc::unmake(encoder);
}

VorlenResult vorlen_key_encoder_setopt(VorlenKeyEncoder* encoder, int32_t option,
                                       const void* value) {
  if (encoder == nullptr || value == nullptr) return VORLEN_INVALID_VALUE;
  auto& o = encoder->options;
  switch (option) {
    case VORLEN_KEY_ENCODER_OPT_CURSOR_KEY_APPLICATION: o.cursor_key_application = read_bool(value); break;
    case VORLEN_KEY_ENCODER_OPT_KEYPAD_KEY_APPLICATION: o.keypad_key_application = read_bool(value); break;
    case VORLEN_KEY_ENCODER_OPT_IGNORE_KEYPAD_WITH_NUMLOCK:
      o.ignore_keypad_with_numlock = read_bool(value);
      break;
    case VORLEN_KEY_ENCODER_OPT_ALT_ESC_PREFIX: o.alt_esc_prefix = read_bool(value); break;
    case VORLEN_KEY_ENCODER_OPT_MODIFY_OTHER_KEYS_STATE_2:
      o.modify_other_keys_state_2 = read_bool(value);
      break;
    case VORLEN_KEY_ENCODER_OPT_KITTY_FLAGS:
      o.kitty_flags = *static_cast<const std::uint8_t*>(value) & key_encode::kitty_flags::mask;
      break;
    case VORLEN_KEY_ENCODER_OPT_OPTION_AS_ALT: {
      std::int32_t v = 0;
      std::memcpy(&v, value, sizeof v);
      if (v < 0 || v > 3) return VORLEN_INVALID_VALUE;
      o.option_as_alt = static_cast<key_encode::OptionAsAlt>(v);
      break;
    }
    case VORLEN_KEY_ENCODER_OPT_BACKARROW_KEY_MODE: o.backarrow_key_mode = read_bool(value); break;
    default: return VORLEN_INVALID_VALUE;
  }
  return VORLEN_SUCCESS;
}

void vorlen_key_encoder_setopt_from_terminal(VorlenKeyEncoder* encoder, VorlenTerminalImpl* terminal) {
  if (encoder == nullptr || terminal == nullptr) return;
  using vorlen::terminal::modes::Mode;
  const vorlen::terminal::Terminal& t = terminal->terminal;
  auto& o = encoder->options;
  o.cursor_key_application = t.modes.get(Mode::cursor_keys);
  o.keypad_key_application = t.modes.get(Mode::keypad_keys);
  o.backarrow_key_mode = t.modes.get(Mode::backarrow_sends_backspace);
  o.ignore_keypad_with_numlock = t.modes.get(Mode::special_modifiers);
  o.alt_esc_prefix = t.modes.get(Mode::meta_sends_escape);
  o.modify_other_keys_state_2 = t.flags.modify_other_keys_2;
  o.kitty_flags = t.screen().kitty_keyboard.current() & key_encode::kitty_flags::mask;
  o.option_as_alt = key_encode::OptionAsAlt::never;
}

VorlenResult vorlen_key_encoder_encode(const VorlenKeyEncoder* encoder,
                                       const VorlenKeyEvent* event, uint8_t* buf,
                                       size_t buf_len, size_t* out_written) {
  if (encoder == nullptr || event == nullptr || out_written == nullptr) {
    return VORLEN_INVALID_VALUE;
  }
  std::span<std::uint8_t> out;
  if (buf != nullptr) out = std::span<std::uint8_t>(buf, buf_len);
  vorlen::input::ByteWriter w(out);
  key_encode::encode(w, event->event, encoder->options);
  *out_written = w.needed();
  return w.overflowed() ? VORLEN_OUT_OF_SPACE : VORLEN_SUCCESS;
}

}  // extern "C"
