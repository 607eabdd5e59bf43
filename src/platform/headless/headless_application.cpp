/*
 * Runs a headless application's loop, converts an Application to its headless form, and drives the
 * loop on a background thread for tests.
 */
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/fatal.hpp"
#include "platform/headless/headless.hpp"

namespace velmora::platform::headless {

void HeadlessApplication::run(RunEventHandler on_run_event) {
  // Without end_process the exit code reaches the caller inside a thrown HeadlessExit.
  if (!core_->options().end_process) throw HeadlessExit{run_until_exit(std::move(on_run_event))};
  int code = 0;
  run_main_body([&] { code = run_until_exit(std::move(on_run_event)); });
  std::fflush(nullptr);
  std::exit(code);
}

HeadlessApplication& as_headless(Application& application) {
  auto* headless = dynamic_cast<HeadlessApplication*>(&application);
  if (headless == nullptr) fatal("not a headless application");
  return *headless;
}

LoopThread::LoopThread(HeadlessApplication& application, RunEventHandler on_run_event)
    : application_(application) {
  thread_ = std::thread([this, on_run_event = std::move(on_run_event)]() mutable {
    try {
      code_ = application_.run_until_exit(std::move(on_run_event));
    } catch (const FatalError& error) {
      fatal_ = error.message();
    }
    ended_ = true;
  });
  // A loop that could not start (it ran before) ends the thread without ever starting.
  while (!application_.core().wait_until_running(std::chrono::milliseconds(10)) && !ended_) {
  }
}

std::optional<int> LoopThread::join() {
  if (thread_.joinable()) thread_.join();
  return code_;
}

LoopThread::~LoopThread() {
  if (thread_.joinable()) {
    application_.core().exit(0);
    thread_.join();
  }
}

}  // namespace velmora::platform::headless
