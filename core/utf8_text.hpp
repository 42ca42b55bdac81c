// Small UTF-8 helpers for text that comes from outside (files, other
// processes): validation, lossy decoding and quoting for messages.
#pragma once

#include <string>
#include <string_view>

namespace utf8_text {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool valid(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The value in double quotes with backslashes, double quotes and control
// characters escaped ("a\"b", "\n", "\u{1b}").
std::string quoted(std::string_view text);

// `text` without leading and trailing Unicode White_Space. `text` must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace utf8_text
