#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "terminal/charsets.hpp"

namespace {

using namespace vorlen::terminal::charsets;

TEST(Charsets, DecSpecialGraphicsTable) {
  const std::u32string want =
      U"\u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510\u250C\u2514"
      U"\u253C\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C\u2502\u2264\u2265\u03C0"
      U"\u2260\u00A3\u00B7";
  ASSERT_EQ(want.size(), 0x7Fu - 0x60u);
  for (char32_t b = 0; b <= 0xFF; ++b) {
    SCOPED_TRACE(static_cast<unsigned>(b));
    const char32_t expect = (b >= 0x60 && b <= 0x7E) ? want[b - 0x60] : b;
    EXPECT_EQ(map(Charset::dec_special, b), expect);
    EXPECT_EQ(dec_special[b], expect);
  }
  EXPECT_EQ(map(Charset::dec_special, 0x71), U'\u2500');
  EXPECT_EQ(map(Charset::dec_special, 0x5F), U'_');
}

TEST(Charsets, MappingByCharset) {
  struct Case {
    Charset set;
    char32_t in, out;
  };
  for (Case c : std::vector<Case>{
           {Charset::british, '#', U'\u00A3'},
           {Charset::british, 'q', 'q'},
           {Charset::british, 0xA3, 0xA3},
           {Charset::dec_special, 'q', U'\u2500'},
           {Charset::dec_special, 'A', 'A'},
           {Charset::dec_special, 0x171, 0x171},  // above 0xFF: low byte not used
           {Charset::utf8, '#', '#'},
           {Charset::utf8, 'q', 'q'},
           {Charset::ascii, '#', '#'},
           {Charset::ascii, 'q', 'q'},
       }) {
    SCOPED_TRACE(testing::Message() << static_cast<unsigned>(c.set) << " " << +c.in);
    EXPECT_EQ(map(c.set, c.in), c.out);
  }
  EXPECT_EQ(table(Charset::utf8), nullptr);
  EXPECT_EQ(table(Charset::ascii), nullptr);
  EXPECT_EQ(table(Charset::british), &british);
  EXPECT_EQ(table(Charset::dec_special), &dec_special);
}

// Prints one byte through the state as the terminal does.
char32_t print(CharsetState& s, char32_t cp) { return map(s.take_for_print(), cp); }

TEST(CharsetState, InitialState) {
  CharsetState s;
  for (Slot slot : {Slot::g0, Slot::g1, Slot::g2, Slot::g3})
    EXPECT_EQ(s.charset(slot), Charset::utf8);
  EXPECT_EQ(s.gl, Slot::g0);
  EXPECT_EQ(s.gr, Slot::g2);
  EXPECT_FALSE(s.single_shift.has_value());
}

TEST(CharsetState, DesignateAndLockingShifts) {
  CharsetState s;
  s.configure(Slot::g0, Charset::dec_special);  // ESC ( 0
  EXPECT_EQ(print(s, 'l'), U'\u250C');
  EXPECT_EQ(print(s, 'q'), U'\u2500');
  s.configure(Slot::g0, Charset::ascii);  // ESC ( B
  EXPECT_EQ(print(s, 'q'), U'q');

  s.configure(Slot::g1, Charset::dec_special);  // ESC ) 0
  s.invoke(ActiveSlot::gl, Slot::g1, false);    // SO
  EXPECT_EQ(print(s, 'q'), U'\u2500');
  s.invoke(ActiveSlot::gl, Slot::g0, false);  // SI
  EXPECT_EQ(print(s, 'q'), U'q');

  // GR is recorded but never used for printing.
  s.invoke(ActiveSlot::gr, Slot::g1, false);
  EXPECT_EQ(s.gr, Slot::g1);
  EXPECT_EQ(s.gl, Slot::g0);
  EXPECT_EQ(print(s, 'q'), U'q');

  s.configure(Slot::g0, Charset::british);  // ESC ( A
  EXPECT_EQ(print(s, '#'), U'\u00A3');
}

TEST(CharsetState, SingleShiftAppliesOnce) {
  CharsetState s;
  s.configure(Slot::g2, Charset::dec_special);  // ESC * 0
  s.invoke(ActiveSlot::gl, Slot::g2, true);     // SS2
  EXPECT_EQ(s.gl, Slot::g0);                    // GL unchanged
  EXPECT_EQ(print(s, 'q'), U'\u2500');
  EXPECT_EQ(print(s, 'q'), U'q');

  // SS3 with GL already shifted elsewhere; the shift wins for one character.
  s.configure(Slot::g3, Charset::british);
  s.configure(Slot::g1, Charset::dec_special);
  s.invoke(ActiveSlot::gl, Slot::g1, false);
  s.invoke(ActiveSlot::gl, Slot::g3, true);
  EXPECT_EQ(print(s, '#'), U'\u00A3');
  EXPECT_EQ(print(s, 'q'), U'\u2500');
}

TEST(CharsetState, ResetRestoresTheInitialState) {
  CharsetState s;
  s.configure(Slot::g3, Charset::british);
  s.invoke(ActiveSlot::gl, Slot::g3, false);
  s.invoke(ActiveSlot::gr, Slot::g1, false);
  s.invoke(ActiveSlot::gl, Slot::g2, true);
  s.reset();
  EXPECT_EQ(s, CharsetState{});
}

}  // namespace
