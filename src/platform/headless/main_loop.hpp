// The headless event loop: a first-in-first-out task queue that runs on one thread, the main
// thread. Until a loop runs, the thread that created it counts as the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::platform::headless {

class MainLoop {
 public:
  MainLoop();

  // Queues `task` for the main thread; callable from any thread.
  void post(std::function<void()> task);
  bool on_main_thread() const;

  // Makes the calling thread the main thread.
  void bind_to_current_thread();
  // Makes the calling thread the main thread, runs `on_start` there and then the queued tasks
  // until quit() is called. An exception escaping a task ends the loop and propagates.
  void run(const std::function<void()>& on_start = {});
  // Runs the tasks queued so far (and those they queue) on the calling thread, then returns.
  void run_pending();
  // Ends run() after the task that is running now.
  void quit();
  bool running() const;
  // Waits until some thread runs the loop (or has run it); false when `limit` passed first.
  bool wait_until_started(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

 private:
  bool pop(std::function<void()>& task, bool wait);
  // Runs tasks until the queue is empty (or, with `wait`, until quit()).
  void drain(bool wait);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id main_;
  bool started_ = false;
  bool running_ = false;
  bool quit_ = false;
};

}  // namespace velmora::platform::headless
