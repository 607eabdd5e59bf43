// Ending a process given by its id together with every process it started, as
// `taskkill /PID <pid> /T /F` does (on Windows it runs exactly that, see windows/ports.cpp). A
// child of our own is ended with its tree by `Child::kill_tree` instead (os/process.hpp).
#pragma once

#include <string_view>

#include "platform/result.hpp"

namespace velmora::os {

// Ends the process with the id `pid` (ASCII digits) and its descendants at once, without giving
// them a chance to clean up. Success means the process itself was ended; an error (no such
// process, not permitted, not a valid id, the client's own process) means it was not.
// On Linux the tree is frozen first (SIGSTOP, so nobody starts new children meanwhile), found
// through the parent ids in /proc/<pid>/stat, and then killed (SIGKILL) children first.
Result<void> kill_process_tree(std::string_view pid);

}  // namespace velmora::os
