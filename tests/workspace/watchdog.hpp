// Runs a call that might block or never end in a child process, so that such a call fails its
// test instead of hanging the suite.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace velmora::testing {

// The resident memory of a process in bytes (0 when it cannot be read).
inline std::size_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `body` in a forked child and returns the text it gave, or nothing when the child did not
// end within `limit` or grew past `memory_limit` bytes (it is then killed). The child's effects on
// disk stay for the caller to look at; its effects in memory do not.
inline std::optional<std::string> outcome_within(
    const std::function<std::string()>& body,
    std::chrono::milliseconds limit = std::chrono::seconds(5),
    std::size_t memory_limit = std::size_t{1} << 30) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(channel[0]);
    const std::string text = body();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
      if (n <= 0) std::_Exit(2);
      done += static_cast<std::size_t>(n);
    }
    std::_Exit(0);
  }
  ::close(channel[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline && resident_bytes(pid) < memory_limit) {
    pollfd ready{channel[0], POLLIN, 0};
    if (::poll(&ready, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace velmora::testing
