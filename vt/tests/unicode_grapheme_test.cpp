#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/grapheme.hpp"

namespace {

using vorlen::unicode::GraphemeClass;
using vorlen::unicode::grapheme::BreakState;
using vorlen::unicode::grapheme::break_classes;
using vorlen::unicode::grapheme::grapheme_break;

constexpr const char* kBreakTestFile = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// Feeds the code points one pair at a time, as a printer does, and returns
// the boundary decisions between neighbours.
std::vector<bool> stream_breaks(const std::vector<char32_t>& cps) {
  std::vector<bool> out;
  BreakState state = 0;
  for (std::size_t i = 1; i < cps.size(); ++i) out.push_back(grapheme_break(cps[i - 1], cps[i], state));
  return out;
}

TEST(UnicodeGrapheme, ConformanceFilePasses) {
  std::ifstream in(kBreakTestFile);
  if (!in) GTEST_SKIP() << kBreakTestFile << " is missing";
  std::string line;
  int line_no = 0, cases = 0, failures = 0;
  while (std::getline(in, line)) {
    ++line_no;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<char32_t> cps;
    std::vector<bool> expected;
    std::string w;
    while (words >> w) {
      if (w == "\xC3\xB7") {  // ÷
        if (!cps.empty()) expected.push_back(true);
      } else if (w == "\xC3\x97") {  // ×
        if (!cps.empty()) expected.push_back(false);
      } else {
        cps.push_back(static_cast<char32_t>(std::stoul(w, nullptr, 16)));
      }
    }
    if (cps.empty()) continue;
    expected.pop_back();  // the end of text
    ++cases;
    if (stream_breaks(cps) != expected) {
      ++failures;
      ADD_FAILURE() << "line " << line_no << ": " << line;
    }
  }
  EXPECT_GT(cases, 500);
  EXPECT_EQ(failures, 0);
}

struct ClassCase {
  const char* name;
  std::vector<GraphemeClass> seq;
  std::vector<bool> breaks;
};

// Sequences of classes the conformance file of this Unicode version cannot
// reach: the Indic conjunct rule, and ASCII against non-ASCII state.
TEST(UnicodeGrapheme, ClassSequences) {
  using C = GraphemeClass;
  const std::vector<ClassCase> cases = {
      {"consonant linker consonant", {C::incb_consonant, C::extend_incb_linker, C::incb_consonant},
       {false, false}},
      {"linker among extends",
       {C::incb_consonant, C::extend_incb_extend, C::extend_incb_linker, C::zwj_incb_extend,
        C::incb_consonant},
       {false, false, false, false}},
      {"no linker", {C::incb_consonant, C::extend_incb_extend, C::incb_consonant}, {false, true}},
      {"plain extend ends the conjunct",
       {C::incb_consonant, C::extend_incb_linker, C::extend, C::incb_consonant},
       {false, false, true}},
      {"conjunct chain", {C::incb_consonant, C::extend_incb_linker, C::incb_consonant,
                          C::extend_incb_linker, C::incb_consonant},
       {false, false, false, false}},
      {"emoji zwj with incb zwj",
       {C::extended_pictographic, C::extend_incb_extend, C::zwj_incb_extend, C::extended_pictographic},
       {false, false, false}},
      {"regional indicators pair up",
       {C::regional_indicator, C::regional_indicator, C::regional_indicator, C::regional_indicator,
        C::regional_indicator},
       {false, true, false, true}},
      {"zwj without pictograph", {C::other, C::zwj, C::extended_pictographic}, {false, true}},
  };
  for (const auto& c : cases) {
    BreakState state = 0;
    std::vector<bool> got;
    for (std::size_t i = 1; i < c.seq.size(); ++i) got.push_back(break_classes(c.seq[i - 1], c.seq[i], state));
    EXPECT_EQ(got, c.breaks) << c.name;
  }
}

TEST(UnicodeGrapheme, StateResetsAcrossClusters) {
  // Flag, flag, then a family emoji, a letter with two marks and CR LF, in one stream.
  const std::vector<char32_t> cps = {0x1F1E9, 0x1F1EA, 0x1F1EB, 0x1F1F7, 0x1F468, 0x200D,
                                     0x1F469, 0x200D,  0x1F467, 'e',     0x301,   0x302,
                                     '\r',    '\n',    0x1F1E6};
  const std::vector<bool> expected = {false, true,  false, true,  false, false, false,
                                      false, true,  false, false, true,  false, true};
  EXPECT_EQ(stream_breaks(cps), expected);
}

}  // namespace
