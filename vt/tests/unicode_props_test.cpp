#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/props.hpp"
#include "unicode/width.hpp"

namespace {

using vorlen::unicode::GraphemeClass;
using vorlen::unicode::print_width;
using vorlen::unicode::properties;
using vorlen::unicode::width;

struct WidthCase {
  char32_t cp;
  int width;        // property width
  int print_width;  // width the printer uses
  bool zero_in_grapheme;
  GraphemeClass cls;
  bool vs_base;
  const char* what;
};

TEST(UnicodeWidth, Cases) {
  using C = GraphemeClass;
  const std::vector<WidthCase> cases = {
      {'A', 1, 1, false, C::other, false, "ASCII letter"},
      {'#', 1, 1, false, C::other, true, "keycap base"},
      {0x00, 0, 1, true, C::control, false, "NUL"},
      {'\r', 0, 1, true, C::cr, false, "CR"},
      {0x7F, 0, 1, true, C::control, false, "DEL"},
      {0x9B, 0, 1, true, C::control, false, "C1 control"},
      {0xAD, 0, 1, true, C::control, false, "soft hyphen"},
      {0xA9, 1, 1, false, C::extended_pictographic, true, "copyright, text default"},
      {0xE9, 1, 1, false, C::other, false, "Latin-1 letter"},
      {0xA1, 1, 1, false, C::other, false, "ambiguous"},
      {0x2460, 1, 1, false, C::other, false, "ambiguous circled digit"},
      {0x0301, 0, 0, true, C::extend, false, "combining acute"},
      {0x20DD, 0, 0, true, C::extend, false, "enclosing circle"},
      {0x0903, 1, 1, true, C::spacing_mark, false, "Devanagari visarga"},
      {0x0600, 1, 1, false, C::prepend, false, "prepended concatenation mark"},
      {0x200B, 0, 0, true, C::control, false, "zero width space"},
      {0x200D, 0, 0, true, C::zwj, false, "zero width joiner"},
      {0x2028, 0, 0, true, C::control, false, "line separator"},
      {0x4E2D, 2, 2, false, C::other, false, "CJK ideograph"},
      {0x3000, 2, 2, false, C::other, false, "ideographic space"},
      {0xFF21, 2, 2, false, C::other, false, "fullwidth A"},
      {0xFF76, 1, 1, false, C::other, false, "halfwidth katakana"},
      {0xFF9E, 1, 1, false, C::extend, false, "halfwidth voiced mark"},
      {0x1100, 2, 2, false, C::l, false, "Hangul leading consonant"},
      {0x1160, 0, 0, true, C::v, false, "Hangul vowel"},
      {0x11A8, 0, 0, true, C::t, false, "Hangul final"},
      {0xAC00, 2, 2, false, C::lv, false, "Hangul LV syllable"},
      {0xAC01, 2, 2, false, C::lvt, false, "Hangul LVT syllable"},
      {0x1F600, 2, 2, false, C::extended_pictographic, false, "emoji"},
      {0x231A, 2, 2, false, C::extended_pictographic, true, "watch, emoji default"},
      {0x2764, 1, 1, false, C::extended_pictographic, true, "heart, text default"},
      {0x1F1E6, 2, 2, false, C::regional_indicator, false, "regional indicator"},
      {0x1F3FB, 2, 2, false, C::extend, false, "skin tone modifier"},
      {0xFE0F, 0, 0, true, C::extend, false, "emoji presentation selector"},
      {0xFE0E, 0, 0, true, C::extend, false, "text presentation selector"},
      {0xE0061, 0, 0, true, C::extend, false, "tag letter"},
      {0xD800, 0, 0, true, C::other, false, "surrogate"},
      {0xE000, 1, 1, false, C::other, false, "private use"},
      {0x0378, 1, 1, false, C::other, false, "unassigned"},
      {0x2FFFD, 2, 2, false, C::other, false, "unassigned, wide by default"},
      {0xE0080, 0, 0, true, C::control, false, "unassigned default-ignorable"},
      {0x1FFFE, 1, 1, false, C::other, false, "noncharacter"},
      {0x110000, 1, 1, false, C::other, false, "beyond Unicode"},
      {0x1FFFFF, 1, 1, false, C::other, false, "largest 21-bit value"},
  };
  for (const auto& c : cases) {
    auto p = properties(c.cp);
    EXPECT_EQ(width(c.cp), c.width) << c.what;
    EXPECT_EQ(print_width(c.cp), c.print_width) << c.what;
    EXPECT_EQ(p.width_zero_in_grapheme(), c.zero_in_grapheme) << c.what;
    EXPECT_EQ(static_cast<int>(p.grapheme_boundary_class()), static_cast<int>(c.cls)) << c.what;
    EXPECT_EQ(p.emoji_vs_base(), c.vs_base) << c.what;
  }
}

// Independent derivation of every record from the raw data files, so that a
// generator fault or tables from another Unicode version show up here.
class UnicodeData {
 public:
  static constexpr std::uint32_t kCount = 0x110000;
  static constexpr const char* kDir = "/usr/share/unicode/";

