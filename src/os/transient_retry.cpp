/*
 * Retries a failing attempt after each listed pause while its error stays transient: at most seven
 * attempts and six pauses.
 */
#include "os/transient_retry.hpp"

namespace velmora::os {

std::uint32_t retry_transient(const Attempt& attempt, const IsTransient& is_transient,
                              const Pause& pause) {
  std::uint32_t code = attempt();
  for (const std::chrono::milliseconds span : TRANSIENT_RETRY_PAUSES) {
    if (code == 0 || !is_transient(code)) break;
    pause(span);
    code = attempt();
  }
  return code;
}

}  // namespace velmora::os
