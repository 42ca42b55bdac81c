#include "terminal/osc/encoding.hpp"

#include <cstdint>

namespace vorlen::terminal::osc::encoding {
namespace {

// Walks the text one code point at a time; calls f(cp) for each; false on
// malformed input or when f returns false.
template <class F>
bool walk_utf8(std::string_view s, F&& f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t b = p[i];
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1Fu;
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0Fu;
      len = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07u;
      len = 4;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      std::uint8_t c = p[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    if (!f(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace

bool is_safe_utf8(std::string_view bytes) {
  return walk_utf8(bytes, [](std::uint32_t cp) {
    return cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
  });
}

bool is_valid_utf8(std::string_view bytes) {
  return walk_utf8(bytes, [](std::uint32_t) { return true; });
}

std::string_view truncate_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  auto continuation = [&](std::size_t i) {
    return (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80;
  };
  // A character is at most 4 bytes: back up at most 3 continuation bytes; a
  // longer run is not UTF-8 and is cut where it stands.
  std::size_t cut = max;
  for (int k = 0; k < 3 && cut > 0 && continuation(cut); ++k) --cut;
  if (continuation(cut)) cut = max;
  return text.substr(0, cut);
}

}  // namespace vorlen::terminal::osc::encoding
