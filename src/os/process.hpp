// Child processes: started from an argument list (no shell), with a working directory, extra
// environment variables on top of ours, standard input from the null device, and output either
// captured or sent to an open file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/unique_fd.hpp"
#include "platform/result.hpp"

namespace velmora::os {

struct SpawnOptions {
  std::filesystem::path program;  // absolute path, or a bare name looked up on PATH
  std::vector<std::string> args;  // without the program itself
  std::optional<std::filesystem::path> cwd;
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
  // Where standard output and standard error go when not captured: an open file (both streams
  // share it through duplicated descriptors). Without one they go to the null device.
  int output_fd = -1;
};

// How a process ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code && *code == 0; }
};

// A started child. Dropping it closes nothing of the child and does not end it.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t id() const { return pid_; }
  // Waits for the child to end.
  Result<ExitStatus> wait();
  // Returns the exit status when the child has ended, nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Ends the child at once (SIGKILL). An already reaped child is no error.
  Result<void> kill();

 private:
  pid_t pid_ = -1;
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
