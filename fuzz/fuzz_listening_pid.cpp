// netstat lines: whatever the line, a parsed process id is a non-empty run of digits and the
// listener set never repeats an id.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "workspace/port_listeners.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  if (const auto pid = velmora::parse_listening_pid(text, port)) {
    if (pid->empty() || velmora::has_non_digit(*pid)) std::abort();
  }
  const auto pids = velmora::listening_pids(text, port);
  if (std::set(pids.begin(), pids.end()).size() != pids.size()) std::abort();
  return 0;
}
