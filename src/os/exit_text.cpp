#include "os/exit_text.hpp"

#include <fmt/format.h>

namespace velmora::os {

std::string format_exit_code(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

std::string format_exit_status(const ExitStatus& status) {
  // Windows codes past 0x7fffffff arrive as negative ints; the cast gives the 32-bit code back.
  if (status.code) return format_exit_code(static_cast<std::uint32_t>(*status.code));
  if (status.signal) return fmt::format("signal: {}", *status.signal);
  return "exit status unknown";
}

}  // namespace velmora::os
