// Byte-level text checks for OSC payloads.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorlen::terminal::osc::encoding {

// Valid UTF-8 with no code point below U+0020, no U+007F and none in
// U+0080..U+009F. The empty text is safe.
bool is_safe_utf8(std::string_view bytes);

// Valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The longest prefix of at most max bytes that does not end inside a UTF-8
// sequence.
std::string_view truncate_utf8(std::string_view text, std::size_t max);

}  // namespace vorlen::terminal::osc::encoding
