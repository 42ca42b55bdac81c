#include "terminal/modes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vorlen::terminal::modes {
namespace {

// The 43 tags in ascending order (DEC modes first: ANSI tags carry bit 15).
constexpr std::array<std::uint16_t, kModeCount> make_sorted_tags() {
  std::array<std::uint16_t, kModeCount> tags{};
  for (std::size_t i = 0; i < kModeCount; ++i) tags[i] = tag(kModeTable[i].mode);
  std::sort(tags.begin(), tags.end());
  return tags;
}
constexpr auto kSortedTags = make_sorted_tags();

}  // namespace

std::optional<Mode> mode_from_int(std::uint16_t value, bool ansi) {
  if (value >= kAnsiBit) return std::nullopt;
  const auto t = static_cast<std::uint16_t>(value | (ansi ? kAnsiBit : 0));
  if (!std::binary_search(kSortedTags.begin(), kSortedTags.end(), t)) return std::nullopt;
  return static_cast<Mode>(t);
}

std::expected<std::size_t, Report::EncodeError> Report::encode(std::span<char> out) const {
  char buf[32];
  const auto end = fmt::format_to(buf, "\x1b[{}{};{}$y", ansi ? "" : "?", value,
                                  static_cast<unsigned>(state));
  const auto n = static_cast<std::size_t>(end - buf);
  if (n > out.size()) return std::unexpected(EncodeError::NoSpaceLeft);
  std::copy(buf, end, out.begin());
  return n;
}

ReportState unknown_mode_state(std::uint16_t value, bool ansi, ReportFlavor flavor) {
  if (!ansi) return value == 117 ? ReportState::permanently_reset : ReportState::not_recognized;
  if (flavor == ReportFlavor::core) return ReportState::not_recognized;
  switch (value) {
    case 1: case 5: case 7: case 10: case 11:
    case 13: case 14: case 15: case 16: case 17: case 18: case 19:
      return ReportState::permanently_reset;
    default:
      return ReportState::not_recognized;
  }
}

ModeState ModeState::init(ModePacked default_modes, std::optional<bool> cursor_blink) {
  ModeState s;
  s.values = default_modes;
  s.values.set(Mode::cursor_blinking, cursor_blink.value_or(true));
  s.saved = builtin_defaults();
  s.default_ = default_modes;
  return s;
}

void ModeState::reset() {
  values = default_;
  saved = builtin_defaults();
}

Report ModeState::get_report(std::uint16_t value, bool ansi, bool clipboard_read,
                             ReportFlavor flavor) const {
  Report r{value, ansi, ReportState::not_recognized};
  const auto mode = mode_from_int(value, ansi);
  if (!mode) {
    r.state = unknown_mode_state(value, ansi, flavor);
    return r;
  }
  if (*mode == Mode::kitty_clipboard && !clipboard_read) return r;
  r.state = get(*mode) ? ReportState::set : ReportState::reset;
  return r;
}

}  // namespace vorlen::terminal::modes
