// Exec commands: the process-wide count of running execs.
#pragma once

#include <atomic>

namespace exec {

// At most this many execs run at once; a start beyond it is refused.
inline constexpr int kMaxRunning = 16;

// The count of running execs: raised by an exec start (and by the start-up
// clean-up of leftover scopes), lowered by `release_slot`.
std::atomic<int>& running_count();

// Lowers the running-exec count by one.
void release_slot();

}  // namespace exec
