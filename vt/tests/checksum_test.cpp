#include "terminal/checksum.hpp"

#include <gtest/gtest.h>

#include <string>

#include "page_list_fixture.hpp"

namespace vorlen::test {
namespace {

using namespace terminal;
namespace cs = terminal::checksum;
using stream::ChecksumRect;
using style::Style;

// A small active area with cells written by position.
class ChecksumScreen : public ::testing::Test {
 protected:
  PageList list = make_list(10, 5);

  page::Cell* cell(std::uint16_t x, std::uint32_t y) {
    auto p = list.pin(point::active(x, y));
    EXPECT_TRUE(p.has_value());
    return p->cell();
  }
  page::Page& page_of(std::uint16_t x, std::uint32_t y) { return list.pin(point::active(x, y))->node->restore(); }
  void put(std::uint16_t x, std::uint32_t y, std::uint32_t cp) { *cell(x, y) = page::Cell::init(cp); }
  void text(std::uint16_t x, std::uint32_t y, std::string_view s) {
    for (char c : s) put(x++, y, static_cast<unsigned char>(c));
  }
  void styled(std::uint16_t x, std::uint32_t y, const Style& s) {
    page::Page& pg = page_of(x, y);
    auto id = pg.styles.add(pg.base(), pg.style_ctx(), s);
    ASSERT_TRUE(id.has_value());
    cell(x, y)->set_style_id(*id);
    list.pin(point::active(x, y))->row()->set_has_style(true);
  }

  std::string answer(ChecksumRect r, std::uint8_t ext, cs::Origin origin = {}) {
    return std::string(cs::reply(r.id, cs::rect_value(list, r, origin, ext)).view());
  }
  std::uint16_t value(std::uint8_t ext, ChecksumRect r = {}, cs::Origin origin = {}) {
    return cs::rect_value(list, r, origin, ext);
  }
};

constexpr ChecksumRect kWhole{.id = 1, .top = 1, .left = 1, .bottom = 5, .right = 10};

TEST_F(ChecksumScreen, EmptyScreenAndSingleLetter) {
  EXPECT_EQ(answer(kWhole, 0), "\x1bP1!~0000\x1b\\");
  put(3, 2, 'A');
  EXPECT_EQ(answer(kWhole, 0), "\x1bP1!~FFBF\x1b\\");
  EXPECT_EQ(answer(kWhole, cs::kKeepPositive), "\x1bP1!~0041\x1b\\");
  // Missing coordinates cover the whole screen.
  EXPECT_EQ(answer({.id = 65535}, 0), "\x1bP65535!~FFBF\x1b\\");
}

TEST_F(ChecksumScreen, EmptyRectangles) {
  put(0, 0, 'A');
  // CSI 1;1;5;5;2;2 * y: top below bottom.
  EXPECT_EQ(answer({.id = 1, .top = 5, .left = 5, .bottom = 2, .right = 2}, 0), "\x1bP1!~0000\x1b\\");
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 1, .left = 3, .bottom = 5, .right = 2}), 0);
  // A rectangle away from the letter.
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 2, .left = 1, .bottom = 5, .right = 10}), 0);
}

TEST_F(ChecksumScreen, CoordinatesAreClampedAndOffsetInOriginMode) {
  put(9, 4, 'Z');  // bottom-right corner
  put(2, 1, 'B');
  // Beyond the screen: clamped to it.
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 1, .left = 1, .bottom = 900, .right = 900}), 'Z' + 'B');
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 65535, .left = 65535, .bottom = 65535, .right = 65535}), 'Z');
  // Origin at the margins' corner (row 1, column 2): (1,1) is the B.
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 1, .left = 1, .bottom = 1, .right = 1}, {1, 2}), 'B');
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 1, .left = 1, .bottom = 1, .right = 1}), 0);
  // The top is compared with the bottom before either is clamped.
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 65535, .left = 1, .bottom = 0, .right = 0}, {1, 2}), 0);
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 6, .left = 1, .bottom = 0, .right = 0}), 0);
}

TEST_F(ChecksumScreen, AttributeWeights) {
  put(0, 0, 'A');
  Style bold;
  bold.flags = Style::kBold;
  styled(0, 0, bold);
  EXPECT_EQ(value(cs::kKeepPositive), 0x41 + 0x80);
  EXPECT_EQ(value(cs::kKeepPositive | cs::kNoAttributes), 0x41);
  EXPECT_EQ(value(0), static_cast<std::uint16_t>(0x10000 - 0xC1));

  Style all;
  all.flags = Style::kBold | Style::kBlink | Style::kInverse | Style::kInvisible | Style::kItalic;
  all.set_underline(style::Underline::curly);
  put(1, 0, 'a');
  styled(1, 0, all);
  cell(1, 0)->set_protected(true);
  EXPECT_EQ(value(cs::kKeepPositive), 0x41 + 0x80 + 'a' + 0x80 + 0x40 + 0x20 + 0x10 + 0x08 + 0x04);
}

