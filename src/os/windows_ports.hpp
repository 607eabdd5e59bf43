// The Windows tools that free a port: netstat lists the listening TCP endpoints with their owning
// process ids, taskkill ends a process with the processes it started. Both are found by bare
// name through the system's program search and started without a console window.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::os::windows {

inline constexpr std::string_view NETSTAT_PROGRAM = "netstat";
inline constexpr std::array<std::string_view, 3> NETSTAT_ARGS{"-ano", "-p", "tcp"};

inline constexpr std::string_view TASKKILL_PROGRAM = "taskkill";

// The process-creation flag that keeps a console program from opening a window.
inline constexpr unsigned long CREATE_NO_WINDOW = 0x08000000;

// "/PID", the id, "/T" (with its descendants), "/F" (forcefully).
inline std::vector<std::string> taskkill_args(std::string_view pid) {
  return {"/PID", std::string(pid), "/T", "/F"};
}

}  // namespace velmora::os::windows
