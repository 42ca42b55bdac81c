// The core keeper's decisions, driven with a simulated clock.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "holder.hpp"
#include "rpc_error.hpp"

namespace {

using namespace std::chrono_literals;
using holder::Clock;
using holder::KeeperAction;

struct KeeperFixture {
  holder::State state;
  Clock::time_point t0 = Clock::now();

  explicit KeeperFixture(Clock::duration grace, int terminals = 1) {
    state.grace = grace;
    state.ended_at = t0;
    for (int i = 1; i <= terminals; ++i)
      state.terminals.emplace(i, std::make_unique<holder::HeldRecord>());
  }

  // Looks once per poll, as the keeper's loop does, for `span` after the
  // core was lost at t0; the times of the starts, in ms after t0.
  std::vector<long> starts_over(Clock::duration span) {
    const auto poll = holder::keeper_poll(state.grace);
    std::vector<long> at;
    for (auto now = t0 + poll; now <= t0 + span; now += poll) {
      if (holder::keeper_decide(state, now) == KeeperAction::Start)
        at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count());
    }
    return at;
  }
};

std::vector<long> gaps(const std::vector<long>& at) {
  std::vector<long> out;
  for (std::size_t i = 1; i < at.size(); ++i) out.push_back(at[i] - at[i - 1]);
  return out;
}

TEST(KeeperTest, StartsBackOffExponentiallyUpToAMinute) {
  struct Case {
    Clock::duration grace;
    Clock::duration span;
    long first;
    std::vector<long> gaps;
  };
  const Case cases[] = {
      // The default grace: 3 s after the loss, then 6, 12, 24, 48 s apart,
      // then a minute apart; starts older than 300 s no longer count, but
      // five recent ones still hold the delay at its cap.
      {3s, 400s, 3000, {6000, 12000, 24000, 48000, 60000, 60000, 60000, 60000, 60000}},
      // Six recent starts: each further one waits 64 x grace.
      {100ms, 20s, 100, {200, 400, 800, 1600, 3200, 6400, 6400}},
      // A grace of 0 neither spins nor bursts: the first start comes at the
      // first look, the spacing is floored at 100 ms before doubling.
      {0ms, 3100ms, 10, {200, 400, 800, 1600}},
  };
  for (const auto& c : cases) {
    KeeperFixture f(c.grace);
    auto at = f.starts_over(c.span);
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at.front(), c.first) << c.grace.count();
    EXPECT_EQ(gaps(at), c.gaps) << c.grace.count();
  }
}

TEST(KeeperTest, PollAndDelayBounds) {
  EXPECT_EQ(holder::keeper_poll(0ms), 10ms);
  EXPECT_EQ(holder::keeper_poll(50ms), 50ms);
  EXPECT_EQ(holder::keeper_poll(3s), 100ms);
  EXPECT_EQ(holder::restart_delay(3s, 0), 3s);
  EXPECT_EQ(holder::restart_delay(3s, 1), 6s);
  EXPECT_EQ(holder::restart_delay(3s, 5), 60s);
  EXPECT_EQ(holder::restart_delay(500ms, 6), 32s);
  EXPECT_EQ(holder::restart_delay(500ms, 100), 32s);
  EXPECT_EQ(holder::restart_delay(std::chrono::hours(24 * 365 * 100), 6), 60s);
}

TEST(KeeperTest, WaitsWhileACoreIsConnectedOrWithinTheGrace) {
  KeeperFixture f(3s);
  f.state.core = holder::CoreLink{};
  EXPECT_EQ(holder::keeper_decide(f.state, f.t0 + 1h), KeeperAction::Wait);
  EXPECT_TRUE(f.state.starts.empty());

  // The core left again; the grace counts from then.
  f.state.core.reset();
  f.state.ended_at = f.t0 + 1h;
  EXPECT_EQ(holder::keeper_decide(f.state, f.t0 + 1h + 2999ms), KeeperAction::Wait);
  EXPECT_EQ(holder::keeper_decide(f.state, f.t0 + 1h + 3s), KeeperAction::Start);
  EXPECT_EQ(f.state.ended_at, f.t0 + 1h + 3s);
  ASSERT_EQ(f.state.starts.size(), 1u);

  // An end in the future counts as no time passed.
  KeeperFixture g(3s);
  g.state.ended_at = g.t0 + 10s;
  EXPECT_EQ(holder::keeper_decide(g.state, g.t0 + 5s), KeeperAction::Wait);
}

TEST(KeeperTest, ExitsWithoutTerminalsOnceTheGraceHasPassed) {
  KeeperFixture f(3s, 0);
  EXPECT_EQ(holder::keeper_decide(f.state, f.t0 + 2s), KeeperAction::Wait);
  EXPECT_EQ(holder::keeper_decide(f.state, f.t0 + 3s), KeeperAction::Exit);
  EXPECT_TRUE(f.state.starts.empty());
}

TEST(KeeperTest, OldStartsAgeOutAndFutureOnesStay) {
  KeeperFixture f(1s);
  const auto now = f.t0 + 1000s;
  // Two starts 300 s old or older, one in the future.
  f.state.starts = {now - 400s, now - 300s, now + 5s};
  f.state.ended_at = now - 10s;
  // One recent start (the future one): delay 2 s, not yet passed.
  EXPECT_EQ(holder::keeper_decide(f.state, now), KeeperAction::Wait);
  ASSERT_EQ(f.state.starts.size(), 1u);
  EXPECT_EQ(f.state.starts[0], now + 5s);
  EXPECT_EQ(holder::keeper_decide(f.state, now + 7s), KeeperAction::Start);
}

TEST(RpcErrorTest, DebugFormQuotesAndEscapes) {
  RpcError e{-32000, "unavailable", "cannot start core: cannot open /x/core.log: Is a directory",
             "check the core log in the state directory"};
  EXPECT_EQ(debug_form(e),
            "RpcError { code: -32000, kind: \"unavailable\", message: \"cannot start core: cannot "
            "open /x/core.log: Is a directory\", hint: \"check the core log in the state "
            "directory\" }");
  RpcError odd{7, "a\"b\\c", std::string("t\tn\nr\rz\0e\x1b", 10), ""};
  EXPECT_EQ(debug_form(odd),
            "RpcError { code: 7, kind: \"a\\\"b\\\\c\", message: \"t\\tn\\nr\\rz\\0e\\u{1b}\", "
            "hint: \"\" }");
}

}  // namespace