TEST_F(ChecksumScreen, CodepointValues) {
  const struct {
    std::uint32_t cp;
    std::uint16_t plain;
    std::uint16_t full;
  } cases[] = {
      {'~', '~', '~'},    {0x7F, 0, 0x7F},    {0xFF, 0, 0xFF},     {0x85, 0x05, 0x85},
      {0xA0, 27, 0xA0},   {0xE9, 0x69, 0xE9}, {0x3B1, 27, 0x3B1},  {0x1F600, 27, 0xF600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    put(4, 1, c.cp);
    EXPECT_EQ(value(cs::kKeepPositive), c.plain);
    EXPECT_EQ(value(cs::kKeepPositive | cs::kFullCodepoint), c.full);
  }
}

TEST_F(ChecksumScreen, WideCharacterTails) {
  put(0, 0, 0x4E00);
  cell(0, 0)->set_wide(page::Wide::wide);
  *cell(1, 0) = page::Cell{};
  cell(1, 0)->set_wide(page::Wide::spacer_right);
  EXPECT_EQ(value(cs::kKeepPositive), 27 + 27);
  EXPECT_EQ(value(cs::kKeepPositive | cs::kFullCodepoint), 0x4E00);
}

TEST_F(ChecksumScreen, BlanksCountOnlyWhereTheyShow) {
  // A space after the first counted cell is left out unless it is styled
  // visibly (italic, faint, strikethrough, double underline).
  text(0, 0, "A B");
  EXPECT_EQ(value(cs::kKeepPositive), 'A' + 'B');
  text(0, 1, " ");  // row 1 comes after row 0: still left out
  EXPECT_EQ(value(cs::kKeepPositive), 'A' + 'B');
  // A space that is the first cell counted is added.
  EXPECT_EQ(value(cs::kKeepPositive, {.top = 1, .left = 2, .bottom = 1, .right = 3}), ' ' + 'B');
  Style italic;
  italic.flags = Style::kItalic;
  styled(1, 0, italic);
  EXPECT_EQ(value(cs::kKeepPositive), 'A' + ' ' + 'B');
  Style dbl;
  dbl.set_underline(style::Underline::double_);
  styled(1, 0, dbl);  // double underline weighs 0x10: v is no longer 32
  EXPECT_EQ(value(cs::kKeepPositive), 'A' + ' ' + 0x10 + 'B');
  EXPECT_EQ(value(cs::kKeepPositive | cs::kNoAttributes), 'A' + ' ' + 'B');
}

TEST_F(ChecksumScreen, EmptyCellsWithTheExtensionBits) {
  // 50 empty cells.
  EXPECT_EQ(value(cs::kKeepPositive | cs::kBlanksAndMarks), 50 * 32);
  // Empty cells count but then only the first one survives the blank rule.
  EXPECT_EQ(value(cs::kKeepPositive | cs::kEmptyCells), 32);
  // A background-only cell is empty.
  *cell(0, 0) = page::Cell::bg_palette(3);
  EXPECT_EQ(value(cs::kKeepPositive | cs::kBlanksAndMarks), 50 * 32);
  EXPECT_EQ(value(cs::kKeepPositive), 0);
}

TEST_F(ChecksumScreen, CombiningMarks) {
  put(0, 0, 'e');
  page::Page& pg = page_of(0, 0);
  ASSERT_TRUE(pg.append_grapheme(list.pin(point::active(0, 0))->row(), cell(0, 0), 0x301).has_value());
  const std::uint8_t b2 = cs::kKeepPositive | cs::kBlanksAndMarks;
  EXPECT_EQ(value(cs::kKeepPositive), 'e');
  EXPECT_EQ(value(b2, {.top = 1, .left = 1, .bottom = 1, .right = 1}), 'e' + 0x301);
  EXPECT_EQ(value(b2 | cs::kFullCodepoint, {.top = 1, .left = 1, .bottom = 1, .right = 1}), 'e');
}

TEST(Checksum, SumWrapsAt16Bits) {
  PageList list = make_list(200, 200);
  for (std::uint32_t y = 0; y < 200; ++y)
    for (std::uint16_t x = 0; x < 200; ++x) *list.pin(point::active(x, y))->cell() = page::Cell::init('~');
  const std::uint32_t total = 200u * 200u * '~';
  EXPECT_EQ(cs::rect_sum(list, {}, {}, 0), static_cast<std::uint16_t>(total));
  EXPECT_EQ(cs::rect_value(list, {}, {}, 0), static_cast<std::uint16_t>(0x10000u - (total & 0xFFFF)));
}

TEST(Checksum, ExtensionFromParameter) {
  EXPECT_EQ(cs::extension_from_param(std::nullopt), 0);
  EXPECT_EQ(cs::extension_from_param(1), 1);
  EXPECT_EQ(cs::extension_from_param(0x3F), 0x1F);
  EXPECT_EQ(cs::extension_from_param(0x20), 0);
}

}  // namespace
}  // namespace vorlen::test
