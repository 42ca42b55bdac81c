// Turns key events into the bytes a program expects: the kitty keyboard
// protocol while any kitty flag is set, else the legacy xterm/VT forms.
#pragma once

#include <cstdint>

#include "input/byte_writer.hpp"
#include "input/key.hpp"

namespace vorlen::input::key_encode {

// Which Alt/Option keys count as Alt.
enum class OptionAsAlt : std::uint8_t { never = 0, always = 1, left = 2, right = 3 };

// Kitty keyboard flags.
namespace kitty_flags {
inline constexpr std::uint8_t disambiguate = 1;
inline constexpr std::uint8_t report_events = 2;
inline constexpr std::uint8_t report_alternates = 4;
inline constexpr std::uint8_t report_all = 8;
inline constexpr std::uint8_t report_text = 16;
inline constexpr std::uint8_t mask = 31;
}  // namespace kitty_flags

// The terminal-derived modes the encoder reads, plus the host's choice of
// option-as-alt. Filling this from a terminal is all "copy from terminal" does.
struct Options {
  bool cursor_key_application = false;     // DEC 1
  bool keypad_key_application = false;     // DEC 66
  bool ignore_keypad_with_numlock = false; // DEC 1035
  bool alt_esc_prefix = false;             // DEC 1036
  bool modify_other_keys_state_2 = false;  // CSI > 4 ; 2 m
  std::uint8_t kitty_flags = 0;            // low 5 bits
  OptionAsAlt option_as_alt = OptionAsAlt::never;
  bool backarrow_key_mode = false;  // DEC 67
};

void encode(ByteWriter& w, const key::KeyEvent& event, const Options& options);
void legacy(ByteWriter& w, const key::KeyEvent& event, const Options& options);
void kitty(ByteWriter& w, const key::KeyEvent& event, const Options& options);

}  // namespace vorlen::input::key_encode
