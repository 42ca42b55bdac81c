// UTF-8 to code points up to the next ESC, compiled for the AVX2, SSE4 and
// SSSE3 targets (plus Highway's portable baseline) and dispatched at run time.
// Every target gives the same result; only the block width differs.
//
// After the leading ASCII run, 16-byte blocks that start at a character are
// validated on byte lanes; a well-formed block has its characters gathered
// into 32-bit lanes by shuffle tables keyed by the lead-byte mask, and any
// other block goes through the byte-wise path, which alone decides the
// replacement of ill-formed input.

// AVX-512 builds are not wanted: AVX2 is the widest decoder.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_AVX3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/utf8.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

// Tables shared by every target's code.
#ifndef VORLEN_SIMD_UTF8_TABLES
#define VORLEN_SIMD_UTF8_TABLES
namespace vorlen::utf8_tables {

// Byte shuffles that gather characters into 32-bit lanes, by block half,
// by the 8-bit mask of the lead bytes in that half, and by group of four
// characters: lane j of group g holds the bytes of the half's (4g+j)-th
// character big-endian, lead byte on top, capped at the block end (bytes
// past the block belong to no whole character and are shifted out).
struct GatherTable {
  std::uint8_t idx[2][256][2][16];
};
constexpr GatherTable make_gather_table() {
  GatherTable t{};
  for (unsigned half = 0; half < 2; ++half) {
    for (unsigned m = 0; m < 256; ++m) {
      unsigned n = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((m >> bit & 1) == 0) continue;
        const unsigned pos = half * 8 + bit;
        for (unsigned k = 0; k < 4; ++k) {
          const unsigned at = pos + 3 - k;
          t.idx[half][m][n / 4][(n % 4) * 4 + k] = static_cast<std::uint8_t>(at > 15 ? 15 : at);
        }
        ++n;
      }
    }
  }
  return t;
}
alignas(16) constexpr GatherTable kGather = make_gather_table();

}  // namespace vorlen::utf8_tables
#endif

HWY_BEFORE_NAMESPACE();
namespace vorlen {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint8_t kEsc = 0x1B;

HWY_INLINE bool is_cont(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence a lead byte starts; 0 for bytes that
// cannot start one (continuations, C0, C1, F5-FF).
HWY_INLINE std::size_t sequence_length(std::uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// Allowed range of the second byte after a lead byte.
HWY_INLINE void second_range(std::uint8_t lead, std::uint8_t& lo, std::uint8_t& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  if (lead == 0xED) hi = 0x9F;
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
}

// Widens one block of bytes into as many code points.
HWY_INLINE void widen_block(const std::uint8_t* in, std::uint32_t* out) {
  const hn::ScalableTag<std::uint32_t> d32;
  const hn::Rebind<std::uint8_t, decltype(d32)> d8q;
  const hn::ScalableTag<std::uint8_t> d8;
  const std::size_t w = hn::Lanes(d8);
  const std::size_t n32 = hn::Lanes(d32);
  for (std::size_t k = 0; k < w; k += n32) {
    hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8q, in + k)), d32, out + k);
  }
}

// Position of the first ESC at or after `from`, or `len`.
HWY_INLINE std::size_t find_esc(const std::uint8_t* in, std::size_t from, std::size_t len) {
  const hn::ScalableTag<std::uint8_t> d8;
  const std::size_t w = hn::Lanes(d8);
  const auto esc = hn::Set(d8, kEsc);
  std::size_t i = from;
  for (; i + w <= len; i += w) {
    const intptr_t p = hn::FindFirstTrue(d8, hn::Eq(hn::LoadU(d8, in + i), esc));
    if (p >= 0) return i + static_cast<std::size_t>(p);
  }
  for (; i < len; ++i) {
    if (in[i] == kEsc) return i;
  }
  return len;
}

}  // namespace

// Length of the maximal subpart of an ill-formed sequence at `bytes`.
std::size_t MaximalSubpart(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return 0;
  const std::uint8_t b0 = bytes[0];
  if (b0 < 0xC2 || b0 > 0xF4) return 1;
  if (n == 1) return 1;
  std::uint8_t lo, hi;
  second_range(b0, lo, hi);
  if (bytes[1] < lo || bytes[1] > hi) return 1;
  if (b0 < 0xE0) return 2;
  if (n == 2 || !is_cont(bytes[2])) return 2;
  if (b0 < 0xF0) return 3;
  if (n == 3 || !is_cont(bytes[3])) return 3;
  return 4;
}

