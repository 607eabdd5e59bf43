// Tasks for the main thread's event loop, posted from any thread and run in posting order.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace velmora::platform::gtk {

class MainQueue {
 public:
  // Queues `task`; the default main context runs it on the main thread after every task posted
  // before it. A fatal error in a task ends the process.
  void post(std::function<void()> task);

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace velmora::platform::gtk
