// A first-in first-out channel between threads with sending and receiving
// handles: the channel ends for the receiver once every sender has gone, and
// sends fail once the receiver has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace channel {

// The message of a channel that only signals.
struct Signal {};

namespace detail {

template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_open = true;
};

}  // namespace detail

// A sending handle; copies share the channel, which ends when the last one
// is dropped.
template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard l(s_->mutex);
      ++s_->senders;
    }
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // False when the receiver has gone (or this handle is empty).
  bool send(T value) const {
    if (!s_) return false;
    std::lock_guard l(s_->mutex);
    if (!s_->receiver_open) return false;
    s_->queue.push_back(std::move(value));
    s_->ready.notify_all();
    return true;
  }

  // Drops this handle.
  void reset() {
    if (!s_) return;
    {
      std::lock_guard l(s_->mutex);
      if (--s_->senders == 0) s_->ready.notify_all();
    }
    s_.reset();
  }

  explicit operator bool() const { return s_ != nullptr; }

 private:
  std::shared_ptr<detail::Shared<T>> s_;
};

enum class RecvStatus { Got, Ended, TimedOut };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Ended;
  std::optional<T> value;
};

// The receiving handle; dropping it drops whatever is queued and makes
// later sends fail.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::Shared<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // The next value; nothing once every sender has gone and all is taken.
  std::optional<T> recv() {
    return recv_until(std::chrono::steady_clock::time_point::max()).value;
  }

  // The next value, the end of the channel, or the deadline passing first.
  Received<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    if (!s_) return {};
    std::unique_lock l(s_->mutex);
    auto ready = [&] { return !s_->queue.empty() || s_->senders == 0; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      s_->ready.wait(l, ready);
    } else if (!s_->ready.wait_until(l, deadline, ready)) {
      return {RecvStatus::TimedOut, std::nullopt};
    }
    if (s_->queue.empty()) return {RecvStatus::Ended, std::nullopt};
    Received<T> got{RecvStatus::Got, std::move(s_->queue.front())};
    s_->queue.pop_front();
    return got;
  }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard l(s_->mutex);
      s_->receiver_open = false;
      s_->queue.clear();
    }
    s_.reset();
  }

  explicit operator bool() const { return s_ != nullptr; }

 private:
  std::shared_ptr<detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make() {
  auto s = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace channel
