// The core runtime's holder connections as far as releasing them goes: the
// connected holders, the older holders it knows only by socket path, the
// release at the server's end and the closer that bounds a socket wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.hpp"
#include "error.hpp"
#include "holder_proto.hpp"

namespace runtime {

// Limit of the closer on the runtime's own holder connections.
inline constexpr std::chrono::milliseconds kHolderCloseLimit{5000};
// Limits of a release: per pending acknowledgement, per older holder.
inline constexpr std::chrono::milliseconds kReleaseAckLimit{6000};
inline constexpr std::chrono::milliseconds kReleaseCloseLimit{6000};

// One connected holder.
struct HolderLink {
  std::string key;
  // Whole frames for the connection's writer thread.
  channel::Sender<std::string> queue;
  // Fired by the reader when the holder acknowledges; dropping the record
  // ends the channel.
  channel::Sender<channel::Signal> ack;
  // Taken by the first release that waits for the acknowledgement.
  std::optional<channel::Receiver<channel::Signal>> ack_rx;
};

HolderLink make_holder_link(std::string key, channel::Sender<std::string> queue);

struct Holders {
  // The holder lock: guards `links` and `older_holders`.
  std::mutex lock;
  std::vector<HolderLink> links;
  // Socket paths of holders of earlier builds that still keep terminals and
  // to which no connection is held.
  std::map<std::string, std::filesystem::path> older_holders;
  // Taken only by `release_holders`, always before `lock`.
  std::mutex release_lock;
};

// The reader's part of an `Ack`: removes the holder's record and fires its
// acknowledgement. False when no record has that key.
bool holder_acked(Holders& holders, std::string_view key);

struct ReleaseLimits {
  std::chrono::milliseconds ack = kReleaseAckLimit;
  std::chrono::milliseconds older = kReleaseCloseLimit;
};

// Tells every connected holder to hand over or shut down and waits for
// their acknowledgements, each within `limits.ack`; a shutdown also shuts
// down every older holder in turn, each cut off after `limits.older`.
// Failures are passed over.
void release_holders(Holders& holders, holder_proto::HolderControl mode,
                     const ReleaseLimits& limits = {});

// Starts a detached thread that owns `fd` (a duplicate of the guarded
// socket): when `done` neither fires nor ends within `limit`, it shuts the
// socket down in both directions; then it closes `fd`. When the thread
// cannot be started `fd` is closed and the error returned.
Result<void> start_closer(int fd, channel::Receiver<channel::Signal> done,
                          std::chrono::milliseconds limit);

}  // namespace runtime