namespace {

// Decodes the character at in[i] (i < end, no ESC before end) into out[o],
// U+FFFD for the maximal subpart of an ill-formed one; returns the position
// after it.
HWY_INLINE std::size_t decode_one(const std::uint8_t* in, std::size_t i, std::size_t end,
                                  std::uint32_t* out, std::size_t& o) {
  const std::uint8_t b0 = in[i];
  if (b0 < 0x80) {
    out[o++] = b0;
    return i + 1;
  }
  const std::size_t need = sequence_length(b0);
  const std::size_t avail = end - i;
  bool ok = need != 0 && avail >= need;
  if (ok) {
    std::uint8_t lo, hi;
    second_range(b0, lo, hi);
    ok = in[i + 1] >= lo && in[i + 1] <= hi;
    for (std::size_t k = 2; ok && k < need; ++k) ok = is_cont(in[i + k]);
  }
  if (!ok) {
    out[o++] = kReplacement;
    return i + MaximalSubpart(in + i, avail);
  }
  std::uint32_t cp;
  switch (need) {
    case 2:
      cp = (std::uint32_t{b0} & 0x1F) << 6 | (in[i + 1] & 0x3Fu);
      break;
    case 3:
      cp = (std::uint32_t{b0} & 0x0F) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
      break;
    default:
      cp = (std::uint32_t{b0} & 0x07) << 18 | (in[i + 1] & 0x3Fu) << 12 |
           (in[i + 2] & 0x3Fu) << 6 | (in[i + 3] & 0x3Fu);
      break;
  }
  out[o++] = cp;
  return i + need;
}

#if HWY_TARGET != HWY_SCALAR

// Block of the byte-lane decoder. Its stores stay below out + o + 16 (o no
// further than the block's input position), so a whole block of input is
// all it needs.
constexpr std::size_t kBlock = 16;

// By high nibble of a byte: its payload bits, and for a lead byte the right
// shift that moves its character's last byte to the bottom of the lane.
alignas(16) constexpr std::uint8_t kPayloadMask[16] = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
                                                       0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};
alignas(16) constexpr std::uint8_t kLeadShift[16] = {24, 24, 24, 24, 24, 24, 24, 24,
                                                     0,  0,  0,  0,  16, 16, 8,  0};

// Validation by nibbles. Leads that start nothing: C0 and C1 (high C, low
// 0-1, bit 0), F5-FF (high F, low 5-F, bit 1).
alignas(16) constexpr std::uint8_t kBadLeadHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2};
alignas(16) constexpr std::uint8_t kBadLeadLow[16] = {1, 1, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
// Second bytes: the previous byte's high nibble picks the E (bits 0-3) or
// F (bits 4-7) row, its low nibble the forbidden high nibbles 8-B of the
// byte (E0: 8-9, ED: A-B, F0: 8, F4: 9-B), one bit each.
alignas(16) constexpr std::uint8_t kNarrowLeadHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0, 0x0F, 0xF0};
alignas(16) constexpr std::uint8_t kNarrowLeadLow[16] = {0x13, 0, 0, 0, 0xE0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0x0C, 0, 0};
alignas(16) constexpr std::uint8_t kSecondHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                      0x11, 0x22, 0x44, 0x88, 0, 0, 0, 0};

