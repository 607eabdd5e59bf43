// A started child together with every process it starts: on Linux the process group that the
// child leads (SpawnOptions::own_process_group), on Windows the child's job object. Ending the
// group reaches the processes that the child started, also once the child itself has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace velmora::os {

class ProcessGroup {
 public:
#ifdef _WIN32
  using Id = std::uint32_t;
  // Shares the child's process handle and its job object's handle (null: the child has no job,
  // and the group is the child alone).
  ProcessGroup(std::shared_ptr<void> process, std::shared_ptr<void> job, Id leader);
#else
  using Id = pid_t;
  explicit ProcessGroup(pid_t leader) : leader_(leader) {}
#endif

  // The id of the child that leads the group.
  Id leader() const { return leader_; }

  // Ends every process of the group at once, without giving any a chance to clean up
  // (SIGKILL to the group; TerminateJobObject). A group that has ended already is no error.
  void end() const;

  // Whether no process of the group runs any more. A process that has ended but has not been
  // collected by its parent yet runs no more.
  bool gone() const;

  // Waits until the group is gone, at most `limit`; whether it is.
  bool wait_gone(std::chrono::milliseconds limit) const;

  friend bool operator==(const ProcessGroup& a, const ProcessGroup& b) {
    return a.leader_ == b.leader_;
  }

 private:
#ifdef _WIN32
  std::shared_ptr<void> process_;
  std::shared_ptr<void> job_;
#endif
  Id leader_;
};

}  // namespace velmora::os
