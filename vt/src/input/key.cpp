#include "input/key.hpp"

namespace vorlen::input::key {

std::optional<std::uint32_t> codepoint(Key key) {
  const auto n = static_cast<int>(key);
  if (key >= Key::digit_0 && key <= Key::digit_9) return '0' + (n - static_cast<int>(Key::digit_0));
  if (key >= Key::numpad_0 && key <= Key::numpad_9) {
    return '0' + (n - static_cast<int>(Key::numpad_0));
  }
  if (key >= Key::key_a && key <= Key::key_z) return 'a' + (n - static_cast<int>(Key::key_a));
  switch (key) {
    case Key::backquote: return '`';
    case Key::backslash: return '\\';
    case Key::bracket_left: return '[';
    case Key::bracket_right: return ']';
    case Key::comma: return ',';
    case Key::equal:
    case Key::numpad_equal: return '=';
    case Key::minus:
    case Key::numpad_subtract: return '-';
    case Key::period:
    case Key::numpad_decimal: return '.';
    case Key::quote: return '\'';
    case Key::semicolon: return ';';
    case Key::slash:
    case Key::numpad_divide: return '/';
    case Key::space: return ' ';
    case Key::tab: return '\t';
    case Key::numpad_add: return '+';
    case Key::numpad_multiply: return '*';
    default: return std::nullopt;
  }
}

}  // namespace vorlen::input::key