// Decodes the whole characters of the 16 bytes at `in` (a character
// boundary inside the stretch, with o <= its input position) when they are
// all well-formed: returns the bytes consumed (13-16, a character cut by
// the block end stays), or 0 when the block needs the byte-wise path.
HWY_INLINE std::size_t decode_block(const std::uint8_t* in, std::uint32_t* out, std::size_t& o) {
  const hn::Full128<std::uint8_t> d;
  const hn::Full128<std::int8_t> di;
  const auto v = hn::LoadU(d, in);
  const auto vi = hn::BitCast(di, v);
  if (hn::AllFalse(di, hn::Lt(vi, hn::Zero(di)))) {
    const hn::Full128<std::uint32_t> d32;
    const hn::Full32<std::uint8_t> d8q;
    for (std::size_t k = 0; k < kBlock; k += 4) {
      hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8q, in + k)), d32, out + o + k);
    }
    o += kBlock;
    return kBlock;
  }
  const auto zero = hn::Zero(d);
  const auto is_cont = hn::RebindMask(d, hn::Lt(vi, hn::Set(di, -64)));
  const auto prev1 = hn::ShiftLeftBytes<1>(d, v);
  const auto prev2 = hn::ShiftLeftBytes<2>(d, v);
  const auto prev3 = hn::ShiftLeftBytes<3>(d, v);
  // A byte continues a character exactly when one of the three before it
  // leads a character long enough to reach it (nothing reaches byte 0).
  const auto reach = hn::Or(hn::Or(hn::SaturatedSub(prev1, hn::Set(d, 0xBF)),
                                   hn::SaturatedSub(prev2, hn::Set(d, 0xDF))),
                            hn::SaturatedSub(prev3, hn::Set(d, 0xEF)));
  const auto bad = hn::Xor(hn::Ne(reach, zero), is_cont);
  // Nibble tables, ANDed: a bit left over marks a lead that starts nothing
  // (C0, C1, F5-FF) or a second byte outside the narrowed range after E0,
  // ED, F0 or F4 (overlong, surrogate, above U+10FFFF).
  const auto nibble = hn::ShiftRight<4>(v);
  const auto low = hn::And(v, hn::Set(d, 0x0F));
  const auto prev_nibble = hn::ShiftLeftBytes<1>(d, nibble);
  const auto prev_low = hn::ShiftLeftBytes<1>(d, low);
  const auto lead_error = hn::And(hn::TableLookupBytes(hn::Load(d, kBadLeadHigh), nibble),
                                  hn::TableLookupBytes(hn::Load(d, kBadLeadLow), low));
  const auto second_error = hn::And(hn::And(hn::TableLookupBytes(hn::Load(d, kNarrowLeadHigh), prev_nibble),
                                            hn::TableLookupBytes(hn::Load(d, kNarrowLeadLow), prev_low)),
                                    hn::TableLookupBytes(hn::Load(d, kSecondHigh), nibble));
  const auto errors = hn::Or(hn::VecFromMask(d, bad), hn::Or(lead_error, second_error));
  if (!hn::AllTrue(d, hn::Eq(errors, zero))) return 0;

  // A character cut by the block end starts at byte 15, 14 or 13 (at most
  // one of them in well-formed text). Taken from the bytes themselves, so
  // that the next block's position waits for little.
  const std::size_t used = kBlock - std::size_t{in[15] >= 0xC0} - 2 * std::size_t{in[14] >= 0xE0} -
                           3 * std::size_t{in[13] >= 0xF0};
  std::uint8_t bits[8] = {};
  hn::StoreMaskBits(d, hn::Not(is_cont), bits);
  const std::uint32_t leads = (bits[0] | std::uint32_t{bits[1]} << 8) & ((1u << used) - 1);

  const hn::Full128<std::uint32_t> d32;
  const auto payload = hn::And(v, hn::TableLookupBytes(hn::Load(d, kPayloadMask), nibble));
  const auto shift = hn::TableLookupBytes(hn::Load(d, kLeadShift), nibble);
  std::uint32_t* dst = out + o;
  const unsigned m0 = leads & 0xFF;
  const unsigned m1 = leads >> 8;
  const auto n0 = static_cast<unsigned>(__builtin_popcount(m0));
