/*
 * Starts children with posix_spawn from an argument list, a merged environment and redirected
 * standard streams, and tracks each one through `Child`. `Child` keeps the exit status once the
 * child is reaped, so later waits, kills and tree kills return that status instead of acting on an
 * id that may belong to another process by then. `spawn` sends both output streams to one
 * descriptor. `run_captured` reads two pipes with poll until both close, and only then reaps the
 * child. `ProcessGroup` signals or checks a whole group through its leader's id.
 */
#include "os/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "os/kill_tree.hpp"
#include "os/proc_stat.hpp"

extern char** environ;

namespace velmora::os {
namespace {

// The strerror text of an error number, used both for errno and for the error number that
// posix_spawn returns.
Error errno_error(int code) { return Error{std::strerror(code)}; }

// An extra variable replaces the inherited one of the same name. For example, an inherited
// PATH=/bin with extra {PATH: /x} drops PATH=/bin and appends PATH=/x after all the inherited
// entries. An entry without '=' is matched by its whole text.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view item(*entry);
    const auto eq = item.find('=');
    const std::string name(item.substr(0, eq));
    if (!extra.contains(name)) out.emplace_back(item);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// The code is set only on a normal exit, and the signal only when a signal ended the process.
ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Starts the child with standard input from the null device and the two output descriptors.
Result<pid_t> start(const SpawnOptions& options, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is always the null device, so a child never reads the client's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // dup2 gives the child a copy without close-on-exec, so a pipe made with O_CLOEXEC still
    // reaches the child as descriptor 1 or 2, while the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // An empty mask and default handling of every signal keep signals that the client blocks or
  // ignores from carrying over to the child.
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_process_group) {
    posix_spawnattr_setpgroup(&attr, 0);  // a group of its own, with the child's id
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  const std::string program = options.program.string();
  // argv[0] is the program text exactly as given.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // argv points into argv_text, which must live until the spawn call returns.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = merged_environment(options.env);
  std::vector<char*> envp;
  for (auto& item : env_text) envp.push_back(item.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // A name without a slash is looked up on PATH by posix_spawnp: "git" is searched, while "./git"
  // or "/usr/bin/git" is used as it stands.
  const bool search = program.find('/') == std::string::npos;
  const int rc =
      search ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
             : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected(errno_error(rc));
  return pid;
}

}  // namespace

std::optional<ProcessGroup> Child::group() const {
  // Without a group of its own, the child shares the client's group, which must never be ended as
  // a whole.
  if (!leads_group_) return std::nullopt;
  return ProcessGroup(pid_);
}

Result<void> Child::await_exit() {
  if (status_) return {};
  siginfo_t info{};
  // WNOWAIT leaves the child collectable: status_ stays unset, and its id stays taken until wait
  // or try_wait reaps it.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(errno_error(errno));
  }
  return {};
}

Result<ExitStatus> Child::wait() {
  // Once reaped, the id may be reused, so the cached status is returned and the id is never waited
  // on again.
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_error(errno));
  }
  status_ = decode(raw);
  return *status_;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  int raw = 0;
  // WNOHANG makes a return of 0 mean the child still runs.
  const pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
  if (rc < 0) return std::unexpected(errno_error(errno));
  if (rc == 0) return std::optional<ExitStatus>{};
  status_ = decode(raw);
  return status_;
}

Result<void> Child::kill() {
  if (status_) return {};
  // ESRCH means the process is already gone, which is no error.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(errno_error(errno));
  return {};
}

Result<void> Child::kill_tree() {
  // A child that has not been reaped keeps its id until it is waited for, even when it exits
  // meanwhile; one that has been reaped is not ended by its id again.
  auto ended = try_wait();
  if (!ended) return std::unexpected(ended.error());
  if (*ended) return {};
  // Any failure of the tree kill falls back to ending the child alone through `kill`.
  if (kill_process_tree(std::to_string(pid_))) return {};
  return kill();
}

Result<Child> spawn(const SpawnOptions& options) {
  // The same descriptor serves both streams, and -1 sends both to the null device.
  auto pid = start(options, options.output_fd, options.output_fd);
  if (!pid) return std::unexpected(pid.error());
  return Child(*pid, options.own_process_group);
}

// A negative id signals every member of the group whose id is `leader_`. The result is not
// checked.
void ProcessGroup::end() const { ::kill(-leader_, SIGKILL); }

bool ProcessGroup::gone() const {
  // Signal 0 only tests for existence, and ESRCH means the group has no member left at all.
  if (::kill(-leader_, 0) != 0 && errno == ESRCH) return true;
  // The system still counts members that have ended and wait to be collected (by the thread that
  // started the leader, or by whoever adopted an orphan); only running ones count here.
  const auto ids = process_ids();
  return std::none_of(ids.begin(), ids.end(), [this](pid_t pid) {
    const auto stat = read_proc_stat(pid);
    return stat && stat->group == leader_ && stat->state != 'Z' && stat->state != 'X';
  });
}

Result<CapturedOutput> run_captured(const SpawnOptions& options) {
  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  // The pipe ends are close-on-exec, so no child inherits them. This child gets its own copies
  // through dup2 in `start`.
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(errno_error(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(errno_error(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  auto pid = start(options, out_write.get(), err_write.get());
  if (!pid) return std::unexpected(pid.error());
  // The client's write ends must close here, or read would never return 0 and the loop below would
  // not end.
  out_write.reset();
  err_write.reset();

  CapturedOutput captured;
  // Both pipes are polled together, so a child that fills one pipe while the client waits on the
  // other cannot stall both sides.
  std::array<pollfd, 2> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&captured.out, &captured.err};
  int open_streams = 2;
  char buffer[65536];
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // A finished stream has fd -1, which poll skips. A hangup shows in revents, and read then
      // returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  // The child is reaped only after both of its streams have ended.
  Child child(*pid);
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  captured.status = *status;
  return captured;
}

}  // namespace velmora::os
