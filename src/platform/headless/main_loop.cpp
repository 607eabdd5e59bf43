/*
 * Implements the loop as a mutex-guarded deque with one condition variable, notified on post,
 * start and quit. run() records its thread as main, sets started and running, runs on_start and
 * then drains the queue, waiting for new tasks until quit. run_pending() drains only what it
 * finds. pop() stops as soon as quit is set, even if tasks remain queued.
 */
#include "platform/headless/main_loop.hpp"

#include <utility>

namespace velmora::platform::headless {

MainLoop::MainLoop() : main_(std::this_thread::get_id()) {}

void MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard hold(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

bool MainLoop::on_main_thread() const {
  std::lock_guard hold(mutex_);
  return main_ == std::this_thread::get_id();
}

void MainLoop::bind_to_current_thread() {
  std::lock_guard hold(mutex_);
  main_ = std::this_thread::get_id();
}

bool MainLoop::pop(std::function<void()>& task, bool wait) {
  std::unique_lock hold(mutex_);
  // Once quit_ is set, both pop modes return false, so tasks left in the queue are not run.
  if (wait) changed_.wait(hold, [this] { return quit_ || !tasks_.empty(); });
  if (quit_ || tasks_.empty()) return false;
  task = std::move(tasks_.front());
  tasks_.pop_front();
  return true;
}

void MainLoop::run(const std::function<void()>& on_start) {
  {
    std::lock_guard hold(mutex_);
    main_ = std::this_thread::get_id();
    started_ = true;
    running_ = true;
  }
  changed_.notify_all();
  // Clears running_ on every exit from run(), including an exception escaping on_start or a task.
  struct Stopped {
    MainLoop* loop;
    ~Stopped() {
      std::lock_guard hold(loop->mutex_);
      loop->running_ = false;
    }
  } stopped{this};
  if (on_start) on_start();
  drain(true);
}

void MainLoop::run_pending() { drain(false); }

void MainLoop::drain(bool wait) {
  std::function<void()> task;
  while (pop(task, wait)) {
    // The moved-from function is reset because a moved-from std::function is left unspecified.
    // Each task's captures are released at the end of its iteration, before the next pop.
    auto current = std::move(task);
    task = nullptr;
    current();
  }
}

void MainLoop::quit() {
  {
    std::lock_guard hold(mutex_);
    // Never cleared, so after quit() a later run() or run_pending() runs no queued task.
    quit_ = true;
  }
  changed_.notify_all();
}

bool MainLoop::running() const {
  std::lock_guard hold(mutex_);
  return running_;
}

bool MainLoop::wait_until_started(std::chrono::milliseconds limit) {
  std::unique_lock hold(mutex_);
  // max() means no limit. It uses an untimed wait because wait_for would add max() to the current
  // time and overflow.
  if (limit == std::chrono::milliseconds::max()) {
    changed_.wait(hold, [this] { return started_; });
    return true;
  }
  return changed_.wait_for(hold, limit, [this] { return started_; });
}

}  // namespace velmora::platform::headless
