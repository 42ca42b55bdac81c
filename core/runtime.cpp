#include "runtime.hpp"

#include <algorithm>

namespace runtime {

std::string terminal_address(std::uint32_t id) {
  static constexpr char kAlphabet[] = "0123456789bcdfghjkmnpqrstvwxyz";
  std::uint64_t n = id == 0 ? 0 : std::uint64_t{id} - 1;
  std::string out = "t";
  if (n < 9) {
    out += static_cast<char>('1' + n);
    return out;
  }
  n -= 9;
  std::uint64_t k = 1;
  std::uint64_t span = 30;  // 30^k
  while (n >= 9 * span) {
    n -= 9 * span;
    ++k;
    span *= 30;
  }
  out += static_cast<char>('1' + n / span);
  std::uint64_t rest = n % span;
  std::string digits;
  for (std::uint64_t i = 0; i < k; ++i) {
    digits += kAlphabet[rest % 30];
    rest /= 30;
  }
  std::reverse(digits.begin(), digits.end());
  return out + digits;
}

}  // namespace runtime
