#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "terminal/palette.hpp"

namespace {

using namespace vorlen::terminal::color;

const vorlen::lib::allocator::Allocator heap = vorlen::lib::allocator::c_allocator();

TEST(DefaultPalette, SpotValues) {
  struct Case {
    std::size_t index;
    RGB rgb;
  };
  for (Case c : std::vector<Case>{{0, {0x1d, 0x1f, 0x21}},
                                  {1, {0xcc, 0x66, 0x66}},
                                  {7, {0xc5, 0xc8, 0xc6}},
                                  {8, {0x66, 0x66, 0x66}},
                                  {15, {0xea, 0xea, 0xea}},
                                  {16, {0, 0, 0}},
                                  {17, {0, 0, 95}},
                                  {21, {0, 0, 255}},
                                  {22, {0, 95, 0}},
                                  {52, {95, 0, 0}},
                                  {196, {255, 0, 0}},
                                  {231, {255, 255, 255}},
                                  {232, {8, 8, 8}},
                                  {244, {128, 128, 128}},
                                  {255, {238, 238, 238}}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(default_palette[c.index], c.rgb);
  }
}

class DynamicPaletteTest : public testing::Test {
 protected:
  static Palette host_palette() {
    Palette p = default_palette;
    for (std::size_t i = 0; i < 16; ++i) p[i] = {static_cast<std::uint8_t>(i), 1, 2};
    return p;
  }
  DynamicPalette p;
};

TEST_F(DynamicPaletteTest, StartsAtTheBuiltinPalette) {
  EXPECT_EQ(p.current(), default_palette);
  EXPECT_TRUE(p.base_is_builtin());
  EXPECT_TRUE(p.mask().none());
  EXPECT_FALSE(p.reset_all());  // nothing changed: no dirty
}

TEST_F(DynamicPaletteTest, SetResetAndMask) {
  p.set(1, {255, 0, 0});
  p.set(200, {1, 2, 3});
  EXPECT_EQ(p[1], (RGB{255, 0, 0}));
  EXPECT_TRUE(p.mask().test(1));
  EXPECT_TRUE(p.mask().test(200));
  EXPECT_EQ(p.mask().count(), 2u);

  p.reset(1);
  EXPECT_EQ(p[1], default_palette[1]);
  EXPECT_FALSE(p.mask().test(1));
  EXPECT_EQ(p[200], (RGB{1, 2, 3}));

  EXPECT_TRUE(p.reset_all());
  EXPECT_EQ(p.current(), default_palette);
  EXPECT_TRUE(p.mask().none());
}

TEST_F(DynamicPaletteTest, ChangeDefaultKeepsProgramChanges) {
  p.set(5, {255, 0, 0});
  const Palette host = host_palette();
  ASSERT_TRUE(p.change_default(heap, host).has_value());
  EXPECT_FALSE(p.base_is_builtin());
  EXPECT_EQ(p.base(), host);
  EXPECT_EQ(p[5], (RGB{255, 0, 0}));  // changed by the program: kept
  EXPECT_EQ(p[4], host[4]);
  EXPECT_TRUE(p.mask().test(5));       // mask untouched

  p.reset(5);
  EXPECT_EQ(p[5], host[5]);  // resets go to the new default

  // Changing back to values equal to the built-in palette drops the copy.
  ASSERT_TRUE(p.change_default(heap, default_palette).has_value());
  EXPECT_TRUE(p.base_is_builtin());
  EXPECT_EQ(p.current(), default_palette);
}

TEST_F(DynamicPaletteTest, FullResetRestoresEveryEntryFromTheDefault) {
  ASSERT_TRUE(p.change_default(heap, host_palette()).has_value());
  p.set(0, {9, 9, 9});
  p.set(255, {9, 9, 9});
  p.full_reset();
  EXPECT_EQ(p.current(), host_palette());
  EXPECT_TRUE(p.mask().none());
  EXPECT_FALSE(p.base_is_builtin());  // the host's default survives
}

TEST_F(DynamicPaletteTest, MovesAndClonesKeepTheOwnedDefault) {
  ASSERT_TRUE(p.change_default(heap, host_palette()).has_value());
  p.set(3, {7, 7, 7});

  auto copy = p.clone(heap);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->base(), host_palette());
  EXPECT_NE(&copy->base(), &p.base());
  EXPECT_EQ(copy->current(), p.current());
  EXPECT_EQ(copy->mask(), p.mask());

  DynamicPalette moved = std::move(p);
  EXPECT_EQ(moved.base(), host_palette());
  EXPECT_TRUE(p.base_is_builtin());  // NOLINT: moved-from stays usable
  moved.reset(3);
  EXPECT_EQ(moved[3], host_palette()[3]);
}

TEST(DynamicColors, OverrideDefaultAndReset) {
  Colors c;
  EXPECT_FALSE(c.foreground.get().has_value());
  c.foreground.default_ = RGB{1, 1, 1};
  EXPECT_EQ(c.foreground.get(), (RGB{1, 1, 1}));
  c.foreground.set({2, 2, 2});
  EXPECT_EQ(c.foreground.get(), (RGB{2, 2, 2}));
  c.foreground.reset();  // removes only the override
  EXPECT_EQ(c.foreground.get(), (RGB{1, 1, 1}));
}

TEST(DynamicColors, CursorQueryFallsBackToForeground) {
  Colors c;
  EXPECT_FALSE(c.cursor_for_query().has_value());
  c.foreground.default_ = RGB{1, 0, 0};
  EXPECT_EQ(c.cursor_for_query(), (RGB{1, 0, 0}));
  c.foreground.set({2, 0, 0});
  EXPECT_EQ(c.cursor_for_query(), (RGB{2, 0, 0}));
  c.cursor.default_ = RGB{3, 0, 0};
  EXPECT_EQ(c.cursor_for_query(), (RGB{3, 0, 0}));
  c.cursor.set({4, 0, 0});
  EXPECT_EQ(c.cursor_for_query(), (RGB{4, 0, 0}));
  // The effective cursor colour itself does not fall back.
  Colors d;
  d.foreground.set({5, 0, 0});
  EXPECT_FALSE(d.cursor.get().has_value());
}

TEST(DynamicColors, FullResetKeepsDynamicColours) {
  Colors c;
  c.background.set({1, 2, 3});
  c.foreground.default_ = RGB{4, 5, 6};
  c.palette.set(9, {7, 8, 9});
  c.full_reset();
  EXPECT_EQ(c.palette.current(), default_palette);
  EXPECT_TRUE(c.palette.mask().none());
  EXPECT_EQ(c.background.get(), (RGB{1, 2, 3}));
  EXPECT_EQ(c.foreground.get(), (RGB{4, 5, 6}));
}

TEST(DynamicColors, CloneCopiesEverything) {
  Colors c;
  c.background.set({1, 2, 3});
  c.cursor.default_ = RGB{4, 5, 6};
  c.palette.set(9, {7, 8, 9});
  auto d = c.clone(heap);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->background, c.background);
  EXPECT_EQ(d->cursor, c.cursor);
  EXPECT_EQ(d->palette.current(), c.palette.current());
  EXPECT_TRUE(d->palette.mask().test(9));
}

}  // namespace
