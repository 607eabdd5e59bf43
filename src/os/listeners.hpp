// The listening TCP endpoints of this machine with their owning processes.
#pragma once

#include <string>

#include "platform/result.hpp"

namespace velmora::os {

// One line per listening endpoint and owning process, in the layout of the Windows command
// `netstat -ano -p tcp`:
//   "  TCP    0.0.0.0:9501           0.0.0.0:0              LISTENING       4312"
// On Windows it is netstat's own output (UTF-8, invalid bytes replaced by U+FFFD). On Linux the
// table is built from /proc/net/tcp and /proc/net/tcp6 (IPv6 endpoints as "[::]:9501") and the
// owners from the socket links in /proc/<pid>/fd; a socket shared by several processes gives
// one line per process. Processes whose descriptors cannot be read are left out, as netstat
// leaves out what it may not see. An error means no table could be read at all.
Result<std::string> listening_tcp_table();

}  // namespace velmora::os
