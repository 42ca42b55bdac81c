// Whole-terminal throughput: 64 MiB corpora fed in 64 KiB chunks into an
// 80x24 terminal with 10,000 rows of scrollback, against libvterm's screen
// on the same bytes where it is installed (with and without a scrollback
// store), and the stream alone. Also counts
// heap allocations on the plain-text path once the scrollback is full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/allocator.hpp"
#include "mixed_pieces.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"

#ifdef TARNVALE_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kCorpusSize = 64u << 20;
constexpr std::size_t kChunk = 64u << 10;
constexpr std::uint16_t kCols = 80;
constexpr std::uint16_t kRows = 24;
constexpr std::uint64_t kScrollbackRows = 10'000;

std::atomic<std::uint64_t> g_new_calls{0};

// --- corpora ---------------------------------------------------------------

std::string fill(auto&& piece) {
  std::string out;
  out.reserve(kCorpusSize + 4096);
  std::mt19937 rng(42);
  while (out.size() < kCorpusSize) piece(out, rng);
  out.resize(kCorpusSize);
  return out;
}

std::string plain_ascii() {
  return fill([](std::string& out, std::mt19937& rng) {
    const int len = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < len; ++i) out += static_cast<char>(' ' + rng() % 95);
    out += "\r\n";
  });
}

std::string sgr_heavy() {
  return fill([](std::string& out, std::mt19937& rng) {
    for (int w = 0; w < 8; ++w) {
      out += fmt::format("\x1b[{};{}m", 30 + rng() % 8, rng() % 2 ? 1 : 22);
      if (rng() % 4 == 0) out += fmt::format("\x1b[38;2;{};{};{}m", rng() % 256, rng() % 256, rng() % 256);
      for (int i = 0; i < 6; ++i) out += static_cast<char>('a' + rng() % 26);
      out += "\x1b[0m ";
    }
    out += "\r\n";
  });
}

std::string mixed_utf8() {
  return fill([](std::string& out, std::mt19937& rng) {
    for (int i = 0; i < 12; ++i) out += bench::kMixedPieces[rng() % std::size(bench::kMixedPieces)];
    out += "\r\n";
  });
}

std::string redraws() {
  return fill([](std::string& out, std::mt19937& rng) {
    out += fmt::format("\x1b[{};{}H", 1 + rng() % kRows, 1 + rng() % (kCols - 20));
    out += "\x1b[K";
    for (int i = 0; i < 16; ++i) out += static_cast<char>('A' + rng() % 26);
  });
}

struct Corpus {
  const char* name;
  std::string (*make)();
  std::string bytes{};
};

// Built on first use, so that a filtered run builds only its own corpus.
std::vector<Corpus>& corpora() {
  static std::vector<Corpus> all = {
      {"plain_ascii", plain_ascii}, {"sgr_heavy", sgr_heavy}, {"mixed_utf8", mixed_utf8}, {"redraws", redraws}};
  return all;
}

const Corpus& corpus(std::size_t i) {
  Corpus& c = corpora()[i];
  if (c.bytes.empty()) c.bytes = c.make();
  return c;
}

std::map<std::string, std::map<std::string, double>> g_mbps;  // corpus -> library -> MB/s

// --- counting allocator record --------------------------------------------

struct Counter {
  vorlen::lib::allocator::Allocator inner = vorlen::lib::allocator::c_allocator();
  std::uint64_t allocs = 0;
};

void* count_alloc(void* ctx, std::size_t len, std::uint8_t a, std::uintptr_t) {
  auto* c = static_cast<Counter*>(ctx);
  ++c->allocs;
  return c->inner.raw_alloc(len, a);
}
bool count_resize(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n, std::uintptr_t) {
  return static_cast<Counter*>(ctx)->inner.raw_resize(m, len, a, n);
}
void* count_remap(void* ctx, void* m, std::size_t len, std::uint8_t a, std::size_t n, std::uintptr_t) {
  auto* c = static_cast<Counter*>(ctx);
  ++c->allocs;
  return c->inner.raw_remap(m, len, a, n);
}
void count_free(void* ctx, void* m, std::size_t len, std::uint8_t a, std::uintptr_t) {
  static_cast<Counter*>(ctx)->inner.raw_free(m, len, a);
}
constexpr VorlenAllocatorVtable kCountingVtable{count_alloc, count_resize, count_remap, count_free};

// --- drivers ---------------------------------------------------------------

struct Vorlen {
  Counter counter;
  vorlen::terminal::Terminal terminal;
  vorlen::terminal::stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &terminal};

  Vorlen() {
    vorlen::terminal::terminal::Options opts;
    opts.cols = kCols;
    opts.rows = kRows;
    opts.max_scrollback_rows = kScrollbackRows;
    const vorlen::lib::allocator::Allocator a{&counter, &kCountingVtable};
    // Page blocks keep coming from the page allocator: they must start zeroed,
    // which the C heap does not promise.
    if (!terminal.init(nullptr, a, opts)) std::abort();
  }
  void feed(std::string_view bytes) {
    for (std::size_t off = 0; off < bytes.size(); off += kChunk)
      stream.write(bytes.substr(off, kChunk));
  }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Vorlen(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(c.name);
  double best = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto v = std::make_unique<Vorlen>();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    v->feed(c.bytes);
    best = std::max(best, static_cast<double>(c.bytes.size()) / seconds_since(t0) / 1e6);
    benchmark::DoNotOptimize(v->terminal.screen().cursor.x);
    state.PauseTiming();
    v.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
  g_mbps[c.name]["vorlen"] = best;
}
BENCHMARK(BM_Vorlen)->DenseRange(0, 3)->Iterations(2)->Unit(benchmark::kMillisecond);

