#include "terminal/sgr.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stream_recording.hpp"

namespace vorlen::terminal::sgr {
namespace {

using ::testing::ElementsAre;
using Tag = Attribute::Tag;

// Parses the parameter text of CSI ... m (digits, ';' and ':') the way the
// byte parser stores it.
struct Params {
  std::vector<std::uint16_t> values;
  std::uint32_t sep = 0;
};

Params params(std::string_view text) {
  Params p;
  std::uint32_t acc = 0;
  bool digits = false;
  for (char c : text) {
    if (c == ';' || c == ':') {
      if (c == ':') p.sep |= 1u << p.values.size();
      p.values.push_back(static_cast<std::uint16_t>(acc));
      acc = 0;
      digits = false;
    } else {
      acc = std::min<std::uint32_t>(acc * 10 + static_cast<std::uint32_t>(c - '0'), 0xFFFF);
      digits = true;
    }
  }
  if (digits) p.values.push_back(static_cast<std::uint16_t>(acc));
  return p;
}

std::vector<std::string> parse(std::string_view text) {
  const Params p = params(text);
  Parser parser(p.values, p.sep);
  std::vector<std::string> out;
  while (auto a = parser.next()) {
    out.push_back(test::CallRecorder::describe(*a));
    if (out.size() > 30) break;  // a parser that stops advancing
  }
  return out;
}

struct Case {
  std::string params;
  std::vector<std::string> attrs;
};

class SgrParse : public ::testing::TestWithParam<Case> {};

TEST_P(SgrParse, Yields) { EXPECT_EQ(parse(GetParam().params), GetParam().attrs) << GetParam().params; }

INSTANTIATE_TEST_SUITE_P(
    Table, SgrParse,
    ::testing::Values(
        Case{"", {"unset"}}, Case{"0", {"unset"}}, Case{";1", {"unset", "bold"}},
        Case{"1;2;3;5;6;7;8;9;53", {"bold", "faint", "italic", "blink", "blink", "inverse", "invisible",
                                    "strikethrough", "overline"}},
        Case{"22;23;24;25;27;28;29;55", {"reset_bold", "reset_italic", "underline 0", "reset_blink",
                                         "reset_inverse", "reset_invisible", "reset_strikethrough",
                                         "reset_overline"}},
        // Underline styles.
        Case{"4", {"underline 1"}}, Case{"21", {"underline 2"}}, Case{"4:3", {"underline 3"}},
        Case{"4:9", {"underline 1"}}, Case{"4:0", {"underline 0"}}, Case{"4;3", {"underline 1", "italic"}},
        Case{"4:", {"unknown [4]"}}, Case{"4:3:1;7", {"unknown [4,3,1,7]", "inverse"}},
        // Palette colours.
        Case{"31;42;90;107", {"fg 1", "bg 2", "fg 8", "bg 15"}},
        Case{"38;5;196", {"fg 196"}}, Case{"38:5:196", {"fg 196"}}, Case{"48;5;300", {"bg 44"}},
        Case{"58;5;9", {"ul 9"}}, Case{"39;49;59", {"reset_fg", "reset_bg", "reset_ul"}},
        Case{"38;5", {"unknown [38,5]", "blink"}},
        // Direct colours in both forms.
        Case{"38;2;10;20;30", {"fg 10,20,30"}}, Case{"38:2:10:20:30", {"fg 10,20,30"}},
        Case{"38:2::10:20:30", {"fg 10,20,30"}}, Case{"38:2:1:10:20:30", {"fg 10,20,30"}},
        Case{"48:2::1:2:3;1", {"bg 1,2,3", "bold"}}, Case{"58;2;256;257;258", {"ul 0,1,2"}},
        Case{"38:2:1:2:3:4:5;1", {"unknown [38,2,1,2,3,4,5,1]", "bold"}},
        Case{"38;2;10;20", {"unknown [38,2,10,20]", "faint", "unknown [10,20]", "unknown [20]"}},
        Case{"38;1", {"unknown [38,1]", "bold"}}, Case{"38", {"unknown [38]"}},
        // Unknown values and colon groups.
        Case{"1:2:3;7", {"unknown [1,2,3,7]", "inverse"}}, Case{"10;1", {"unknown [10,1]", "bold"}},
        Case{"99999", {"unknown [65535]"}}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST(SgrApply, ChangesPenAndReportsChange) {
  style::Style pen;
  EXPECT_FALSE(apply(pen, Attribute{.tag = Tag::unset}));
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::bold}));
  EXPECT_FALSE(apply(pen, Attribute{.tag = Tag::bold}));  // the second CSI 1 m changes nothing
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::faint}));
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::reset_bold}));
  EXPECT_EQ(pen.flags, 0);

  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::underline, .underline = style::Underline::curly}));
  EXPECT_EQ(pen.underline(), style::Underline::curly);
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::fg_rgb, .rgb = {10, 20, 30}}));
  EXPECT_TRUE(pen.fg_color.eql(style::Color::rgb(10, 20, 30)));
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::bg_palette, .palette = 4}));
  EXPECT_TRUE(pen.bg_color.eql(style::Color::palette(4)));
  EXPECT_FALSE(apply(pen, Attribute{.tag = Tag::unknown}));
  EXPECT_TRUE(apply(pen, Attribute{.tag = Tag::unset}));
  EXPECT_TRUE(pen.is_default());
}

