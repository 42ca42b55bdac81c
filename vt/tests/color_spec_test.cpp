// Colour specifications, the X11 name list and the colour OSC payloads.
#include <array>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "osc_support.hpp"
#include "terminal/color.hpp"
#include "terminal/osc/osc.hpp"
#include "terminal/x11_color.hpp"

namespace {

using namespace osc_test;
using vorlen::terminal::color::RGB;
using namespace vorlen::terminal::osc;
using parsers::color::Request;
using parsers::color::Target;

struct SpecCase {
  std::string_view text;
  std::optional<RGB> expected;
};

TEST(ColorSpec, ParseTable) {
  const std::array<SpecCase, 33> cases = {{
      {"rgb:cc/66/66", RGB{204, 102, 102}},
      {"rgb:c/6/6", RGB{204, 102, 102}},
      {"rgb:cccc/6666/6666", RGB{204, 102, 102}},
      {"rgb:f/ff/fff", RGB{255, 255, 255}},
      {"rgb:FF/00/80", RGB{255, 0, 128}},
      {"rgb:0/0/0", RGB{0, 0, 0}},
      {"rgbi:0.5/0/1", RGB{127, 0, 255}},
      {"rgbi:.5/1./+0", RGB{127, 255, 0}},
      {"#fff", RGB{255, 255, 255}},
      {"#ff0000", RGB{255, 0, 0}},
      {"#800080008000", RGB{127, 127, 127}},
      {"#123456789", RGB{18, 69, 120}},
      {"  #00FF00\t", RGB{0, 255, 0}},
      {"bad", RGB{187, 170, 221}},
      {"c0ffee", RGB{192, 255, 238}},
      {"red", RGB{255, 0, 0}},
      {"Alice Blue", RGB{240, 248, 255}},
      {"  alice blue ", RGB{240, 248, 255}},
      {"ALICEBLUE", RGB{240, 248, 255}},
      {"LightGoldenrodYellow", RGB{250, 250, 210}},
      {"gray0", RGB{0, 0, 0}},
      {"grey100", RGB{255, 255, 255}},
      {"RebeccaPurple", RGB{102, 51, 153}},
      {"alice  blue", std::nullopt},
      {"rgbi:1.5/0/0", std::nullopt},
      {"rgbi:./0/0", std::nullopt},
      {"rgbi:-0.5/0/0", std::nullopt},
      {"rgb:12345/0/0", std::nullopt},
      {"rgb://0", std::nullopt},
      {"rgb:1/2/3/4", std::nullopt},
      {"#12345", std::nullopt},
      {"", std::nullopt},
      {"nonsense", std::nullopt},
  }};
  for (const auto& c : cases) {
    auto got = RGB::parse(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, *c.expected) << c.text;
  }
}

TEST(ColorSpec, ShortRgbFormsAreNotRecognised) {
  // "rgb:" forms need more than 8 bytes in all.
  EXPECT_FALSE(RGB::parse("rgb:f/f/").has_value());
  EXPECT_TRUE(RGB::parse("rgb:f/f/f").has_value());
}

TEST(ColorSpec, Encode) {
  std::string out;
  vorlen::terminal::color::encode_rgb16(RGB{255, 0, 0}, out);
  EXPECT_EQ(out, "rgb:ffff/0000/0000");
  out.clear();
  vorlen::terminal::color::encode_rgb16(RGB{204, 102, 102}, out);
  EXPECT_EQ(out, "rgb:cccc/6666/6666");
}

TEST(X11Colors, Table) {
  namespace x11 = vorlen::terminal::x11_color;
  EXPECT_EQ(x11::entries.size(), x11::count);
  EXPECT_EQ(x11::count, 782u);
  std::set<std::string> lowered;
  for (const auto& e : x11::entries) {
    EXPECT_GE(e.name.size(), 3u);
    EXPECT_LE(e.name.size(), 22u);
    std::string l(e.name);
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lowered.insert(l).second) << e.name;
    // Every entry can be found by its own name.
    EXPECT_EQ(x11::lookup(e.name), e.rgb) << e.name;
  }
  for (int i = 0; i <= 100; ++i) {
    EXPECT_TRUE(x11::lookup("gray" + std::to_string(i)).has_value()) << i;
    EXPECT_TRUE(x11::lookup("grey" + std::to_string(i)).has_value()) << i;
  }
  EXPECT_EQ(x11::lookup("WebGray"), (RGB{128, 128, 128}));
  EXPECT_EQ(x11::lookup("gray"), (RGB{190, 190, 190}));
  // The later CSS-compatible names.
  EXPECT_EQ(x11::lookup("crimson"), (RGB{220, 20, 60}));
  EXPECT_EQ(x11::lookup("rebeccapurple"), (RGB{102, 51, 153}));
  EXPECT_EQ(x11::lookup("x11 purple"), (RGB{160, 32, 240}));
}

using ColorOsc = ParserFixture;

const std::pmr::vector<Request>& requests(Command* cmd) {
  return cmd->as<ColorOperation>().requests;
}

Target palette(std::uint8_t i) { return Target{Target::Kind::palette, i}; }
Target special(std::uint8_t i) { return Target{Target::Kind::special, i}; }
Target dynamic(std::uint8_t i) { return Target{Target::Kind::dynamic, i}; }

