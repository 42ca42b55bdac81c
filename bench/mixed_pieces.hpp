// The pieces mixed UTF-8 corpora are made of: CJK, emoji, an emoji with a
// skin-tone modifier, combining marks, Latin-1 and ASCII.
#pragma once

namespace bench {

inline constexpr const char* kMixedPieces[] = {
    "\xe4\xb8\xad\xe6\x96\x87",          // CJK
    "\xf0\x9f\x98\x80",                  // emoji
    "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",  // emoji with modifier
    "e\xcc\x81",                         // combining acute
    "a\xcc\x88\xcc\xa3",                 // two combining marks
    "\xc3\xa9t\xc3\xa9",                 // Latin-1 range
    "plain ",
};

}  // namespace bench