// apply_all against Parser and apply, one attribute at a time, from random
// pens: the table's lists, then random values and separators, lists longer
// than the 32 separator bits included.
TEST(SgrApplyAll, MatchesParserAndApply) {
  std::mt19937 rng(20261217);
  auto random_pen = [&] {
    style::Style pen;
    if (rng() % 2) pen.flags = static_cast<std::uint16_t>(rng() & 0x7FF);
    if (rng() % 2) pen.fg_color = style::Color::palette(static_cast<std::uint8_t>(rng()));
    if (rng() % 3 == 0) pen.bg_color = style::Color::rgb(1, 2, static_cast<std::uint8_t>(rng() % 3));
    if (rng() % 3 == 0) pen.underline_color = style::Color::palette(9);
    return pen;
  };
  auto check = [&](std::span<const std::uint16_t> values, std::uint32_t sep) {
    const style::Style start = random_pen();
    style::Style each = start;
    Parser parser(values, sep);
    while (auto a = parser.next()) apply(each, *a);
    style::Style all = start;
    EXPECT_EQ(apply_all(all, values, sep), !each.eql(start));
    EXPECT_EQ(std::memcmp(&all, &each, sizeof(style::Style)), 0);
  };
  for (const Case& c : {Case{"", {}}, Case{"0;1;2;3;4;5;6;7;8;9;21;22;23;24;25;27;28;29", {}},
                        Case{"31;42;90;107;39;49;59;53;55", {}}, Case{"38;5;196;48;5;300;58;5;9", {}},
                        Case{"38:5:196;4:3;4:9;4:0;4:;1", {}}, Case{"4:3:1;7", {}},
                        Case{"38;2;10;20;30;38:2:10:20:30;38:2::10:20:30", {}},
                        Case{"38:2:1:10:20:30;48:2::1:2:3;1;58;2;256;257;258", {}},
                        Case{"38:2:1:2:3:4:5;1", {}}, Case{"38;2;10;20", {}}, Case{"38;1", {}},
                        Case{"38", {}}, Case{"48;5", {}}, Case{"1:2:3;7;10;1;65535", {}}}) {
    SCOPED_TRACE(c.params);
    const Params p = params(c.params);
    for (int k = 0; k < 4; ++k) check(p.values, p.sep);
  }
  static constexpr std::uint16_t kValues[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   21,  22,  23, 24,
                                              25, 26, 27, 28, 29, 30, 37, 38, 39, 40,  47,  48,  49, 53,
                                              55, 58, 59, 90, 97, 100, 107, 10, 60, 255, 256, 65535};
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint16_t> values(rng() % (round % 50 == 0 ? 40 : 9));
    for (auto& v : values) v = rng() % 3 == 0 ? static_cast<std::uint16_t>(rng() % 6) : kValues[rng() % std::size(kValues)];
    const std::uint32_t sep = rng() % 2 ? 0 : static_cast<std::uint32_t>(rng() & rng());
    SCOPED_TRACE(round);
    check(values, sep);
  }
}

}  // namespace
}  // namespace vorlen::terminal::sgr
