/*
 * Polls gone() with doubling pauses until the group is gone or the limit passes.
 */
#include "os/process_group.hpp"

#include <algorithm>
#include <thread>

namespace velmora::os {

bool ProcessGroup::wait_gone(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  while (!gone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    // Pauses run 1, 2, 4, 8, 16, then 20 ms each.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace velmora::os