  bool load() {
    gc_.assign(kCount, "Cn");
    wide_.assign(kCount, false);
    emoji_pres_.assign(kCount, false);
    ext_pict_.assign(kCount, false);
    ignorable_.assign(kCount, false);
    vs_base_.assign(kCount, false);
    gbp_.assign(kCount, "Other");
    incb_.assign(kCount, "");
    return load_categories() &&
           ranges("extracted/DerivedEastAsianWidth.txt", true,
                  [&](std::uint32_t cp, const std::vector<std::string>& f) {
                    wide_[cp] = f[1] == "W" || f[1] == "F" || f[1] == "Wide" || f[1] == "Fullwidth";
                  }) &&
           ranges("emoji/emoji-data.txt", false,
                  [&](std::uint32_t cp, const std::vector<std::string>& f) {
                    if (f[1] == "Emoji_Presentation") emoji_pres_[cp] = true;
                    if (f[1] == "Extended_Pictographic") ext_pict_[cp] = true;
                  }) &&
           ranges("DerivedCoreProperties.txt", false,
                  [&](std::uint32_t cp, const std::vector<std::string>& f) {
                    if (f[1] == "Default_Ignorable_Code_Point") ignorable_[cp] = true;
                    if (f[1] == "InCB" && f.size() > 2) incb_[cp] = f[2];
                  }) &&
           ranges("auxiliary/GraphemeBreakProperty.txt", false,
                  [&](std::uint32_t cp, const std::vector<std::string>& f) { gbp_[cp] = f[1]; }) &&
           load_variation_sequences() && load_version();
  }

  std::string version;

  // Expected (width, zero in grapheme, class, vs base) as a record.
  std::uint16_t expected(std::uint32_t cp) const {
    static const std::vector<std::pair<std::string, int>> kClasses = {
        {"Other", 0}, {"CR", 1},     {"LF", 2},           {"Control", 3},      {"Extend", 4},
        {"ZWJ", 5},   {"Regional_Indicator", 6},          {"Prepend", 7},      {"SpacingMark", 8},
        {"L", 9},     {"V", 10},     {"T", 12},           {"LV", 13},          {"LVT", 14}};
    int cls = -1;
    for (const auto& [name, value] : kClasses)
      if (gbp_[cp] == name) cls = value;
    if (ext_pict_[cp]) cls = 11;
    if (incb_[cp] == "Consonant") cls = 15;
    if (incb_[cp] == "Linker") cls = 16;
    if (incb_[cp] == "Extend") cls = gbp_[cp] == "ZWJ" ? 18 : 17;

    const std::string& g = gc_[cp];
    bool zero = (g == "Mn" || g == "Me" || g == "Cf" || g == "Cc" || g == "Cs" || g == "Zl" ||
                 g == "Zp" || ignorable_[cp] || gbp_[cp] == "V" || gbp_[cp] == "T") &&
                gbp_[cp] != "Prepend";
    int w = zero ? 0 : (wide_[cp] || emoji_pres_[cp]) ? 2 : 1;
    bool zig = w == 0 || g == "Mc" || gbp_[cp] == "SpacingMark";
    return static_cast<std::uint16_t>(w | (zig ? 4 : 0) | (cls << 3) | (vs_base_[cp] ? 0x100 : 0));
  }

