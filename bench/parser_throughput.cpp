// Throughput of the parser with the UTF-8 decoders, driven like the write
// loop with a handler that does nothing, on 64 MiB corpora fed in 64 KiB
// chunks. libvterm's parser (callbacks only, no screen) runs as a reference
// where it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stream_model.hpp"

#ifdef TARNVALE_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kCorpusSize = 64u << 20;
constexpr std::size_t kChunk = 64u << 10;

enum class Corpus { ascii, sgr, utf8, redraw };

const char* const kWords[] = {"the",  "quick", "brown",  "fox",     "jumps", "over",  "lazy",
                              "dog",  "make",  "build",  "compile", "error", "warn",  "ok",
                              "main", "test",  "return", "value",   "page",  "screen"};

// Mixed-script pieces: CJK, emoji, combining marks, accented Latin, Greek.
const char* const kUtf8Words[] = {"\xe4\xb8\xad\xe6\x96\x87",      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                  "\xf0\x9f\x98\x80",              "\xf0\x9f\x9a\x80\xf0\x9f\x8e\x89",
                                  "e\xcc\x81t\xc3\xa9",            "na\xc3\xafve",
                                  "\xce\xb1\xce\xb2\xce\xb3",      "stra\xc3\x9f" "e",
                                  "\xed\x95\x9c\xea\xb8\x80",      "text"};

std::string make_corpus(Corpus kind) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<std::size_t> uword(0, std::size(kUtf8Words) - 1);
  std::uniform_int_distribution<int> colour(0, 255);
  std::uniform_int_distribution<int> row(1, 50);
  std::uniform_int_distribution<int> col(1, 200);
  std::string s;
  s.reserve(kCorpusSize + 4096);
  std::size_t line = 0;
  while (s.size() < kCorpusSize) {
    switch (kind) {
      case Corpus::ascii:
        line = 0;
        while (line < 80) {
          const std::string_view w = kWords[word(rng)];
          s += w;
          s += ' ';
          line += w.size() + 1;
        }
        s += "\r\n";
        break;
      case Corpus::sgr:
        for (int i = 0; i < 10; ++i) {
          if (i % 3 == 0) {
            s += "\x1b[1;38;2;" + std::to_string(colour(rng)) + ';' + std::to_string(colour(rng)) +
                 ';' + std::to_string(colour(rng)) + 'm';
          } else {
            s += "\x1b[38;5;" + std::to_string(colour(rng)) + 'm';
          }
          s += kWords[word(rng)];
          s += "\x1b[0m ";
        }
        s += "\r\n";
        break;
      case Corpus::utf8:
        for (int i = 0; i < 12; ++i) {
          s += i % 2 == 0 ? kUtf8Words[uword(rng)] : kWords[word(rng)];
          s += ' ';
        }
        s += "\r\n";
        break;
      case Corpus::redraw:
        s += "\x1b[" + std::to_string(row(rng)) + ';' + std::to_string(col(rng)) + 'H';
        s += kWords[word(rng)];
        s += ' ';
        s += kWords[word(rng)];
        s += "\x1b[K";
        if (line++ % 8 == 0) s += "\x1b[?25l\x1b[7m status \x1b[27m\x1b[?25h";
        break;
    }
  }
  s.resize(kCorpusSize);
  return s;
}

const std::string& corpus(Corpus kind) {
  static const std::string ascii = make_corpus(Corpus::ascii);
  static const std::string sgr = make_corpus(Corpus::sgr);
  static const std::string utf8 = make_corpus(Corpus::utf8);
  static const std::string redraw = make_corpus(Corpus::redraw);
  switch (kind) {
    case Corpus::ascii:
      return ascii;
    case Corpus::sgr:
      return sgr;
    case Corpus::utf8:
      return utf8;
    case Corpus::redraw:
      break;
  }
  return redraw;
}

struct NoopHandler {
  std::uint64_t seen = 0;
  void print(std::uint32_t cp) { seen += cp; }
  void print_slice(std::span<const std::uint32_t> cps) { seen += cps.size(); }
  void execute(std::uint8_t b) { seen += b; }
  template <class Action>
  void action(const Action& a) {
    seen += static_cast<std::uint8_t>(a.tag);
  }
};

void BM_Parser(benchmark::State& state, Corpus kind) {
  const std::string& data = corpus(kind);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  NoopHandler h;
  vorlen::test::StreamModel<NoopHandler> model(h);
  for (auto _ : state) {
    for (std::size_t off = 0; off < data.size(); off += kChunk) {
      model.write({bytes + off, std::min(kChunk, data.size() - off)});
    }
    benchmark::DoNotOptimize(h.seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(BM_Parser, ascii, Corpus::ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parser, sgr, Corpus::sgr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parser, utf8, Corpus::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parser, redraw, Corpus::redraw)->Unit(benchmark::kMillisecond);

// The SIMD decoder alone, over 4 KiB slices as the write loop calls it.
void BM_Utf8Decode(benchmark::State& state, Corpus kind) {
  const std::string& data = corpus(kind);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::vector<std::uint32_t> out(4096);
  std::size_t total = 0;
  for (auto _ : state) {
    for (std::size_t off = 0; off < data.size();) {
      std::size_t count = 0;
      const std::size_t n = std::min<std::size_t>(4096, data.size() - off);
      std::size_t used = vorlen_simd_decode_utf8_until_control_seq(bytes + off, n, out.data(), &count);
      total += count;
      off += used == 0 ? 1 : used;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(BM_Utf8Decode, ascii, Corpus::ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8Decode, utf8, Corpus::utf8)->Unit(benchmark::kMillisecond);

#ifdef TARNVALE_HAVE_VTERM
// libvterm's parser alone: callbacks that count and return handled. The
// text callback takes the run up to the next C0 control or DEL (the parser
// hands it everything that follows); no UTF-8 decoding happens there.
std::uint64_t g_vterm_seen = 0;
int vt_text(const char* bytes, size_t len, void*) {
  std::size_t n = 0;
  while (n < len && static_cast<unsigned char>(bytes[n]) >= 0x20 && bytes[n] != 0x7F) ++n;
  g_vterm_seen += n;
  return static_cast<int>(n);
}
int vt_control(unsigned char c, void*) {
  g_vterm_seen += c;
  return 1;
}
int vt_escape(const char*, size_t len, void*) {
  g_vterm_seen += len;
  return 1;
}
int vt_csi(const char*, const long[], int argcount, const char*, char, void*) {
  g_vterm_seen += static_cast<std::uint64_t>(argcount);
  return 1;
}

void BM_VtermParser(benchmark::State& state, Corpus kind) {
  const std::string& data = corpus(kind);
  VTerm* vt = vterm_new(50, 200);
  vterm_set_utf8(vt, 1);
  VTermParserCallbacks cbs{};
  cbs.text = vt_text;
  cbs.control = vt_control;
  cbs.escape = vt_escape;
  cbs.csi = vt_csi;
  vterm_parser_set_callbacks(vt, &cbs, nullptr);
  for (auto _ : state) {
    for (std::size_t off = 0; off < data.size(); off += kChunk) {
      vterm_input_write(vt, data.data() + off, std::min(kChunk, data.size() - off));
    }
    benchmark::DoNotOptimize(g_vterm_seen);
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK_CAPTURE(BM_VtermParser, ascii, Corpus::ascii)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtermParser, sgr, Corpus::sgr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtermParser, utf8, Corpus::utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VtermParser, redraw, Corpus::redraw)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