#if HWY_TARGET == HWY_AVX2
  // Both halves at once, both groups always: no branch on the mix of
  // character lengths. Later stores overwrite the unused lanes of earlier
  // ones.
  const hn::Full256<std::uint8_t> d2;
  const hn::Full256<std::uint32_t> d2_32;
  const auto payload2 = hn::Combine(d2, payload, payload);
  const auto shift2 = hn::Combine(d2, shift, shift);
  const auto low_bytes = hn::Set(d2_32, 0x00FF00FFu);
  const auto high_bytes = hn::Set(d2_32, 0x3FC03FC0u);
  const auto low_half = hn::Set(d2_32, 0xFFFFu);
  auto group = [&](unsigned g) {
    const auto idx = hn::Combine(d2, hn::Load(d, utf8_tables::kGather.idx[1][m1][g]),
                                 hn::Load(d, utf8_tables::kGather.idx[0][m0][g]));
    const auto w = hn::BitCast(d2_32, hn::TableLookupBytes(payload2, idx));
    const auto by = hn::ShiftRight<24>(hn::BitCast(d2_32, hn::TableLookupBytes(shift2, idx)));
    const auto y = hn::Shr(w, by);
    const auto pairs = hn::Or(hn::And(y, low_bytes), hn::And(hn::ShiftRight<2>(y), high_bytes));
    return hn::Or(hn::And(pairs, low_half), hn::ShiftLeft<12>(hn::ShiftRight<16>(pairs)));
  };
  const auto first = group(0);
  const auto second = group(1);
  hn::StoreU(hn::LowerHalf(d32, first), d32, dst);
  hn::StoreU(hn::LowerHalf(d32, second), d32, dst + 4);
  hn::StoreU(hn::UpperHalf(d32, first), d32, dst + n0);
  hn::StoreU(hn::UpperHalf(d32, second), d32, dst + n0 + 4);
  dst += n0 + static_cast<unsigned>(__builtin_popcount(m1));
#else
  const auto low_bytes = hn::Set(d32, 0x00FF00FFu);
  const auto high_bytes = hn::Set(d32, 0x3FC03FC0u);
  const auto low_half = hn::Set(d32, 0xFFFFu);
  // Four characters per group: lanes of payload bits, lead on top, moved
  // down to the character's last byte and joined six bits a byte.
  auto group = [&](const std::uint8_t* table, std::uint32_t* to) {
    const auto idx = hn::Load(d, table);
    const auto w = hn::BitCast(d32, hn::TableLookupBytes(payload, idx));
    const auto by = hn::ShiftRight<24>(hn::BitCast(d32, hn::TableLookupBytes(shift, idx)));
    const auto y = hn::Shr(w, by);
    const auto pairs = hn::Or(hn::And(y, low_bytes), hn::And(hn::ShiftRight<2>(y), high_bytes));
    hn::StoreU(hn::Or(hn::And(pairs, low_half), hn::ShiftLeft<12>(hn::ShiftRight<16>(pairs))), d32, to);
  };
  group(utf8_tables::kGather.idx[0][m0][0], dst);
  if (n0 > 4) group(utf8_tables::kGather.idx[0][m0][1], dst + 4);
  dst += n0;
  group(utf8_tables::kGather.idx[1][m1][0], dst);
  const auto n1 = static_cast<unsigned>(__builtin_popcount(m1));
  if (n1 > 4) group(utf8_tables::kGather.idx[1][m1][1], dst + 4);
  dst += n1;
#endif
  o = static_cast<std::size_t>(dst - out);
  return used;
}

#endif  // HWY_TARGET != HWY_SCALAR

// Converts in[start, end) (no ESC inside) to code points at out[o...];
// returns the new output position. kBlocks selects the byte-lane path for
// well-formed blocks; without it every character goes the byte-wise way.
template <bool kBlocks = true>
std::size_t convert_stretch(const std::uint8_t* in, std::size_t start, std::size_t end,
                            std::uint32_t* out, std::size_t o) {
  const hn::ScalableTag<std::uint8_t> d8;
  const hn::ScalableTag<std::int8_t> di8;
  const std::size_t w = hn::Lanes(d8);
  std::size_t i = start;
#if HWY_TARGET != HWY_SCALAR
  while (kBlocks && end - i >= kBlock) {
    const std::size_t used = decode_block(in + i, out, o);
    if (used != 0) {
      i += used;
      continue;
    }
    // Ill-formed bytes: the byte-wise path takes the block.
    const std::size_t stop = i + kBlock;
    while (i < stop) i = decode_one(in, i, end, out, o);
  }
#endif
  while (i < end) {
    if (kBlocks && in[i] < 0x80 && end - i >= w) {
      // ASCII run: widen a whole block, keep the part before the first
      // non-ASCII byte (o <= i, so the block stays inside the output).
      const auto v = hn::BitCast(di8, hn::LoadU(d8, in + i));
      const intptr_t p = hn::FindFirstTrue(di8, hn::Lt(v, hn::Zero(di8)));
      widen_block(in + i, out + o);
      const std::size_t step = p < 0 ? w : static_cast<std::size_t>(p);
      i += step;
      o += step;
      continue;
    }
    i = decode_one(in, i, end, out, o);
  }
  return o;
}

}  // namespace

