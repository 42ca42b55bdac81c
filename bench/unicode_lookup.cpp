// Width and grapheme-break lookups per code point, as the print path uses them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unicode/grapheme.hpp"
#include "unicode/width.hpp"

namespace {

enum Text { kAscii, kCjk, kEmoji, kMixed };

std::vector<char32_t> make_text(Text kind) {
  std::mt19937 rng(42);
  std::vector<char32_t> out;
  out.reserve(4096);
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) {
    return static_cast<char32_t>(std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng));
  };
  while (out.size() < 4096) {
    switch (kind) {
      case kAscii: out.push_back(pick(0x20, 0x7E)); break;
      case kCjk: out.push_back(pick(0x4E00, 0x9FFF)); break;
      case kEmoji:
        // Plain emoji, skin tones, ZWJ families and flags.
        switch (pick(0, 3)) {
          case 0: out.push_back(pick(0x1F600, 0x1F64F)); break;
          case 1: out.insert(out.end(), {pick(0x1F466, 0x1F469), pick(0x1F3FB, 0x1F3FF)}); break;
          case 2: out.insert(out.end(), {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}); break;
          default: out.insert(out.end(), {pick(0x1F1E6, 0x1F1FF), pick(0x1F1E6, 0x1F1FF)}); break;
        }
        break;
      case kMixed: {
        const char32_t pool[] = {'a', 0xE9, 0x301, 0x4E2D, 0x1F600, 0xFE0F, 0x0915, 0x094D, 0xAC00};
        out.push_back(pool[pick(0, 8)]);
        break;
      }
    }
  }
  return out;
}

void BM_PrintWidth(benchmark::State& state, Text kind) {
  auto text = make_text(kind);
  for (auto _ : state) {
    unsigned sum = 0;
    for (char32_t cp : text) sum += vorlen::unicode::print_width(cp);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Properties(benchmark::State& state, Text kind) {
  auto text = make_text(kind);
  for (auto _ : state) {
    unsigned sum = 0;
    for (char32_t cp : text) sum += vorlen::unicode::properties(cp).bits;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_GraphemeBreak(benchmark::State& state, Text kind) {
  auto text = make_text(kind);
  for (auto _ : state) {
    vorlen::unicode::grapheme::BreakState bs = 0;
    unsigned breaks = 0;
    for (std::size_t i = 1; i < text.size(); ++i)
      breaks += vorlen::unicode::grapheme::grapheme_break(text[i - 1], text[i], bs);
    benchmark::DoNotOptimize(breaks);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (text.size() - 1)));
}

// Streaming with the previous code point's class kept, as a printer that
// already looked up each code point's record does.
void BM_GraphemeBreakCachedClass(benchmark::State& state, Text kind) {
  auto text = make_text(kind);
  for (auto _ : state) {
    vorlen::unicode::grapheme::BreakState bs = 0;
    unsigned breaks = 0;
    auto prev = vorlen::unicode::properties(text[0]).grapheme_boundary_class();
    for (std::size_t i = 1; i < text.size(); ++i) {
      auto cls = vorlen::unicode::properties(text[i]).grapheme_boundary_class();
      breaks += vorlen::unicode::grapheme::break_classes(prev, cls, bs);
      prev = cls;
    }
    benchmark::DoNotOptimize(breaks);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (text.size() - 1)));
}

#define TEXTS(fn)                            \
  BENCHMARK_CAPTURE(fn, ascii, kAscii);      \
  BENCHMARK_CAPTURE(fn, cjk, kCjk);          \
  BENCHMARK_CAPTURE(fn, emoji, kEmoji);      \
  BENCHMARK_CAPTURE(fn, mixed, kMixed)

TEXTS(BM_PrintWidth);
TEXTS(BM_Properties);
TEXTS(BM_GraphemeBreak);
TEXTS(BM_GraphemeBreakCachedClass);

}  // namespace

BENCHMARK_MAIN();