TEST_F(ColorOsc, PaletteSetsAndQueries) {
  Command* cmd = feed(parser, "4;1;rgb:ff/00/00");
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<ColorOperation>().source, 4);
  EXPECT_EQ(cmd->as<ColorOperation>().terminator, Terminator::bel);
  ASSERT_EQ(requests(cmd).size(), 1u);
  EXPECT_EQ(requests(cmd)[0], (Request{Request::Set{RGB{255, 0, 0}, palette(1)}}));

  cmd = feed(parser, "4;1;?;;2;?", ESC);
  ASSERT_EQ(requests(cmd).size(), 2u);
  EXPECT_EQ(requests(cmd)[1], (Request{Request::Query{palette(2)}}));
  EXPECT_EQ(cmd->as<ColorOperation>().terminator, Terminator::st);

  // A bad spec ends the list; earlier requests stand.
  cmd = feed(parser, "4;1;red;2;nonsense;3;blue");
  ASSERT_EQ(requests(cmd).size(), 1u);
  EXPECT_EQ(requests(cmd)[0], (Request{Request::Set{RGB{255, 0, 0}, palette(1)}}));
  EXPECT_TRUE(requests(feed(parser, "4;300;red")).empty());
  cmd = feed(parser, "4;256;?");
  ASSERT_EQ(requests(cmd).size(), 1u);
  EXPECT_EQ(requests(cmd)[0], (Request{Request::Query{special(0)}}));
  EXPECT_TRUE(requests(feed(parser, "4;1")).empty());
  EXPECT_EQ(requests(feed(parser, "5;4;?"))[0], (Request{Request::Query{special(4)}}));
  EXPECT_TRUE(requests(feed(parser, "5;5;?")).empty());
}

TEST_F(ColorOsc, DynamicColours) {
  Command* cmd = feed(parser, "10;?;?");
  ASSERT_EQ(requests(cmd).size(), 2u);
  EXPECT_EQ(requests(cmd)[0], (Request{Request::Query{dynamic(10)}}));
  EXPECT_EQ(requests(cmd)[1], (Request{Request::Query{dynamic(11)}}));
  cmd = feed(parser, "10;#ff0000;?");
  EXPECT_EQ(requests(cmd)[0], (Request{Request::Set{RGB{255, 0, 0}, dynamic(10)}}));
  EXPECT_EQ(requests(cmd)[1], (Request{Request::Query{dynamic(11)}}));
  // Fields past 19 are ignored.
  EXPECT_EQ(requests(feed(parser, "19;?;?;?")).size(), 1u);
  EXPECT_EQ(requests(feed(parser, "11;bogus;?")).size(), 0u);
}

TEST_F(ColorOsc, Resets) {
  EXPECT_EQ(requests(feed(parser, "104;1;x;300;2")),
            (std::pmr::vector<Request>{Request{Request::Reset{palette(1)}},
                                       Request{Request::Reset{palette(2)}}}));
  EXPECT_EQ(requests(feed(parser, "104;x"))[0], Request{Request::ResetPalette{}});
  EXPECT_EQ(requests(feed(parser, "105;"))[0], Request{Request::ResetSpecial{}});
  EXPECT_EQ(requests(feed(parser, "105;3"))[0], (Request{Request::Reset{special(3)}}));
  EXPECT_EQ(requests(feed(parser, "110"))[0], (Request{Request::Reset{dynamic(10)}}));
  EXPECT_EQ(requests(feed(parser, "112;;"))[0], (Request{Request::Reset{dynamic(12)}}));
  EXPECT_TRUE(requests(feed(parser, "110;x")).empty());
}

TEST_F(ColorOsc, KittyColourProtocol) {
  namespace kc = vorlen::terminal::kitty::color;
  using KR = kc::OSC::Request;
  Command* cmd = feed(parser, "21;foreground=?;cursor=;1=#00ff00;background");
  ASSERT_NE(cmd, nullptr);
  const auto& list = cmd->as<KittyColor>().list;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (KR{KR::Query{kc::Special::foreground}}));
  EXPECT_EQ(list[1], (KR{KR::Reset{kc::Special::cursor}}));
  EXPECT_EQ(list[2], (KR{KR::Set{std::uint8_t{1}, RGB{0, 255, 0}}}));
  EXPECT_EQ(list[3], (KR{KR::Reset{kc::Special::background}}));
  EXPECT_TRUE(log.lines.empty());

  cmd = feed(parser, "21;foo=red;256=red;=x;2=notacolour;007= red ;00000000003=?");
  ASSERT_NE(cmd, nullptr);
  ASSERT_EQ(cmd->as<KittyColor>().list.size(), 2u);
  EXPECT_EQ(cmd->as<KittyColor>().list[1], (KR{KR::Query{std::uint8_t{3}}}));
  EXPECT_EQ(cmd->as<KittyColor>().list[0], (KR{KR::Set{std::uint8_t{7}, RGB{255, 0, 0}}}));
  const std::vector<std::string> expected = {
      "unknown key in kitty color protocol: foo",
      "unknown key in kitty color protocol: 256",
      "zero length key in kitty color protocol",
      "invalid color format in kitty color protocol: notacolour",
  };
  EXPECT_EQ(log.messages(), expected);
  EXPECT_EQ(log.lines[0].scope, "osc_kitty_color");
}

TEST_F(ColorOsc, KittyColourRequestLimit) {
  std::string body = "21";
  for (int i = 0; i < 526; ++i) body += ";1";
  Command* cmd = feed_slice(parser, body);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->as<KittyColor>().list.size(), 526u);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(feed_slice(parser, body + ";2"), nullptr);
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "exceeded limit for number of keys in kitty color protocol, ignoring"});
}

}  // namespace