// Continues decoding from the first non-ASCII byte at `start`; everything
// before it is ASCII and already in the output at the same positions.
template <bool kBlocks = true>
std::size_t DecodeNonAsciiUntilControlSeq(const std::uint8_t* in, std::size_t len,
                                          std::size_t start, std::uint32_t* out,
                                          std::size_t* out_count) {
  const std::size_t e = find_esc(in, start, len);
  if (e < len) {
    // Bytes of an unfinished character before the ESC are ill-formed.
    *out_count = convert_stretch<kBlocks>(in, start, e, out, start);
    return e;
  }
  std::size_t end = len;
  const std::size_t floor = len >= 4 && len - 4 > start ? len - 4 : start;
  for (std::size_t j = len; j > floor;) {
    --j;
    if (is_cont(in[j])) continue;
    const std::uint8_t lead = in[j];
    const std::size_t have = len - j;
    if (lead >= 0xC2 && lead <= 0xF4 && sequence_length(lead) > have &&
        MaximalSubpart(in + j, have) == have) {
      end = j;  // a valid beginning: offered again with the next input
    }
    break;
  }
  *out_count = convert_stretch<kBlocks>(in, start, end, out, start);
  return end;
}

std::size_t DecodeUTF8UntilControlSeq(const std::uint8_t* in, std::size_t len,
                                      std::uint32_t* out, std::size_t* out_count) {
  const hn::ScalableTag<std::uint8_t> d8;
  const hn::ScalableTag<std::int8_t> di8;
  const std::size_t w = hn::Lanes(d8);
  const auto esc = hn::Set(di8, static_cast<std::int8_t>(kEsc));
  std::size_t i = 0;
  for (; i + w <= len; i += w) {
    const auto v = hn::BitCast(di8, hn::LoadU(d8, in + i));
    widen_block(in + i, out + i);
    const auto stop = hn::Or(hn::Eq(v, esc), hn::Lt(v, hn::Zero(di8)));
    const intptr_t p = hn::FindFirstTrue(di8, stop);
    if (p < 0) continue;
    const std::size_t pos = i + static_cast<std::size_t>(p);
    if (in[pos] == kEsc) {
      *out_count = pos;
      return pos;
    }
    return DecodeNonAsciiUntilControlSeq(in, len, pos, out, out_count);
  }
  for (; i < len; ++i) {
    const std::uint8_t b = in[i];
    if (b == kEsc) {
      *out_count = i;
      return i;
    }
    if (b >= 0x80) return DecodeNonAsciiUntilControlSeq(in, len, i, out, out_count);
    out[i] = b;
  }
  *out_count = len;
  return len;
}

// The same decoding one character at a time, for tests of the block path.
std::size_t DecodeUTF8Bytewise(const std::uint8_t* in, std::size_t len, std::uint32_t* out,
                               std::size_t* out_count) {
  return DecodeNonAsciiUntilControlSeq<false>(in, len, 0, out, out_count);
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace vorlen
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "simd/utf8.hpp"
#include "vorlen/simd.h"

namespace vorlen {
HWY_EXPORT(DecodeUTF8UntilControlSeq);
HWY_EXPORT(MaximalSubpart);
HWY_EXPORT(DecodeUTF8Bytewise);

namespace simd {

std::int64_t compiled_targets() { return HWY_TARGETS; }

std::size_t maximal_subpart(const std::uint8_t* bytes, std::size_t n) {
  return HWY_DYNAMIC_DISPATCH(MaximalSubpart)(bytes, n);
}

std::size_t decode_utf8_bytewise(const std::uint8_t* input, std::size_t length,
                                 std::uint32_t* output, std::size_t* output_count) {
  return HWY_DYNAMIC_DISPATCH(DecodeUTF8Bytewise)(input, length, output, output_count);
}

}  // namespace simd
}  // namespace vorlen

extern "C" size_t vorlen_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t length,
                                                            uint32_t* output,
                                                            size_t* output_count) {
  return HWY_DYNAMIC_DISPATCH(vorlen::DecodeUTF8UntilControlSeq)(input, length, output,
                                                                  output_count);
}

extern "C" int64_t vorlen_hwy_detect_targets(void) { return hwy::SupportedTargets(); }

#endif  // HWY_ONCE
