#include "exec.hpp"

namespace exec {

std::atomic<int>& running_count() {
  static std::atomic<int> count{0};
  return count;
}

void release_slot() { running_count().fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace exec
