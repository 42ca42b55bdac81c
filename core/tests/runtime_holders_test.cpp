// Release of holders from the core: the order to each connected holder, the
// waits for acknowledgements, and the closer that bounds a socket wait.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "channel.hpp"
#include "holder_proto.hpp"
#include "runtime_holders.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace hp = holder_proto;

TEST(ChannelTest, EndsWithTheLastSenderAndRefusesWithoutReceiver) {
  auto [tx, rx] = channel::make<int>();
  auto copy = tx;
  EXPECT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_EQ(rx.recv(), 1);
  // A copy still holds the channel open.
  EXPECT_EQ(rx.recv_until(Clock::now() + 20ms).status, channel::RecvStatus::TimedOut);
  copy.reset();
  EXPECT_EQ(rx.recv_until(Clock::now() + 5s).status, channel::RecvStatus::Ended);

  auto [tx2, rx2] = channel::make<int>();
  rx2.reset();
  EXPECT_FALSE(tx2.send(1));
}

// A connected holder as the release sees it: its queue's far end is read by
// a thread that answers the control frame as `answer` says.
enum class Answer { Ack, DropRecord, Silent };

struct FakeLink {
  std::thread reader;
  std::mutex mutex;
  std::vector<std::string> received;

  FakeLink(runtime::Holders& holders, std::string key, Answer answer) {
    auto [tx, rx] = channel::make<std::string>();
    {
      std::lock_guard l(holders.lock);
      holders.links.push_back(runtime::make_holder_link(key, std::move(tx)));
    }
    reader = std::thread([this, &holders, key, answer, rx = std::move(rx)]() mutable {
      while (auto bytes = rx.recv()) {
        {
          std::lock_guard l(mutex);
          received.push_back(*bytes);
        }
        if (answer == Answer::Ack) {
          runtime::holder_acked(holders, key);
        } else if (answer == Answer::DropRecord) {
          std::lock_guard l(holders.lock);
          std::erase_if(holders.links, [&](const runtime::HolderLink& h) { return h.key == key; });
        }
      }
    });
  }
  ~FakeLink() { reader.join(); }

  std::vector<std::string> got() {
    std::lock_guard l(mutex);
    return received;
  }
};

Clock::duration timed_release(runtime::Holders& holders, hp::HolderControl mode,
                              runtime::ReleaseLimits limits) {
  const auto t = Clock::now();
  runtime::release_holders(holders, mode, limits);
  return Clock::now() - t;
}

TEST(ReleaseTest, NothingToReleaseReturnsAtOnce) {
  runtime::Holders holders;
  EXPECT_LT(timed_release(holders, hp::HolderControl::Shutdown, {}), 1s);
}

TEST(ReleaseTest, WaitsForEachHolderUntilItAcksOrItsRecordGoes) {
  runtime::Holders holders;
  holders.older_holders["old"] = "/nonexistent/holder.sock";
  {
    FakeLink a(holders, "a", Answer::Ack);
    FakeLink b(holders, "b", Answer::DropRecord);
    // Either answer ends the wait well before the limit.
    EXPECT_LT(timed_release(holders, hp::HolderControl::Handover, {.ack = 20s, .older = 20s}), 5s);
    const std::string order = hp::encode_control(hp::HolderControl::Handover);
    EXPECT_EQ(order.substr(hp::kHeaderSize), "\"handover\"");
    EXPECT_EQ(a.got(), std::vector<std::string>{order});
    EXPECT_EQ(b.got(), std::vector<std::string>{order});
    std::lock_guard l(holders.lock);
    EXPECT_TRUE(holders.links.empty());
    // A handover leaves the older holders alone.
    EXPECT_EQ(holders.older_holders.size(), 1u);
    holders.links.clear();
  }
}

TEST(ReleaseTest, ASilentHolderIsGivenUpAfterTheLimitAndNotWaitedForAgain) {
  runtime::Holders holders;
  FakeLink silent(holders, "s", Answer::Silent);
  const auto limits = runtime::ReleaseLimits{.ack = 300ms, .older = 20s};
  EXPECT_GE(timed_release(holders, hp::HolderControl::Shutdown, limits), 300ms);
  // The record stays; a second release orders again but does not wait.
  EXPECT_LT(timed_release(holders, hp::HolderControl::Shutdown, {.ack = 20s, .older = 20s}), 5s);
  const std::string order = hp::encode_control(hp::HolderControl::Shutdown);
  const auto deadline = Clock::now() + 5s;
  while (silent.got().size() < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(silent.got(), (std::vector<std::string>{order, order}));
  std::lock_guard l(holders.lock);
  holders.links.clear();  // ends the fake's queue
}

TEST(CloserTest, ShutsTheSocketDownOnlyWhenTheLimitPassesFirst) {
  enum class Guard { Fires, Drops, Silent };
  for (Guard guard : {Guard::Fires, Guard::Drops, Guard::Silent}) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto [done, done_rx] = channel::make<channel::Signal>();
    ASSERT_TRUE(runtime::start_closer(::dup(fds[0]), std::move(done_rx), 100ms));
    if (guard == Guard::Fires) done.send({});
    if (guard == Guard::Drops) done.reset();
    if (guard == Guard::Silent) {
      // The far end sees the end of the stream once the limit has passed.
      char c;
      struct timeval tv{5, 0};
      ::setsockopt(fds[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      EXPECT_EQ(::read(fds[1], &c, 1), 0);
    } else {
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(::send(fds[0], "x", 1, MSG_NOSIGNAL), 1);
      char c = 0;
      EXPECT_EQ(::read(fds[1], &c, 1), 1);
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