 private:
  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s.substr(0, s.find('#')));
    std::string f;
    while (std::getline(ss, f, ';')) {
      auto b = f.find_first_not_of(" \t"), e = f.find_last_not_of(" \t");
      out.push_back(b == std::string::npos ? "" : f.substr(b, e - b + 1));
    }
    return out;
  }

  bool ranges(const char* file, bool missing,
              const std::function<void(std::uint32_t, const std::vector<std::string>&)>& set) {
    std::ifstream in(std::string(kDir) + file);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    auto apply = [&](const std::string& body) {
      auto f = split(body);
      if (f.size() < 2 || f[0].empty()) return;
      auto dots = f[0].find("..");
      std::uint32_t lo = std::stoul(f[0].substr(0, dots), nullptr, 16);
      std::uint32_t hi = dots == std::string::npos ? lo : std::stoul(f[0].substr(dots + 2), nullptr, 16);
      for (std::uint32_t cp = lo; cp <= hi; ++cp) set(cp, f);
    };
    if (missing)
      for (const auto& l : lines)
        if (l.rfind("# @missing: ", 0) == 0) apply(l.substr(12));
    for (const auto& l : lines)
      if (!l.empty() && l[0] != '#') apply(l);
    return true;
  }

  bool load_categories() {
    std::ifstream in(std::string(kDir) + "UnicodeData.txt");
    if (!in) return false;
    std::uint32_t first = 0;
    for (std::string l; std::getline(in, l);) {
      std::vector<std::string> f;
      std::stringstream ss(l);
      for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
      std::uint32_t cp = std::stoul(f[0], nullptr, 16);
      if (f[1].ends_with(", First>")) {
        first = cp;
      } else if (f[1].ends_with(", Last>")) {
        for (std::uint32_t c = first; c <= cp; ++c) gc_[c] = f[2];
      } else {
        gc_[cp] = f[2];
      }
    }
    return true;
  }

  bool load_variation_sequences() {
    std::ifstream in(std::string(kDir) + "emoji/emoji-variation-sequences.txt");
    if (!in) return false;
    for (std::string l; std::getline(in, l);) {
      auto f = split(l);
      if (f.empty() || f[0].empty()) continue;
      std::istringstream seq(f[0]);
      std::string base, vs;
      seq >> base >> vs;
      auto sel = std::stoul(vs, nullptr, 16);
      if (sel == 0xFE0E || sel == 0xFE0F) vs_base_[std::stoul(base, nullptr, 16)] = true;
    }
    return true;
  }

  bool load_version() {
    std::ifstream in(std::string(kDir) + "auxiliary/GraphemeBreakProperty.txt");
    std::string first;
    std::getline(in, first);
    const std::string tag = "GraphemeBreakProperty-";
    auto at = first.find(tag);
    auto end = first.find(".txt");
    if (at == std::string::npos || end == std::string::npos || end < at) return false;
    version = first.substr(at + tag.size(), end - at - tag.size());
    return true;
  }

  std::vector<std::string> gc_, gbp_, incb_;
  std::vector<bool> wide_, emoji_pres_, ext_pict_, ignorable_, vs_base_;
};

TEST(UnicodeTables, AgreeWithDataFilesForEveryCodepoint) {
  UnicodeData data;
  if (!data.load()) GTEST_SKIP() << "Unicode data files are missing";
  ASSERT_EQ(data.version, vorlen::unicode::tables::kUnicodeVersion)
      << "tables are stale: run scripts/gen_unicode_tables.py";
  int mismatches = 0;
  for (std::uint32_t cp = 0; cp < UnicodeData::kCount; ++cp) {
    std::uint16_t want = data.expected(cp);
    std::uint16_t got = properties(cp).bits;
    if (got != want && ++mismatches <= 10)
      ADD_FAILURE() << std::hex << "U+" << cp << ": table " << got << ", data " << want;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
