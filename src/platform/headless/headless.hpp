// The headless backend: an in-memory desktop for tests. The event loop is real (a task queue run
// on the thread that calls run), windows and the tray are recorded in memory, and tests act as the
// user through HeadlessCore (headless_core.hpp).
//
//   auto builder = make_headless_builder(options);
//   builder->setup(...);
//   auto built = builder->build(context);  // keep it: it owns the application
//   auto& app = as_headless(**built);
//   LoopThread loop(app);                 // the event loop on a thread of its own
//   app.core().invoke("cmd", args, "velmora://localhost/backups.html");
//
// Until a loop runs, the thread that built the application counts as the main thread: its own
// calls run inline, while work that other threads queue for the main thread waits until a loop
// runs or that thread calls HeadlessCore::sync(). A call_on_main from another thread (also a
// window's url() or build_window) therefore needs a running loop, e.g. a LoopThread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/headless/headless_core.hpp"
#include "platform/headless/headless_options.hpp"
#include "platform/platform.hpp"

namespace velmora::platform::headless {

class HeadlessApplication : public Application {
 public:
  explicit HeadlessApplication(std::shared_ptr<HeadlessCore> core) : core_(std::move(core)) {}

  App handle() override { return core_->app(); }
  // Runs the loop on the calling thread. With `end_process` the process then ends with the exit
  // code (a fatal error ends it through die()); without, HeadlessExit or the FatalError is thrown.
  [[noreturn]] void run(RunEventHandler on_run_event) override;
  // Runs the loop on the calling thread and returns the exit code.
  int run_until_exit(RunEventHandler on_run_event) {
    return core_->run_until_exit(std::move(on_run_event));
  }

  HeadlessCore& core() { return *core_; }

 private:
  std::shared_ptr<HeadlessCore> core_;
};

std::unique_ptr<platform::Builder> make_headless_builder(HeadlessOptions options);

// An application built from `options.context` without hooks, for tests that need an App handle.
std::unique_ptr<HeadlessApplication> make_headless_application(HeadlessOptions options);

HeadlessApplication& as_headless(Application& application);

// Runs an application's event loop on a thread of its own for the life of this object; the
// destructor asks for exit(0) if the loop still runs and joins the thread.
class LoopThread {
 public:
  explicit LoopThread(HeadlessApplication& application, RunEventHandler on_run_event = {});
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Waits for the loop to end; its exit code, or nothing when a fatal error ended it.
  std::optional<int> join();
  // The message of the fatal error that ended the loop, if one did (valid after join()).
  std::optional<std::string> fatal_message() const { return fatal_; }

 private:
  HeadlessApplication& application_;
  std::atomic<bool> ended_ = false;
  std::thread thread_;
  std::optional<int> code_;
  std::optional<std::string> fatal_;
};

}  // namespace velmora::platform::headless
