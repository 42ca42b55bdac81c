// Feeds arbitrary bytes through the parser and the UTF-8 decoders, once whole
// and once cut at pseudo-random points, and requires identical actions. The
// SIMD decoder must also give the same result on every vector target.
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "simd/utf8.hpp"
#include "stream_model.hpp"
#include "vorlen/simd.h"

namespace {

using Model = vorlen::test::StreamModel<vorlen::test::RecordingHandler>;

std::vector<std::string> run(std::span<const std::uint8_t> data, const std::vector<std::size_t>& cuts) {
  vorlen::test::RecordingHandler h;
  Model m(h);
  std::size_t prev = 0;
  for (std::size_t cut : cuts) {
    m.write(data.subspan(prev, cut - prev));
    prev = cut;
  }
  m.write(data.subspan(prev));
  return std::move(h.events);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "parser_fuzz: %s\n", what);
  std::abort();
}

void check_targets(std::span<const std::uint8_t> data) {
  std::vector<std::uint32_t> want(data.size() + 1), got(data.size() + 1);
  std::size_t want_count = 0;
  const std::size_t want_used =
      vorlen_simd_decode_utf8_until_control_seq(data.data(), data.size(), want.data(), &want_count);
  const std::int64_t targets = vorlen::simd::compiled_targets() & hwy::SupportedTargets();
  for (std::int64_t bit = 1; bit != 0 && bit <= targets; bit <<= 1) {
    if ((targets & bit) == 0) continue;
    hwy::SetSupportedTargetsForTest(bit);
    std::size_t count = 0;
    const std::size_t used =
        vorlen_simd_decode_utf8_until_control_seq(data.data(), data.size(), got.data(), &count);
    if (used != want_used || count != want_count ||
        !std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(count), got.begin()))
      fail("vector targets disagree");
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::span<const std::uint8_t> data(bytes, size);
  check_targets(data);

  const auto whole = run(data, {});
  // Cut points from a small generator seeded by the input itself.
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size && i < 16; ++i) seed = (seed ^ bytes[i]) * 16777619u;
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  while (size > 0) {
    seed = seed * 1664525u + 1013904223u;
    at += 1 + (seed >> 16) % 7;
    if (at >= size) break;
    cuts.push_back(at);
  }
  if (run(data, cuts) != whole) fail("split input gives different actions");
  // Every single cut as well, for short inputs.
  if (size <= 64) {
    for (std::size_t cut = 0; cut <= size; ++cut) {
      if (run(data, {cut}) != whole) fail("input cut once gives different actions");
    }
  }
  return 0;
}
