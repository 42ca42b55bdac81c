#include "runtime_holders.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "log.hpp"

namespace runtime {
namespace {

namespace hp = holder_proto;
using Clock = std::chrono::steady_clock;

int connect_unix(const std::filesystem::path& path) {
  struct sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.empty() || p.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Orders an older holder to shut down and waits, at most `limit`, for it to
// close the connection.
void shut_down_older(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  int fd = connect_unix(path);
  if (fd < 0) return;
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (dup < 0) {
    ::close(fd);
    return;
  }
  auto [done, done_rx] = channel::make<channel::Signal>();
  if (auto r = start_closer(dup, std::move(done_rx), limit); !r) {
    // Without a closer nothing bounds the wait below.
    log_line::say("cannot release the holder at {}: {}", path.string(), r.error().message);
    ::close(fd);
    return;
  }
  if (send_all(fd, hp::encode_hello()) &&
      send_all(fd, hp::encode_control(hp::HolderControl::Shutdown))) {
    char buf[8192];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
  }
  done.reset();
  ::close(fd);
}

}  // namespace

HolderLink make_holder_link(std::string key, channel::Sender<std::string> queue) {
  auto [ack, ack_rx] = channel::make<channel::Signal>();
  HolderLink link;
  link.key = std::move(key);
  link.queue = std::move(queue);
  link.ack = std::move(ack);
  link.ack_rx = std::move(ack_rx);
  return link;
}

bool holder_acked(Holders& holders, std::string_view key) {
  std::optional<HolderLink> link;
  {
    std::lock_guard l(holders.lock);
    auto it = std::find_if(holders.links.begin(), holders.links.end(),
                           [&](const HolderLink& h) { return h.key == key; });
    if (it == holders.links.end()) return false;
    link = std::move(*it);
    holders.links.erase(it);
  }
  link->ack.send(channel::Signal{});
  return true;
}

Result<void> start_closer(int fd, channel::Receiver<channel::Signal> done,
                          std::chrono::milliseconds limit) {
  try {
    std::thread([fd, done = std::move(done), limit]() mutable {
      auto got = done.recv_until(Clock::now() + limit);
      if (got.status == channel::RecvStatus::TimedOut) ::shutdown(fd, SHUT_RDWR);
      done.reset();
      ::close(fd);
    }).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return fail(fmt::format("cannot start the connection closer: {}", e.what()));
  }
  return {};
}

void release_holders(Holders& holders, hp::HolderControl mode, const ReleaseLimits& limits) {
  std::lock_guard release(holders.release_lock);

  std::vector<channel::Receiver<channel::Signal>> pending;
  {
    std::lock_guard l(holders.lock);
    for (auto& link : holders.links) {
      link.queue.send(hp::encode_control(mode));
      if (link.ack_rx) {
        pending.push_back(std::move(*link.ack_rx));
        link.ack_rx.reset();
      }
    }
  }

  if (mode == hp::HolderControl::Shutdown) {
    std::map<std::string, std::filesystem::path> older;
    {
      std::lock_guard l(holders.lock);
      older.swap(holders.older_holders);
    }
    for (const auto& [key, path] : older) shut_down_older(path, limits.older);
  }

  for (auto& rx : pending) {
    rx.recv_until(Clock::now() + limits.ack);
    rx.reset();
  }
}

}  // namespace runtime
