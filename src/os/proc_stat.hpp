// Linux: what /proc tells of a process — its state, its parent and its process group.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace velmora::os {

struct ProcStat {
  char state = '?';  // 'R', 'S', 'D', 'T', 'Z' (ended, not yet collected by its parent), ...
  pid_t parent = 0;
  pid_t group = 0;
};

// The fields of /proc/<pid>/stat ("pid (comm) state ppid pgrp ..."; comm may hold anything);
// nothing when the process is gone or the line cannot be read.
std::optional<ProcStat> read_proc_stat(pid_t pid);

// The ids of every process that /proc lists now.
std::vector<pid_t> process_ids();

}  // namespace velmora::os
