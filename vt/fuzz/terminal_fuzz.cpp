// Feeds arbitrary bytes into a small terminal, once whole and once cut at
// pseudo-random points: the pages (cells, clusters, links, reference
// counts), cursor and title must come out the same, and the page lists of
// both screens and the bookkeeping of their pages must hold together. The
// first two bytes choose the size, the scrollback and whether the terminal
// is resized half way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "lib/allocator.hpp"
#include "support/page_check.hpp"
#include "support/screen_dump.hpp"
#include "terminal/stream_terminal.hpp"
#include "terminal/terminal.hpp"

namespace {

using vorlen::terminal::Terminal;

using vorlen::fuzz::fail;

struct Plan {
  vorlen::terminal::terminal::Options opts;
  // Resized to this once the bytes before `resize_at` are written.
  std::optional<vorlen::terminal::terminal::ResizeRequest> resize;
  std::size_t resize_at = 0;
};

std::string run(const Plan& plan, std::span<const std::uint8_t> data, std::vector<std::size_t> cuts) {
  Terminal t;
  const auto alloc = vorlen::lib::allocator::c_allocator();
  if (!t.init(nullptr, alloc, plan.opts)) fail("init failed");
  if (plan.resize) {
    cuts.push_back(plan.resize_at);
    std::sort(cuts.begin(), cuts.end());
  }
  {
    vorlen::terminal::stream_terminal::CoreStream stream{std::pmr::get_default_resource(), &t};
    std::size_t prev = 0;
    for (std::size_t cut : cuts) {
      stream.write(data.subspan(prev, cut - prev));
      prev = cut;
      if (plan.resize && cut == plan.resize_at) {
        vorlen::fuzz::check_screens(t);
        (void)t.resize(alloc, *plan.resize);
      }
    }
    stream.write(data.subspan(prev));
  }
  vorlen::fuzz::check_screens(t);
  std::string state = vorlen::test::page_dump(t);
  state += "\ntitle=" + std::string(t.title.begin(), t.title.end());
  state += "\npwd=" + std::string(t.pwd.begin(), t.pwd.end());
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  Plan plan;
  plan.opts.cols = static_cast<std::uint16_t>(1 + bytes[0] % 24);
  plan.opts.rows = static_cast<std::uint16_t>(1 + bytes[1] % 8);
  plan.opts.max_scrollback_rows = (bytes[1] & 0x80) != 0 ? 0 : 40;
  const std::span<const std::uint8_t> data(bytes + 2, size - 2);
  if ((bytes[0] & 0x80) != 0) {
    vorlen::terminal::terminal::ResizeRequest to;
    to.cols = static_cast<std::uint16_t>(1 + (bytes[0] * 7u + bytes[1]) % 24);
    to.rows = static_cast<std::uint16_t>(1 + (bytes[1] >> 3) % 8);
    plan.resize = to;
    plan.resize_at = data.size() / 2;
  }

  const std::string whole = run(plan, data, {});
  // Cut points from a small generator seeded by the input itself.
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < data.size() && i < 16; ++i) seed = (seed ^ data[i]) * 16777619u;
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  while (!data.empty()) {
    seed = seed * 1664525u + 1013904223u;
    at += 1 + (seed >> 16) % 9;
    if (at >= data.size()) break;
    cuts.push_back(at);
  }
  if (plan.resize) std::erase(cuts, plan.resize_at);
  if (run(plan, data, cuts) != whole) fail("split input gives a different terminal");
  return 0;
}
