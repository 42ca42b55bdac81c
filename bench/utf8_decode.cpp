// The SIMD UTF-8 decoder alone on mixed text (CJK, emoji, combining marks,
// accented Latin, ASCII words, CR LF), pure ASCII and pure CJK, over 64 KiB
// slices as the write loop hands them.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vorlen/simd.h"

#include "mixed_pieces.hpp"

namespace {

constexpr std::size_t kCorpusSize = 8u << 20;
constexpr std::size_t kSlice = 64u << 10;

std::string make(int kind) {
  const auto& kPieces = bench::kMixedPieces;
  std::mt19937 rng(7);
  std::string s;
  s.reserve(kCorpusSize + 128);
  while (s.size() < kCorpusSize) {
    for (int i = 0; i < 12; ++i) {
      switch (kind) {
        case 0:
          s += kPieces[rng() % std::size(kPieces)];
          break;
        case 1:
          s += "words of plain text ";
          break;
        default:
          s += kPieces[0];
          break;
      }
    }
    s += "\r\n";
  }
  return s;
}

void BM_Decode(benchmark::State& state) {
  const std::string data = make(static_cast<int>(state.range(0)));
  // A forced vector target (0: the best one the processor has).
  hwy::SetSupportedTargetsForTest(state.range(1));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::vector<std::uint32_t> out(kSlice);
  std::size_t total = 0;
  for (auto _ : state) {
    for (std::size_t off = 0; off < data.size();) {
      std::size_t count = 0;
      const std::size_t n = std::min(kSlice, data.size() - off);
      const std::size_t used = vorlen_simd_decode_utf8_until_control_seq(bytes + off, n, out.data(), &count);
      total += count;
      off += used == 0 ? n : used;
    }
    benchmark::DoNotOptimize(total);
  }
  hwy::SetSupportedTargetsForTest(0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

}  // namespace

// Corpus (0 mixed, 1 ASCII, 2 CJK) and forced target.
BENCHMARK(BM_Decode)
    ->ArgsProduct({{0, 1, 2}, {0, HWY_SSE4}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
