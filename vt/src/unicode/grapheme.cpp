#include "unicode/grapheme.hpp"

namespace vorlen::unicode::grapheme {
namespace {

using C = GraphemeClass;

// What the state says about the text that ends at the first code point of a
// pair. 0 means "only the code point itself": an Extended_Pictographic starts
// an emoji sequence, a regional indicator is the first of a pair, an Indic
// consonant has no linker after it yet.
enum State : BreakState {
  kFresh = 0,
  kEmoji = 1,          // ExtPict Extend*
  kEmojiZwj = 2,       // ExtPict Extend* ZWJ
  kRiPaired = 3,       // a regional indicator that closed a pair
  kConsonant = 4,      // InCB Consonant [InCB Extend]*
  kConsonantLinked = 5,  // InCB Consonant [Extend|Linker]* Linker [Extend|Linker]*
};

constexpr bool is_control(C c) { return c == C::cr || c == C::lf || c == C::control; }
constexpr bool is_zwj(C c) { return c == C::zwj || c == C::zwj_incb_extend; }
constexpr bool is_extend(C c) {
  return c == C::extend || c == C::extend_incb_linker || c == C::extend_incb_extend;
}
constexpr bool is_incb_linker(C c) { return c == C::extend_incb_linker; }
constexpr bool is_incb_extend(C c) { return c == C::extend_incb_extend || c == C::zwj_incb_extend; }

struct Outcome {
  bool brk;
  BreakState next;
};

constexpr Outcome decide(C c1, BreakState s, C c2) {
  const bool emoji = s == kEmoji || (s == kFresh && c1 == C::extended_pictographic);
  const bool emoji_zwj = s == kEmojiZwj;
  const bool ri_odd = c1 == C::regional_indicator && s != kRiPaired;
  const bool consonant = s == kConsonant || (s == kFresh && c1 == C::incb_consonant);
  const bool linked = s == kConsonantLinked;

  bool brk = true;
  if (c1 == C::cr && c2 == C::lf) brk = false;                             // GB3
  else if (is_control(c1) || is_control(c2)) brk = true;                   // GB4, GB5
  else if (c1 == C::l && (c2 == C::l || c2 == C::v || c2 == C::lv || c2 == C::lvt))
    brk = false;                                                           // GB6
  else if ((c1 == C::lv || c1 == C::v) && (c2 == C::v || c2 == C::t)) brk = false;  // GB7
  else if ((c1 == C::lvt || c1 == C::t) && c2 == C::t) brk = false;       // GB8
  else if (is_extend(c2) || is_zwj(c2)) brk = false;                       // GB9
  else if (c2 == C::spacing_mark) brk = false;                             // GB9a
  else if (c1 == C::prepend) brk = false;                                  // GB9b
  else if (linked && c2 == C::incb_consonant) brk = false;                 // GB9c
  else if (emoji_zwj && c2 == C::extended_pictographic) brk = false;      // GB11
  else if (ri_odd && c2 == C::regional_indicator) brk = false;            // GB12, GB13

  BreakState next = kFresh;
  if (!brk) {
    if (emoji && is_extend(c2)) next = kEmoji;
    else if (emoji && is_zwj(c2)) next = kEmojiZwj;
    else if (ri_odd && c2 == C::regional_indicator) next = kRiPaired;
    else if ((consonant || linked) && is_incb_linker(c2)) next = kConsonantLinked;
    else if ((consonant || linked) && is_incb_extend(c2)) next = linked ? kConsonantLinked : kConsonant;
  }
  return {brk, next};
}

constexpr std::array<std::uint8_t, 8192> build() {
  std::array<std::uint8_t, 8192> t{};
  for (unsigned c1 = 0; c1 < kGraphemeClassCount; ++c1)
    for (unsigned s = 0; s < 8; ++s)
      for (unsigned c2 = 0; c2 < kGraphemeClassCount; ++c2) {
        Outcome o = decide(static_cast<C>(c1), static_cast<BreakState>(s), static_cast<C>(c2));
        t[c1 * 8 + s + c2 * 256] = static_cast<std::uint8_t>((o.brk ? 1 : 0) | (o.next << 1));
      }
  return t;
}

}  // namespace

constinit const std::array<std::uint8_t, 8192> kBreakTable = build();

}  // namespace vorlen::unicode::grapheme
