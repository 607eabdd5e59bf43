/*
 * Builds headless applications for the shell tests on a sandbox's directories, and reads back the
 * tray log they all write to. options() points the data and resource directories into the sandbox
 * and turns each desktop activity into a "desktop: " line appended to logs/TRAY_LOG, so the
 * client's own lines and the desktop's operations share one timeline. log(), count_log() and
 * find_log() read that timeline. RunningShell runs run() on a thread of its own and hands back two
 * things through one mutex and condition variable: first the built application handle, later the
 * outcome.
 */
#include "shell_sandbox.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/dispatcher.hpp"
#include "lib/run.hpp"
#include "os/clock.hpp"
#include "state/service_state.hpp"
#include "state/tray_state.hpp"
#include "workspace/log.hpp"

namespace velmora::testing {
namespace fs = std::filesystem;
platform::headless::HeadlessOptions ShellSandbox::options() const {
  platform::headless::HeadlessOptions options;
  options.app_data_dir = data_dir();
  options.resource_dir = dirs_.root() / "resources";
  options.end_process = false;
  const fs::path log_file = data_dir() / "logs" / TRAY_LOG;
  // The callback captures the path by value, so it stays valid after options() returns. Each call
  // recreates logs/ in case nothing has created it yet, then reopens the file in append mode, so
  // the line lands after whatever the client already wrote.
  options.on_activity = [log_file](const std::string& what) {
    fs::create_directories(log_file.parent_path());
    std::ofstream out(log_file, std::ios::app | std::ios::binary);
    // Formatted by tray_log_line with the current time, so log() strips the stamp from these lines
    // just as it does from the client's.
    out << tray_log_line(os::unix_seconds(), "desktop: " + what);
  };
  return options;
}

platform::headless::HeadlessApplication& ShellSandbox::build(
    std::function<void(platform::headless::HeadlessOptions&)> adjust) {
  auto options = this->options();
  // The adjustment runs after the sandbox defaults, so a test can override any of them before the
  // builder sees them.
  if (adjust) adjust(options);
  auto builder = platform::headless::make_headless_builder(std::move(options));
  builder->single_instance(on_second_instance)
      .manage(std::make_shared<TrayStateLock>())
      .manage(std::make_shared<ServiceStateLock>())
      .on_window_event(hide_on_close)
      .invoke_handler(handle_invoke);
  platform::AppContext context;
  context.identity.version = platform::SemVer{0, 1, 150};
  auto built = builder->build(std::move(context));
  if (!built) ADD_FAILURE() << "headless build failed: " << built.error().text;
  // This replaces, and so destroys, any application an earlier build() on this sandbox made; the
  // returned reference lives only as long as the sandbox keeps this one.
  application_ = std::move(*built);
  return platform::headless::as_headless(*application_);
}

std::vector<std::string> ShellSandbox::log() const {
  std::ifstream in(data_dir() / "logs" / TRAY_LOG, std::ios::binary);
  std::vector<std::string> messages;
  std::string line;
  while (std::getline(in, line)) {
    // The stamp ends at the first "] ": for example "[123] desktop: build_tray" gives "desktop:
    // build_tray", while a line without "] " is kept whole. A missing file just yields an empty
    // list.
    auto stamp_end = line.find("] ");
    messages.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
  }
  return messages;
}

std::size_t ShellSandbox::count_log(std::string_view prefix) const {
  std::size_t count = 0;
  // log() rereads the whole file, so each count sees every line written up to that moment.
  for (const auto& message : log()) count += message.starts_with(prefix) ? 1 : 0;
  return count;
}

RunningShell::RunningShell(platform::headless::HeadlessOptions options) {
  // Runs on the shell's thread once the application is built; the handle is published under the
  // mutex and the notification wakes app().
  options.on_built = [this](platform::headless::HeadlessApplication& application) {
    std::lock_guard hold(mutex_);
    app_ = application.handle();
    changed_.notify_all();
  };
  // The thread captures this, so the object must outlive it; the destructor joins before any
  // member goes away.
  thread_ = std::thread([this, options = std::move(options)]() mutable {
    Outcome outcome;
    try {
      run(platform::headless::make_headless_builder(std::move(options)));
    } catch (const platform::headless::HeadlessExit& exit) {
      outcome.exit_code = exit.code;
    } catch (const FatalError& error) {
      outcome.fatal = error.message();
    }
    std::lock_guard hold(mutex_);
    outcome_ = outcome;
    // ended_ is set even when run() failed before on_built, so app(), which waits for a handle or
    // the end, cannot block forever.
    ended_ = true;
    changed_.notify_all();
  });
}

RunningShell::~RunningShell() {
  // app() blocks until the application is built or run() has ended; when one is running, exit(0)
  // lets the event loop return so join() can finish.
  if (auto running = app()) running->exit(0);
  if (thread_.joinable()) thread_.join();
}

std::optional<platform::App> RunningShell::app() {
  std::optional<platform::App> built;
  {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [this] { return app_.has_value() || ended_; });
    // The handle is copied under the lock, and the loop is awaited outside it, so on_built and the
    // thread's end can still take the mutex meanwhile.
    built = app_;
  }
  // run() goes from building straight into the event loop.
  if (built) platform::headless::headless_core(*built).wait_until_running();
  return built;
}

RunningShell::Outcome RunningShell::wait() {
  std::unique_lock hold(mutex_);
  changed_.wait(hold, [this] { return ended_; });
  return outcome_;
}

std::size_t find_log(const std::vector<std::string>& log, std::string_view prefix,
                     std::size_t from) {
  // Starting at `from` lets callers chain searches (find_killed passes the last hit plus one); if
  // `from` is past the end, the result is npos.
  for (std::size_t i = from; i < log.size(); ++i) {
    if (log[i].starts_with(prefix)) return i;
  }
  return std::string::npos;
}

}  // namespace velmora::testing
