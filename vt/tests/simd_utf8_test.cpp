#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simd/utf8.hpp"
#include "stream_recording.hpp"
#include "terminal/stream.hpp"
#include "terminal/utf8_decoder.hpp"
#include "vorlen/simd.h"

namespace vorlen {
namespace {

constexpr std::uint32_t R = 0xFFFD;

struct Decoded {
  std::size_t consumed = 0;
  std::vector<std::uint32_t> cps;
  bool operator==(const Decoded&) const = default;
};

void PrintTo(const Decoded& d, std::ostream* os) {
  *os << "consumed " << d.consumed << " [";
  for (auto cp : d.cps) *os << std::hex << cp << ' ';
  *os << "]";
}

Decoded decode(std::string_view in) {
  std::vector<std::uint32_t> out(in.size() + 1, 0xDEADBEEF);
  std::size_t count = 12345;
  const std::size_t used = vorlen_simd_decode_utf8_until_control_seq(
      reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out.data(), &count);
  EXPECT_LE(count, in.size());
  out.resize(count);
  return {used, out};
}

// Independent reference: well-formed sequences from the Unicode table of
// byte ranges, one U+FFFD per maximal subpart, stop before ESC, an
// incomplete valid beginning at the very end left unconsumed.
Decoded reference(std::string_view s) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  Decoded d;
  std::size_t i = 0;
  while (i < n && in[i] != 0x1B) {
    const std::uint8_t b = in[i];
    std::size_t need = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
    if (need == 1) {
      d.cps.push_back(b);
      ++i;
      continue;
    }
    // Count how many bytes form a valid beginning.
    std::size_t good = need == 0 ? 0 : 1;
    for (std::size_t k = 1; need != 0 && k < need && i + k < n; ++k) {
      std::uint8_t lo = 0x80, hi = 0xBF;
      if (k == 1 && b == 0xE0) lo = 0xA0;
      if (k == 1 && b == 0xED) hi = 0x9F;
      if (k == 1 && b == 0xF0) lo = 0x90;
      if (k == 1 && b == 0xF4) hi = 0x8F;
      if (in[i + k] < lo || in[i + k] > hi) break;
      good = k + 1;
    }
    if (need != 0 && good == need) {
      std::uint32_t cp = b & (0x7F >> need);
      for (std::size_t k = 1; k < need; ++k) cp = cp << 6 | (in[i + k] & 0x3F);
      d.cps.push_back(cp);
      i += need;
      continue;
    }
    if (need != 0 && i + good == n) break;  // incomplete at the very end
    d.cps.push_back(R);
    i += good == 0 ? 1 : good;
  }
  d.consumed = i;
  return d;
}

// Runs `fn` once with each compiled target the processor supports forced.
template <class Fn>
void for_each_target(Fn fn) {
  const std::int64_t targets = simd::compiled_targets() & hwy::SupportedTargets();
  int ran = 0;
  for (std::int64_t bit = 1; bit != 0 && bit <= targets; bit <<= 1) {
    if ((targets & bit) == 0) continue;
    hwy::SetSupportedTargetsForTest(bit);
    SCOPED_TRACE(hwy::TargetName(bit));
    fn();
    ++ran;
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(ran, 1);
}

struct Utf8Case {
  std::string name;
  std::string input;
  std::size_t consumed;
  std::vector<std::uint32_t> cps;
};

class Utf8Decode : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decode, EveryTargetAtEveryBlockOffset) {
  const auto& c = GetParam();
  for_each_target([&] {
    // Behind 0 to 40 ASCII bytes, so the case meets every block position.
    for (std::size_t pad = 0; pad <= 40; ++pad) {
      std::string in = std::string(pad, 'x') + c.input;
      Decoded want{pad + c.consumed, std::vector<std::uint32_t>(pad, 'x')};
      want.cps.insert(want.cps.end(), c.cps.begin(), c.cps.end());
      ASSERT_EQ(decode(in), want) << "pad " << pad;
      ASSERT_EQ(reference(in), want) << "pad " << pad;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        Utf8Case{"empty", "", 0, {}},
        Utf8Case{"starts_with_esc", "\x1b[m", 0, {}},
        Utf8Case{"two_byte", "h\xc3\xa9llo", 6, {'h', 0xE9, 'l', 'l', 'o'}},
        Utf8Case{"all_lengths", "\xc2\x80\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", 13,
                 {0x80, 0x20AC, 0x1F600, 0x10FFFF}},
        Utf8Case{"overlong", "\xc0\xaf", 2, {R, R}},
        Utf8Case{"surrogate", "\xed\xa0\x80", 3, {R, R, R}},
        Utf8Case{"above_max", "\xf4\x90\x80\x80", 4, {R, R, R, R}},
        Utf8Case{"incomplete_before_esc", "\xf0\x9f\x98\x1b", 3, {R}},
        Utf8Case{"incomplete_at_end", "\xe2\x82", 0, {}},
        Utf8Case{"incomplete_four_at_end", "a\xf0\x9f\x98", 1, {'a'}},
        Utf8Case{"broken_before_ascii", "\xe2\x41", 2, {R, 'A'}},
        Utf8Case{"invalid_lead_at_end", "\xc0", 1, {R}},
        Utf8Case{"stray_continuations_at_end", "\x80\x80", 2, {R, R}},
        Utf8Case{"valid_then_truncated_lead", "\xc3\xa9\xe2", 2, {0xE9}},
        Utf8Case{"controls_pass", std::string("\t\n\x7f\x00", 4), 4, {9, 10, 0x7F, 0}},
        Utf8Case{"lone_c1_byte", "\x85", 1, {R}},
        Utf8Case{"encoded_c1", "\xc2\x85", 2, {0x85}},
        Utf8Case{"esc_after_multibyte", "\xe4\xb8\xad\x1b\xe4\xb8\xad", 3, {0x4E2D}},
        Utf8Case{"f5_and_ff", "\xf5\xff\xfe", 3, {R, R, R}},
        Utf8Case{"e0_overlong", "\xe0\x80\x80", 3, {R, R, R}},
        Utf8Case{"truncated_then_valid", "\xe2\x82\xc3\xa9", 4, {R, 0xE9}}),
    [](const auto& tp) { return tp.param.name; });

TEST(Utf8DecodeBlocks, AsciiStopsAtEscOnEveryTarget) {
  std::string in(100, 'a');
  in[70] = '\x1b';
  for_each_target([&] {
    const Decoded d = decode(in);
    EXPECT_EQ(d.consumed, 70u);
    EXPECT_EQ(d.cps.size(), 70u);
  });
}

// The block decoders widen a whole block before looking for ESC, so the
// output past the stopping point shows which block width actually ran.
TEST(Utf8DecodeBlocks, ForcingATargetChangesTheBlockWidth) {
  const std::string in = std::string("ab\x1b") + std::string(61, 'x');
  std::set<std::size_t> widths;
  for_each_target([&] {
    std::vector<std::uint32_t> out(in.size(), 0xDEADBEEF);
    std::size_t count = 0;
    ASSERT_EQ(vorlen_simd_decode_utf8_until_control_seq(reinterpret_cast<const std::uint8_t*>(in.data()),
                                                        in.size(), out.data(), &count),
              2u);
    ASSERT_EQ(count, 2u);
    widths.insert(static_cast<std::size_t>(std::count_if(out.begin(), out.end(),
                                                         [](std::uint32_t v) { return v != 0xDEADBEEF; })));
  });
  const std::int64_t run = simd::compiled_targets() & hwy::SupportedTargets();
  if ((run & HWY_AVX2) != 0 && (run & (HWY_SSE4 | HWY_SSSE3)) != 0) {
    EXPECT_TRUE(widths.contains(32));
    EXPECT_TRUE(widths.contains(16));
  }
}

TEST(Utf8DecodeBlocks, EveryTargetRuns) {
  // The compiled set holds the three x86 builds.
  const std::int64_t compiled = simd::compiled_targets();
  EXPECT_NE(compiled & HWY_AVX2, 0);
  EXPECT_NE(compiled & HWY_SSE4, 0);
  EXPECT_NE(compiled & HWY_SSSE3, 0);
  EXPECT_EQ(compiled & (HWY_AVX3 | HWY_AVX3_DL), 0);
  EXPECT_NE(vorlen_hwy_detect_targets(), 0);
}

TEST(MaximalSubpart, FollowsTheWellFormedRanges) {
  struct C {
    std::string bytes;
    std::size_t want;
  };
  const C cases[] = {
      {"", 0},          {"\x41", 1},         {"\x80", 1},         {"\xc1\xbf", 1},
      {"\xf5\x80", 1},  {"\xc3", 1},         {"\xc3\x28", 1},     {"\xc3\xa9", 2},
      {"\xe0\x9f", 1},  {"\xe0\xa0", 2},     {"\xe0\xa0\x41", 2}, {"\xe0\xa0\x80", 3},
      {"\xed\xa0", 1},  {"\xed\x9f\x80", 3}, {"\xf0\x8f", 1},     {"\xf0\x90\x80", 3},
      {"\xf0\x90\x80\x41", 3},               {"\xf0\x90\x80\x80", 4},
      {"\xf4\x90", 1},  {"\xf4\x8f\xbf\xbf", 4},
  };
  for_each_target([&] {
    for (const auto& c : cases) {
      EXPECT_EQ(simd::maximal_subpart(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                      c.bytes.size()),
                c.want);
    }
  });
}

// Feeds chunks the simple way: bytes left unconsumed at a chunk end are
// offered again in front of the next chunk.
Decoded decode_chunked(std::string_view in, const std::vector<std::size_t>& cuts) {
  Decoded all;
  std::string carry;
  std::size_t prev = 0;
  auto step = [&](std::string_view chunk) {
    std::string buf = carry + std::string(chunk);
    carry.clear();
    std::size_t pos = 0;
    while (pos < buf.size()) {
      Decoded d = decode(std::string_view(buf).substr(pos));
      all.cps.insert(all.cps.end(), d.cps.begin(), d.cps.end());
      pos += d.consumed;
      if (pos < buf.size() && buf[pos] == '\x1b') {
        all.cps.push_back(0x1B);  // marks the stop
        ++pos;
      } else if (pos < buf.size()) {
        carry = buf.substr(pos);
        break;
      }
    }
  };
  for (std::size_t cut : cuts) {
    step(in.substr(prev, cut - prev));
    prev = cut;
  }
  step(in.substr(prev));
  all.consumed = in.size() - carry.size();
  return all;
}

TEST(Utf8Split, EveryCutGivesTheSameStream) {
  const std::string input =
      "h\xc3\xa9llo \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 e\xcc\x81 \x1b[1m\xc0\xaf"
      "\xed\xa0\x80\xe2\x82\x1b\\\xf0\x9f\x98\x80 tail \xe2\x82\xac";
  for_each_target([&] {
    const Decoded whole = decode_chunked(input, {});
    ASSERT_EQ(whole.consumed, input.size());
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      ASSERT_EQ(decode_chunked(input, {cut}), whole) << "cut at " << cut;
    }
  });
}

TEST(Utf8Split, EuroSignAcrossTwoCalls) {
  const Decoded first = decode("\xe2\x82");
  EXPECT_EQ(first.consumed, 0u);
  EXPECT_EQ(decode("\xe2\x82\xac"), (Decoded{3, {0x20AC}}));
}

std::string random_utf8ish(std::mt19937& rng, std::size_t len) {
  static const char* const pieces[] = {
      "a", "Z", " ", "\n", "\t", "\x7f", "\x1b", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "\xe4\xb8\xad", "\xcc\x81", "\xc0", "\x80", "\xbf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
      "\xe0\xa0", "\xf0\x90\x80", "\xf5", "\xff", "\xc2\x85", "\x85",
  };
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s;
  while (s.size() < len) {
    const int k = kind(rng);
    if (k < 4) {
      s.append(std::uniform_int_distribution<std::size_t>(1, 40)(rng), 'a' + static_cast<char>(k));
    } else if (k < 9) {
      s += pieces[piece(rng)];
    } else {
      s += static_cast<char>(byte(rng));
    }
  }
  return s;
}

TEST(Utf8Differential, RandomInputMatchesTheReferenceOnEveryTarget) {
  std::mt19937 rng(20261216);
  std::vector<std::string> inputs;
  for (int i = 0; i < 400; ++i) {
    inputs.push_back(random_utf8ish(rng, std::uniform_int_distribution<std::size_t>(0, 300)(rng)));
  }
  for_each_target([&] {
    for (const auto& in : inputs) ASSERT_EQ(decode(in), reference(in)) << ::testing::PrintToString(in);
  });
}

TEST(Utf8Differential, OneBadByteAnywhereInValidText) {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text += "ab \xc3\xa9\xe4\xb8\xad\xe6\x96\x87\xf0\x9f\x98\x80z\xcc\x81\xed\x9f\xbf\xf4\x8f\xbf\xbf";
  }
  const std::uint8_t bad[] = {0x80, 0xBF, 0xC0, 0xC2, 0xE0, 0xED, 0xF0, 0xF4, 0xF8, 0xFF, 0x41};
  for_each_target([&] {
    ASSERT_EQ(decode(text), reference(text));
    for (std::size_t k = 0; k < text.size(); ++k) {
      for (auto b : bad) {
        std::string in = text;
        in[k] = static_cast<char>(b);
        ASSERT_EQ(decode(in), reference(in)) << "byte " << k << " = " << int{b};
        in.erase(k, 1);
        ASSERT_EQ(decode(in), reference(in)) << "without byte " << k;
      }
    }
  });
}

// The decoder with exactly `in.size()` output slots (ASan sees any write
// past them), with or without the block paths.
Decoded decode_exact(std::string_view in, bool bytewise) {
  std::vector<std::uint32_t> out(in.size());
  std::size_t count = 12345;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  const std::size_t used =
      bytewise ? simd::decode_utf8_bytewise(bytes, in.size(), out.data(), &count)
               : vorlen_simd_decode_utf8_until_control_seq(bytes, in.size(), out.data(), &count);
  EXPECT_LE(count, in.size());
  out.resize(std::min(count, out.size()));
  return {used, out};
}

// Mostly well-formed characters of every length (the block path's input),
// with an ill-formed piece or an ESC in `bad_percent` of the pieces.
std::string random_block_text(std::mt19937& rng, std::size_t len, int bad_percent) {
  static const char* const good[] = {
      "a", "plain ", "\r\n", "\x7f", "\xc2\x80", "\xc3\xa9", "\xdf\xbf", "e\xcc\x81",
      "\xe0\xa0\x80", "\xe4\xb8\xad", "\xe6\x96\x87", "\xed\x9f\xbf", "\xee\x80\x80",
      "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",
      "\xf3\xbf\xbf\xbf", "\xf4\x8f\xbf\xbf",
  };
  static const char* const bad[] = {
      "\x1b", "\x80", "\xbf", "\xc0\xaf", "\xc1\x81", "\xc3", "\xe0\x9f\x80", "\xe4\xb8",
      "\xed\xa0\x80", "\xf0\x8f\xbf\xbf", "\xf0\x9f\x98", "\xf4\x90\x80\x80", "\xf5", "\xff",
      "\xc0\x80", "\xf5\x80\x80\x80", "\xf7\xbf\xbf\xbf", "\xff\x80\x80\x80",
  };
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> pick_good(0, std::size(good) - 1);
  std::uniform_int_distribution<std::size_t> pick_bad(0, std::size(bad) - 1);
  std::string s;
  while (s.size() < len) s += percent(rng) < bad_percent ? bad[pick_bad(rng)] : good[pick_good(rng)];
  return s;
}

TEST(Utf8BlockPath, MatchesTheBytewisePathOnRandomText) {
  std::mt19937 rng(20261217);
  std::vector<std::string> inputs;
  for (int bad : {0, 1, 5, 20, 60}) {
    for (int i = 0; i < 80; ++i) {
      inputs.push_back(random_block_text(rng, std::uniform_int_distribution<std::size_t>(0, 400)(rng), bad));
    }
  }
  for_each_target([&] {
    for (const auto& in : inputs) {
      const Decoded slow = decode_exact(in, true);
      ASSERT_EQ(decode_exact(in, false), slow) << ::testing::PrintToString(in);
      ASSERT_EQ(reference(in), slow) << ::testing::PrintToString(in);
    }
  });
}

// Every start and end offset moves block boundaries and the stretch end
// across every character.
TEST(Utf8BlockPath, MatchesTheBytewisePathAtEveryCut) {
  std::mt19937 rng(17);
  std::vector<std::string> inputs;
  for (int bad : {0, 0, 3, 10}) inputs.push_back(random_block_text(rng, 96, bad));
  for_each_target([&] {
    for (const auto& text : inputs) {
      const std::string_view all(text);
      for (std::size_t from = 0; from < 20; ++from) {
        for (std::size_t to = from; to <= all.size(); ++to) {
          const std::string_view in = all.substr(from, to - from);
          ASSERT_EQ(decode_exact(in, false), decode_exact(in, true))
              << ::testing::PrintToString(std::string(in));
        }
      }
    }
  });
}

TEST(Utf8BlockPath, StopsAtEscInEveryPosition) {
  std::mt19937 rng(1216);
  std::vector<std::string> inputs;
  for (int bad : {0, 0, 5}) inputs.push_back(random_block_text(rng, 80, bad));
  for_each_target([&] {
    for (const auto& text : inputs) {
      for (std::size_t k = 0; k <= text.size(); ++k) {
        std::string in = text;
        in.insert(k, 1, '\x1b');
        Decoded want = decode_exact(in, true);
        ASSERT_EQ(decode_exact(in, false), want) << "ESC inserted at " << k;
        ASSERT_LE(want.consumed, k);
        if (k == text.size()) continue;
        in = text;
        in[k] = '\x1b';
        want = decode_exact(in, true);
        ASSERT_EQ(decode_exact(in, false), want) << "ESC replaces byte " << k;
        ASSERT_LE(want.consumed, k);
      }
    }
  });
}

// The byte-wise decoder used across chunk ends must agree with the block
// decoder on every short sequence.
TEST(Utf8Differential, ByteDecoderAgreesWithBlockDecoder) {
  const std::uint8_t probes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  auto byte_decode = [](std::string_view s) {
    std::vector<std::uint32_t> out;
    terminal::Utf8Decoder d;
    for (char ch : s) {
      const auto b = static_cast<std::uint8_t>(ch);
      const std::uint8_t before = d.state;
      if (d.next(b) == terminal::Utf8Decoder::kAccept) {
        out.push_back(d.codepoint);
        d.reset();
      } else if (d.state == terminal::Utf8Decoder::kReject) {
        d.reset();
        out.push_back(R);
        // A byte that broke a character may start the next one.
        if (before == terminal::Utf8Decoder::kAccept) continue;
        if (d.next(b) == terminal::Utf8Decoder::kReject) {
          d.reset();
          out.push_back(R);
        } else if (d.state == terminal::Utf8Decoder::kAccept) {
          out.push_back(d.codepoint);
          d.reset();
        }
      }
    }
    return out;
  };
  auto check = [&](const std::string& s) {
    const std::string in = s + "Z";
    ASSERT_EQ(byte_decode(in), decode(in).cps) << ::testing::PrintToString(in);
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      if (a != 0x1B && b != 0x1B) check({static_cast<char>(a), static_cast<char>(b)});
    }
  }
  for (int a = 0xC0; a < 256; ++a) {
    for (auto b : probes) {
      for (auto c : probes) check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  for (int a : {0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5}) {
    for (auto b : probes) {
      for (auto c : probes) {
        for (auto d : probes) {
          check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
        }
      }
    }
  }
}

TEST(Utf8Stream, ChunkedAtEveryOffsetGivesTheSameCalls) {
  const std::string input =
      "h\xc3\xa9llo\r\n\xe4\xb8\xad\x1b[38:5:196m\xf0\x9f\x98\x80\x1b]2;t\xc3\xa9\x07"
      "\xe2\x82\x1b[H\x85\xc2\x85" "a\x1bP1$qm\x1b\\\x1b_Gf=1;AA\x9c\xe2\x94\x80\xe2";
  terminal::stream::Stream<test::CallRecorder> whole;
  whole.write(input);
  ASSERT_FALSE(whole.handler.calls.empty());
  for_each_target([&] {
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      terminal::stream::Stream<test::CallRecorder> s;
      s.write(std::string_view(input).substr(0, cut));
      s.write(std::string_view(input).substr(cut));
      ASSERT_EQ(s.handler.calls, whole.handler.calls) << "cut at " << cut;
    }
  });
}

TEST(Utf8Stream, CharacterSplitAcrossWrites) {
  struct C {
    std::vector<std::string> writes;
    std::vector<std::string> calls;
  };
  const C cases[] = {
      {{"\xe2\x94", "\x80"}, {"print \xe2\x94\x80"}},
      {{"\xe2", "A"}, {"print \xef\xbf\xbd" "A"}},
      {{"\xf0\x9f", "\x98"}, {}},
      {{"\xf0\x9f", "\x98", "\x80"}, {"print \xf0\x9f\x98\x80"}},
      {{"\xf0\x9f", "\x1b[A"}, {"print \xef\xbf\xbd", "cursor_up 1"}},
      {{"\xe2\x94", "\xc3\xa9"}, {"print \xef\xbf\xbd\xc3\xa9"}},
      {{"\xe2\x94", "\xff" "a"}, {"print \xef\xbf\xbd\xef\xbf\xbd" "a"}},
      {{"\x9b" "1m"}, {"print \xef\xbf\xbd" "1m"}},
      {{"\xc2\x85"}, {}},
      {{"a\x7f" "b"}, {"print a\x7f" "b"}},
  };
  for (const auto& c : cases) {
    terminal::stream::Stream<test::CallRecorder> s;
    for (const auto& w : c.writes) s.write(w);
    EXPECT_EQ(s.handler.calls, c.calls) << c.writes.front();
  }
}

}  // namespace
}  // namespace vorlen
