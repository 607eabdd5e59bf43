// Child processes: started from an argument list (no shell), with a working directory, extra
// environment variables on top of ours, standard input from the null device, and output either
// captured or sent to an open file.
//
// On Windows the arguments are quoted into one command line by the rules the C runtime parses
// them with, paths and texts cross to the system as UTF-16, and the exit code is the process's
// 32-bit code (one with the high bit set reads negative in `ExitStatus::code`).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/process_group.hpp"
#include "os/unique_fd.hpp"
#include "platform/result.hpp"

namespace velmora::os {

// Windows process-creation flags of every child unless a caller says otherwise: CREATE_NO_WINDOW,
// so no child ever opens a console window.
inline constexpr std::uint32_t DEFAULT_CREATION_FLAGS = 0x08000000;

struct SpawnOptions {
  std::filesystem::path program;  // absolute path, or a bare name looked up on PATH
  std::vector<std::string> args;  // without the program itself
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
  // Where standard output and standard error go when not captured: an open file (both streams
  // share it through duplicated descriptors). Without one they go to the null device.
  int output_fd = -1;
  // Windows process-creation flags; ignored elsewhere.
  std::uint32_t creation_flags = DEFAULT_CREATION_FLAGS;
  // POSIX: the child leads a process group of its own, which the processes it starts join
  // (`Child::group`). On Windows every child of `spawn` has a job object of its own anyway.
  bool own_process_group = false;
};

// How a process ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

// A started child. Dropping it does not end it, nor anything it started (on Windows the last copy
// closes the handles of the process and of its job object, which ends nothing).
//
// On Windows every child of `spawn` runs in a job object of its own, which the processes it
// starts join as well: it is created suspended, placed in the job and only then let run, so
// nothing it starts escapes. Should the system refuse the job, the child runs without one and
// `kill_tree` ends it alone.
class Child {
 public:
#ifdef _WIN32
  using Id = std::uint32_t;
#else
  using Id = pid_t;
#endif
  Child() = default;
#ifdef _WIN32
  // Takes over the process handle and the handle of its job object (null: none).
  Child(void* process_handle, void* job_handle, Id id);
#else
  // `leads_group`: started with SpawnOptions::own_process_group.
  explicit Child(pid_t pid, bool leads_group = false) : pid_(pid), leads_group_(leads_group) {}
#endif
  Id id() const { return pid_; }
  // The child with every process it starts: its job object on Windows (the child alone when the
  // system refused the job), on POSIX its own process group (nothing unless it was started with
  // one).
  std::optional<ProcessGroup> group() const;
  // Waits for the child to end, and collects it.
  Result<ExitStatus> wait();
  // Waits for the child to end without collecting it: until `wait` or `try_wait` does, its id,
  // and so the id of the process group that it leads, stays taken.
  Result<void> await_exit();
  // Returns the exit status when the child has ended, nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Ends the child at once (SIGKILL; TerminateProcess with exit code 1 on Windows). A child that
  // has already ended is no error.
  Result<void> kill();
  // Ends the child together with the processes it started and those they started, at once. On
  // Windows the job object's processes, also when the child itself has already ended; on Linux
  // the tree found through /proc (os/kill_tree.hpp), unless the child has already ended and been
  // reaped (its id may belong to another process by then). Without a tree, as `kill`.
  Result<void> kill_tree();

 private:
#ifdef _WIN32
  std::shared_ptr<void> process_;  // the process handle, closed with the last copy
  std::shared_ptr<void> job_;      // its job object, likewise; never ends anything when closed
  Id pid_ = 0;
#else
  pid_t pid_ = -1;
  bool leads_group_ = false;
#endif
  std::optional<ExitStatus> status_;
};

Result<Child> spawn(const SpawnOptions& options);

struct CapturedOutput {
  ExitStatus status;
  std::string out;  // raw bytes of standard output
  std::string err;  // raw bytes of standard error
};

// Runs the program to its end with both streams captured whole. `output_fd` is ignored.
Result<CapturedOutput> run_captured(const SpawnOptions& options);

}  // namespace velmora::os
