// print_slice against print of each code point: random text and random
// terminal state (modes, margins, styles, links, charsets, existing content)
// must leave identical pages, history included.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/page_check.hpp"
#include "support/screen_dump.hpp"
#include "terminal/terminal.hpp"

namespace vorlen::terminal {
namespace {

struct Pair {
  Terminal a;  // print of each code point
  Terminal b;  // print_slice

  void both(auto&& f) {
    f(a);
    f(b);
  }
};

// How a randomized comparison draws its terminals and texts.
struct Config {
  std::uint32_t seed;
  int rounds;
  std::uint16_t min_cols, col_span;
  std::size_t max_text;
  // Texts made of whole clusters (marks, modifiers, selectors, joiners) too.
  bool clusters;
};

// Clusters as mixed UTF-8 output brings them: CJK, emoji with and without
// modifiers, selectors and joiners, stacked combining marks, Latin-1.
const std::vector<std::vector<std::uint32_t>> kClusters = {
    {0x4E2D, 0x6587},
    {0x1F600},
    {0x1F44D, 0x1F3FD},
    {'e', 0x301},
    {'a', 0x308, 0x323},
    {'o', 0x301, 0x302, 0x303, 0x304, 0x305, 0x306},
    {0xE9, 't', 0xE9},
    {'p', 'l', 'a', 'i', 'n', ' '},
    {0x2764, 0xFE0F},
    {0x4E2D, 0xFE0F},
    {'#', 0xFE0F, 0x20E3},
    {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467},
    {0x231A, 0xFE0E},
    {0x1F1E6, 0x1F1E8},
    {0x0915, 0x094D, 0x0937},
    {0x301},
};

void compare_rounds(const Config& cfg) {
  const std::vector<std::uint32_t> pool = {
      'a',     'b',     ' ',     'q',     '#',     0xE9,    0x4E2D,  0x1F600, 0x301,   0xFE0F,
      0xFE0E,  0x2764,  0x200D,  0x1F1E6, 0x1F1E8, 0x1F3FD, 0x231A,  0x10EEEE, 0x0,    0x7F,
      0x1100,  0x1161,  0x3042,  0x20AC,  0x0915,  0x094D};
  std::mt19937 rng(cfg.seed);
  for (int round = 0; round < cfg.rounds; ++round) {
    SCOPED_TRACE(round);
    Pair pair;
    terminal::Options o;
    o.cols = static_cast<std::uint16_t>(cfg.min_cols + rng() % cfg.col_span);
    o.rows = static_cast<std::uint16_t>(2 + rng() % 5);
    o.max_scrollback_rows = rng() % 2 ? 0 : 20;
    ASSERT_TRUE(pair.a.init(nullptr, lib::allocator::c_allocator(), o));
    ASSERT_TRUE(pair.b.init(nullptr, lib::allocator::c_allocator(), o));
    const bool grapheme = rng() % 2 == 0;
    pair.both([&](Terminal& t) { t.modes.set(modes::Mode::grapheme_cluster, grapheme); });

    for (int step = 0; step < 60; ++step) {
      const unsigned op = rng() % 16;
      if (op < 8) {
        // Mostly Latin-1 so that runs get long.
        std::vector<std::uint32_t> text(1 + rng() % cfg.max_text);
        const bool latin = rng() % 2 == 0;
        for (auto& c : text)
          c = latin && rng() % 4 != 0 ? static_cast<std::uint32_t>(' ' + rng() % 95) : pool[rng() % pool.size()];
        if (cfg.clusters && rng() % 2 == 0) {
          text.clear();
          const std::size_t pieces = 1 + rng() % cfg.max_text;
          for (std::size_t j = 0; j < pieces; ++j) {
            const auto& piece = kClusters[rng() % kClusters.size()];
            text.insert(text.end(), piece.begin(), piece.end());
          }
        }
        for (auto c : text) pair.a.print(c);
        ASSERT_TRUE(pair.b.print_slice(text));
      } else if (op == 8) {
        const auto x = static_cast<std::uint16_t>(rng() % o.cols);
        const auto y = static_cast<std::uint16_t>(rng() % o.rows);
        pair.both([&](Terminal& t) {
          t.screen().cursor_absolute(x, y);
          t.screen().cursor.pending_wrap = false;
        });
      } else if (op == 9) {
        const modes::Mode m = rng() % 2 ? modes::Mode::insert : modes::Mode::wraparound;
        const bool v = rng() % 2;
        pair.both([&](Terminal& t) { t.modes.set(m, v); });
      } else if (op == 10) {
        style::Style st;
        if (rng() % 3 != 0) st.fg_color = style::Color::palette(static_cast<std::uint8_t>(rng() % 4));
        if (rng() % 3 == 0) st.bg_color = style::Color::rgb(1, 2, static_cast<std::uint8_t>(rng() % 3));
        pair.both([&](Terminal& t) {
          t.screen().cursor.style = st;
          ASSERT_TRUE(t.screen().manual_style_update());
        });
      } else if (op == 11) {
        const bool on = rng() % 3 == 0;
        const std::string uri = "https://example.test/" + std::to_string(rng() % 3);
        pair.both([&](Terminal& t) {
          if (on)
            ASSERT_TRUE(t.screen().start_hyperlink(uri, std::nullopt));
          else
            t.screen().end_hyperlink();
        });
      } else if (op == 12) {
        const auto cs = static_cast<charsets::Charset>(rng() % 4);
        const bool single = rng() % 2;
        const charsets::Charset g0 = rng() % 2 ? cs : charsets::Charset::utf8;
        pair.both([&](Terminal& t) {
          t.screen().charset.configure(charsets::Slot::g1, cs);
          if (single)
            t.screen().charset.invoke(charsets::ActiveSlot::gl, charsets::Slot::g1, true);
          else
            t.screen().charset.configure(charsets::Slot::g0, g0);
        });
      } else if (op == 13) {
        // Margins, sometimes only one column wide, sometimes cleared.
        terminal::ScrollingRegion r{0, static_cast<std::uint16_t>(o.rows - 1), 0,
                                    static_cast<std::uint16_t>(o.cols - 1)};
        if (rng() % 3 != 0) {
          r.left = static_cast<std::uint16_t>(rng() % o.cols);
          r.right = static_cast<std::uint16_t>(r.left + rng() % (o.cols - r.left));
          r.top = static_cast<std::uint16_t>(rng() % o.rows);
          r.bottom = static_cast<std::uint16_t>(r.top + rng() % (o.rows - r.top));
        }
        pair.both([&](Terminal& t) { t.scrolling_region = r; });
      } else if (op == 14) {
        const bool prot = rng() % 2;
        const auto zone = static_cast<page::SemanticContent>(rng() % 3);
        pair.both([&](Terminal& t) {
          t.screen().cursor.protected_ = prot;
          t.screen().cursor.semantic_content = zone;
        });
      } else {
        const std::size_t n = rng() % 5;
        if (pair.a.previous_char)
          for (std::size_t i = 0; i < std::max<std::size_t>(n, 1); ++i) pair.a.print(*pair.a.previous_char);
        pair.b.print_repeat(n);
      }
      ASSERT_EQ(test::page_dump(pair.a), test::page_dump(pair.b)) << "step " << step << " op " << op;
      ASSERT_EQ(test::screen_problems(pair.a.screen()), "") << "step " << step << " op " << op;
    }
  }
}

TEST(TerminalPrintSlice, MatchesPrintUnderRandomState) {
  compare_rounds({.seed = 20261217, .rounds = 300, .min_cols = 3, .col_span = 14, .max_text = 40,
                  .clusters = false});
}

// Cluster-heavy text, on narrow terminals (wide characters and clusters at
// the margins) and on wide ones (runs longer than a run is measured at once).
TEST(TerminalPrintSlice, MatchesPrintForClusters) {
  compare_rounds({.seed = 61217, .rounds = 300, .min_cols = 2, .col_span = 16, .max_text = 30,
                  .clusters = true});
  compare_rounds({.seed = 1712, .rounds = 12, .min_cols = 200, .col_span = 200, .max_text = 400,
                  .clusters = true});
}

}  // namespace
}  // namespace vorlen::terminal
