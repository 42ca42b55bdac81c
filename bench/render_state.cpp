// Render-state update of a 200x60 terminal full of styled text: one changed
// row (the common frame) and a full redraw.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "c/terminal.hpp"
#include "vorlen.h"

namespace {

constexpr std::uint16_t kCols = 200;
constexpr std::uint16_t kRows = 60;

struct Fixture {
  VorlenTerminal t = nullptr;
  VorlenRenderState rs = nullptr;

  bool init() {
    if (vorlen_terminal_new(nullptr, &t, kCols, kRows) != VORLEN_SUCCESS) return false;
    if (vorlen_render_state_new(nullptr, &rs) != VORLEN_SUCCESS) return false;
    auto& s = t->terminal.screen();
    for (std::uint16_t y = 0; y < kRows; ++y) {
      s.cursor_absolute(0, y);
      for (std::uint16_t x = 0; x + 1 < kCols; ++x) {
        // A styled word every 16 columns.
        const bool styled = (x / 8) % 2 == 1;
        s.cursor.style = {};
        if (styled) s.cursor.style.fg_color = vorlen::terminal::style::Color::palette(
                        static_cast<std::uint8_t>(1 + (x / 16) % 7));
        if (!s.manual_style_update()) return false;
        t->terminal.print(static_cast<std::uint32_t>('a' + (x + y) % 26));
      }
    }
    s.cursor.style = {};
    if (!s.manual_style_update()) return false;
    return vorlen_render_state_update(rs, t) == VORLEN_SUCCESS &&
           vorlen_render_state_clean(rs) == VORLEN_SUCCESS;
  }
  ~Fixture() {
    vorlen_render_state_free(rs);
    vorlen_terminal_free(t);
  }
};

void BM_RenderStateOneRow(benchmark::State& state) {
  Fixture f;
  if (!f.init()) {
    state.SkipWithError("init failed");
    return;
  }
  auto& s = f.t->terminal.screen();
  std::uint32_t i = 0;
  for (auto _ : state) {
    s.cursor_absolute(static_cast<std::uint16_t>(i % (kCols - 1)), 30);
    f.t->terminal.print(static_cast<std::uint32_t>('A' + i % 26));
    ++i;
    if (vorlen_render_state_update(f.rs, f.t) != VORLEN_SUCCESS) state.SkipWithError("update");
    vorlen_render_state_clean(f.rs);
  }
}
BENCHMARK(BM_RenderStateOneRow);

void BM_RenderStateFullRedraw(benchmark::State& state) {
  Fixture f;
  if (!f.init()) {
    state.SkipWithError("init failed");
    return;
  }
  for (auto _ : state) {
    f.t->terminal.flags.dirty.clear = true;
    if (vorlen_render_state_update(f.rs, f.t) != VORLEN_SUCCESS) state.SkipWithError("update");
    vorlen_render_state_clean(f.rs);
  }
}
BENCHMARK(BM_RenderStateFullRedraw);

}  // namespace

BENCHMARK_MAIN();