// The stream alone on the same corpora: parsing and dispatch to a handler
// that only counts what reaches it, the share of the time the terminal's
// own work does not take.
struct CountingHandler : vorlen::terminal::stream::NullHandler {
  std::uint64_t seen = 0;
  void print_slice(std::span<const std::uint32_t> cps) { seen += cps.size(); }
  void set_attributes(std::span<const std::uint16_t> p, std::uint32_t) { seen += p.size(); }
  void cursor_pos(std::uint16_t r, std::uint16_t c) { seen += r + c; }
  void erase_line(vorlen::terminal::stream::EraseLine, bool) { ++seen; }
};
void BM_StreamOnly(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(c.name);
  vorlen::terminal::stream::Stream<CountingHandler> stream;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
  for (auto _ : state) {
    for (std::size_t off = 0; off < c.bytes.size(); off += kChunk)
      stream.write({bytes + off, std::min(kChunk, c.bytes.size() - off)});
    benchmark::DoNotOptimize(stream.handler.seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
}
BENCHMARK(BM_StreamOnly)->DenseRange(0, 3)->Iterations(2)->Unit(benchmark::kMillisecond);

#ifdef TARNVALE_HAVE_VTERM
// libvterm keeps no scrollback of its own: its embedder takes each line that
// leaves the top. This store keeps the last 10,000 of them, as a terminal
// built on libvterm does, so that both sides do the same job.
struct VtermScrollback {
  std::vector<VTermScreenCell> cells = std::vector<VTermScreenCell>(kScrollbackRows * kCols);
  std::uint64_t next = 0;

  static int push(int cols, const VTermScreenCell* line, void* user) {
    auto* sb = static_cast<VtermScrollback*>(user);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(cols), kCols);
    std::copy_n(line, n, sb->cells.begin() + static_cast<std::ptrdiff_t>((sb->next++ % kScrollbackRows) * kCols));
    return 1;
  }
};

// range(1): 1 with the scrollback store, 0 the bare screen.
void BM_Libvterm(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  const bool scrollback = state.range(1) != 0;
  state.SetLabel(c.name);
  double best = 0;
  for (auto _ : state) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = VtermScrollback::push;
    VtermScrollback store;
    if (scrollback) vterm_screen_set_callbacks(screen, &callbacks, &store);
    vterm_screen_reset(screen, 1);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t off = 0; off < c.bytes.size(); off += kChunk)
      vterm_input_write(vt, c.bytes.data() + off, std::min(kChunk, c.bytes.size() - off));
    best = std::max(best, static_cast<double>(c.bytes.size()) / seconds_since(t0) / 1e6);
    benchmark::DoNotOptimize(store.next);
    vterm_free(vt);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
  g_mbps[c.name][scrollback ? "libvterm" : "libvterm bare"] = best;
}
BENCHMARK(BM_Libvterm)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Iterations(2)->Unit(benchmark::kMillisecond);
#endif

// Heap allocations while plain text scrolls through a terminal whose
// scrollback is already full.
void report_plain_allocations() {
  Vorlen v;
  const std::string_view bytes = corpus(0).bytes;
  v.feed(bytes.substr(0, 16u << 20));
  const std::uint64_t record_before = v.counter.allocs;
  const std::uint64_t new_before = g_new_calls.load();
  v.feed(bytes.substr(16u << 20, 16u << 20));
  std::printf("plain-text path, 16 MiB after warm-up: %llu allocations through the record, %llu operator new\n",
              static_cast<unsigned long long>(v.counter.allocs - record_before),
              static_cast<unsigned long long>(g_new_calls.load() - new_before));
}

}  // namespace

// GCC takes the malloc below and the free in the deletes for a mismatch once
// it sees through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_new_calls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The ratio is against libvterm with its scrollback store; the bare screen,
  // which drops the lines that scroll off, is shown beside it.
  std::printf("\n%-12s %12s %14s %8s %14s %8s\n", "corpus", "vorlen MB/s", "libvterm MB/s", "ratio", "bare libvterm",
              "ratio");
  const auto cell = [](double ours, double theirs) {
    return theirs > 0 ? fmt::format("{:.2f}x", ours / theirs) : std::string("-");
  };
  for (const Corpus& c : corpora()) {
    if (!g_mbps.contains(c.name)) continue;
    auto& m = g_mbps[c.name];
    const double ours = m["vorlen"];
    const double theirs = m.count("libvterm") ? m["libvterm"] : 0.0;
    const double bare = m.count("libvterm bare") ? m["libvterm bare"] : 0.0;
    std::printf("%-12s %12.1f %14.1f %8s %14.1f %8s\n", c.name, ours, theirs, cell(ours, theirs).c_str(), bare,
                cell(ours, bare).c_str());
  }
  if (g_mbps.contains("plain_ascii")) report_plain_allocations();
  return 0;
}
