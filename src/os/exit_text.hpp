// How a child's end reads in log lines.
#pragma once

#include <cstdint>
#include <string>

#include "os/process.hpp"

namespace velmora::os {

// "exit code: 1"; a code with its highest bit set in lower-case hexadecimal, "exit code:
// 0xc0000005". An end by a signal reads "signal: 9".
std::string format_exit_status(const ExitStatus& status);
std::string format_exit_code(std::uint32_t code);

}  // namespace velmora::os
