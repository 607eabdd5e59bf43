// A throw-away client for the shell tests, on the directories of the snapshot tests' sandbox (a
// tiny NAVO template, the system's git, no Node, so that a service start fails early in its
// preparation): headless applications wired like the real program, and a log timeline on which
// the desktop's operations appear as "desktop: <operation>" between the client's own lines.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "sandbox.hpp"

namespace velmora::testing {

class ShellSandbox {
 public:
  ShellSandbox() = default;

  // Options pointing at this sandbox, with end_process off and the desktop on the log timeline.
  platform::headless::HeadlessOptions options() const;

  // An application with the program's records and hooks, except the setup hook (which frees the
  // real ports and starts the services). Owned by the sandbox.
  platform::headless::HeadlessApplication& build(
      std::function<void(platform::headless::HeadlessOptions&)> adjust = {});

  std::filesystem::path data_dir() const { return dirs_.data_dir(); }
  std::filesystem::path workspace() const { return dirs_.workspace(); }

  // The messages of logs/tray.log in order, without their time stamps.
  std::vector<std::string> log() const;
  // How many log messages start with `prefix`.
  std::size_t count_log(std::string_view prefix) const;

 private:
  Sandbox dirs_;
  std::unique_ptr<platform::Application> application_;
};

// The real program's run() on a thread of its own, as the process main thread would run it.
class RunningShell {
 public:
  explicit RunningShell(platform::headless::HeadlessOptions options);
  ~RunningShell();

  // Waits until the application is built and its event loop runs; nothing when run() ended
  // before that (a build failure).
  std::optional<platform::App> app();
  // Waits for run() to end: the exit code, or the fatal error that ended it.
  struct Outcome {
    std::optional<int> exit_code;
    std::optional<std::string> fatal;
  };
  Outcome wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<platform::App> app_;
  bool ended_ = false;
  Outcome outcome_;
  std::thread thread_;
};

// The position of the first log message starting with `prefix` at or after `from`, or npos.
std::size_t find_log(const std::vector<std::string>& log, std::string_view prefix,
                     std::size_t from = 0);

}  // namespace velmora::testing
