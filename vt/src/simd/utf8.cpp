// UTF-8 to code points up to the next ESC, compiled for the AVX2, SSE4 and
// SSSE3 targets (plus Highway's portable baseline) and dispatched at run time.
// Every target gives the same result; only the block width differs.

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

// Converts in[start, end) (no ESC inside) to code points at out[o...];
// returns the new output position.
std::size_t convert_stretch(const std::uint8_t* in, std::size_t start, std::size_t end,
                            std::uint32_t* out, std::size_t o) {
  const hn::ScalableTag<std::uint8_t> d8;
  const hn::ScalableTag<std::int8_t> di8;
  const std::size_t w = hn::Lanes(d8);
  std::size_t i = start;
  while (i < end) {
    const std::uint8_t b0 = in[i];
    if (b0 < 0x80) {
      if (end - i >= w) {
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
      out[o++] = b0;
      ++i;
      continue;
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
      i += MaximalSubpart(in + i, avail);
      continue;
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
    i += need;
  }
  return o;
}

}  // namespace

// Continues decoding from the first non-ASCII byte at `start`; everything
// before it is ASCII and already in the output at the same positions.
std::size_t DecodeNonAsciiUntilControlSeq(const std::uint8_t* in, std::size_t len,
                                          std::size_t start, std::uint32_t* out,
                                          std::size_t* out_count) {
  const std::size_t e = find_esc(in, start, len);
  if (e < len) {
    // Bytes of an unfinished character before the ESC are ill-formed.
    *out_count = convert_stretch(in, start, e, out, start);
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
  *out_count = convert_stretch(in, start, end, out, start);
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

namespace simd {

std::int64_t compiled_targets() { return HWY_TARGETS; }

std::size_t maximal_subpart(const std::uint8_t* bytes, std::size_t n) {
  return HWY_DYNAMIC_DISPATCH(MaximalSubpart)(bytes, n);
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
