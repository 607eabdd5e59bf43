// The Windows tools that free a port: netstat lists the listening TCP endpoints with their owning
// process ids, taskkill ends a process with the processes it started. Both are found by bare
// name through the system's program search and started without a console window
// (CREATE_NO_WINDOW). They serve `listening_tcp_table` (os/listeners.hpp) and
// `kill_process_tree` (os/kill_tree.hpp) on Windows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.hpp"

namespace velmora::os::windows {

inline constexpr std::string_view NETSTAT_PROGRAM = "netstat";
inline constexpr std::array<std::string_view, 3> NETSTAT_ARGS{"-ano", "-p", "tcp"};

inline constexpr std::string_view TASKKILL_PROGRAM = "taskkill";

// "/PID", the id, "/T" (with its descendants), "/F" (forcefully).
inline std::vector<std::string> taskkill_args(std::string_view pid) {
  return {"/PID", std::string(pid), "/T", "/F"};
}

// netstat -ano -p tcp: output captured (its standard error is dropped), no console window.
SpawnOptions netstat_options();
// taskkill /PID <pid> /T /F: output to the null device, no console window.
SpawnOptions taskkill_options(std::string_view pid);

}  // namespace velmora::os::windows
