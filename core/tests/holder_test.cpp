#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "holder.hpp"

namespace {

using namespace std::chrono_literals;
namespace hp = holder_proto;

TEST(HolderPeerTest, OnlyTheOwnersPeerIsAccepted) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(holder::peer_is_owner(fds[0], ::getuid()));
  EXPECT_FALSE(holder::peer_is_owner(fds[0], ::getuid() + 1));
  ::close(fds[0]);
  ::close(fds[1]);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(holder::peer_is_owner(p[0], ::getuid()));  // not a socket
  ::close(p[0]);
  ::close(p[1]);
}

TEST(HolderGraceTest, Table) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 3000}, {"", 3000},  {"abc", 3000}, {"-5", 3000}, {"+", 3000},
      {"250", 250},    {"+250", 250}, {"0", 0},    {"12x", 3000}, {"+-5", 3000}};
  for (auto [text, ms] : cases)
    EXPECT_EQ(holder::grace_from_env(text).count(), ms) << (text ? text : "(absent)");
}

TEST(OutputRingTest, KeepsTheMostRecentMebibyteAcrossWraps) {
  holder::OutputRing ring;
  std::string all;
  std::uint32_t seed = 1;
  for (std::size_t chunk : {1000u, 700000u, 65536u, 300000u, 1u, 123457u, 2'000'000u, 5u}) {
    std::string bytes(chunk, '\0');
    for (auto& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    ring.append(bytes);
    all += bytes;
    const std::size_t keep = std::min(all.size(), holder::kRingLimit);
    ASSERT_EQ(ring.contents(), all.substr(all.size() - keep)) << chunk;
  }
  ring.clear();
  EXPECT_EQ(ring.contents(), "");
  ring.append("ab");
  EXPECT_EQ(ring.contents(), "ab");
}

TEST(ChannelTest, ReceiverDrainsAfterSenderClosesAndRefusesAfterItGoes) {
  holder::Channel ch;
  EXPECT_TRUE(ch.send("a"));
  EXPECT_TRUE(ch.send("b"));
  ch.close_sender();
  EXPECT_EQ(ch.recv(), "a");
  EXPECT_EQ(ch.recv(), "b");
  EXPECT_EQ(ch.recv(), std::nullopt);
  holder::Channel gone;
  gone.send("x");
  gone.close_receiver();
  EXPECT_FALSE(gone.send("y"));
  EXPECT_EQ(gone.recv(), std::nullopt);
}

TEST(QueueGaugeTest, WaitReturnsOnRoomDetachOrTimeLimit) {
  holder::QueueGauge g;
  g.count = 100;
  holder::wait_queue(g, 100, holder::Clock::duration::max());  // already within
  const auto t0 = holder::Clock::now();
  holder::wait_queue(g, 10, 20ms);
  EXPECT_GE(holder::Clock::now() - t0, 20ms);
  std::thread detach([&] {
    std::this_thread::sleep_for(10ms);
    std::lock_guard l(g.mutex);
    g.attached = false;
    g.changed.notify_all();
  });
  holder::wait_queue(g, 10, holder::Clock::duration::max());
  detach.join();
}

// An output reader on a pipe whose frames go to a connection nobody reads:
// it stops reading once more than 8 MiB are queued, and resumes with every
// byte in order once the core reads again.
TEST(BackPressureTest, ReaderPausesAboveEightMebibytesAndResumesWithoutLoss) {
  auto state = std::make_shared<holder::State>();
  int sp[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp), 0);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  {
    std::lock_guard l(state->lock);
    auto rec = std::make_unique<holder::HeldRecord>();
    rec->id = 1;
    rec->input = std::make_shared<holder::Channel>();
    rec->resumed_at = holder::Clock::now();
    rec->pid = 0;
    state->terminals.emplace(1, std::move(rec));
    ASSERT_TRUE(holder::attach_core(state, sp[0], {}));
  }
  const std::size_t total = 32u << 20;
  std::atomic<std::size_t> written{0};
  std::thread program([&] {
    std::string chunk(65536, '\0');
    for (std::size_t off = 0; off < total; off += chunk.size()) {
      for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(((off + i) * 7) >> 3);
      std::size_t done = 0;
      while (done < chunk.size()) {
        ssize_t n = ::write(p[1], chunk.data() + done, chunk.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
        written += static_cast<std::size_t>(n);
      }
    }
    ::close(p[1]);
  });
  std::thread reader([state, fd = p[0]] { holder::pty_reader(state, fd, 1); });
  reader.detach();

  auto paused = [&] {
    std::lock_guard l(state->lock);
    return !state->terminals.at(1)->resumed_at.has_value();
  };
  const auto deadline = holder::Clock::now() + 30s;
  while (!paused() && holder::Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(paused());
  std::uint64_t queued;
  std::shared_ptr<holder::QueueGauge> gauge;
  {
    std::lock_guard l(state->lock);
    gauge = state->core->gauge;
  }
  {
    std::lock_guard g(gauge->mutex);
    queued = gauge->count;
  }
  // Above the mark by at most one read (and its header).
  EXPECT_GT(queued, holder::kQueueLimit);
  EXPECT_LE(queued, holder::kQueueLimit + holder::kReadSize + hp::kHeaderSize);
  int sndbuf = 0, rcvbuf = 0;
  socklen_t len = sizeof sndbuf;
  ::getsockopt(sp[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, &len);
  ::getsockopt(sp[1], SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
  const std::size_t pipe_cap = static_cast<std::size_t>(::fcntl(p[1], F_GETPIPE_SZ));
  EXPECT_LT(written.load(), holder::kQueueLimit + holder::kReadSize + pipe_cap +
                                static_cast<std::size_t>(sndbuf + rcvbuf) + (1u << 20));
  EXPECT_TRUE(paused());

  // The core reads again: everything arrives, in order.
  struct timeval tv{};
  tv.tv_sec = 20;
  ::setsockopt(sp[1], SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::size_t got = 0;
  bool in_order = true;
  while (got < total) {
    auto f = hp::read_frame(sp[1]);
    ASSERT_TRUE(f && *f) << "stream ended after " << got;
    ASSERT_EQ((*f)->kind, 103);
    for (std::size_t i = 0; i < (*f)->payload.size(); ++i)
      in_order &= (*f)->payload[i] == static_cast<char>(((got + i) * 7) >> 3);
    got += (*f)->payload.size();
  }
  program.join();
  EXPECT_EQ(got, total);
  EXPECT_TRUE(in_order);
  {
    std::unique_lock l(state->lock);
    state->changed.wait_for(l, 10s, [&] { return state->terminals.at(1)->output_ended; });
    EXPECT_TRUE(state->terminals.at(1)->output_ended);
    EXPECT_TRUE(state->terminals.at(1)->resumed_at.has_value());
    EXPECT_EQ(state->terminals.at(1)->ring.size(), holder::kRingLimit);
    holder::end_connection(*state, "crash");
    EXPECT_EQ(state->previous, "crash");
  }
  ::close(sp[1]);
}

}  // namespace
