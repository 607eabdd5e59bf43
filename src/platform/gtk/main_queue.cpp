#include "platform/gtk/main_queue.hpp"

#include <glib.h>

#include "platform/fatal.hpp"

namespace velmora::platform::gtk {

void MainQueue::post(std::function<void()> task) {
  std::lock_guard hold(mutex_);
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

int MainQueue::drain(void* self) {
  auto& queue = *static_cast<MainQueue*>(self);
  // Runs what is queued now; tasks posted meanwhile wait for the next turn so that the loop keeps
  // drawing and answering input.
  std::size_t budget;
  {
    std::lock_guard hold(queue.mutex_);
    budget = queue.tasks_.size();
  }
  while (budget-- > 0) {
    std::function<void()> task;
    {
      std::lock_guard hold(queue.mutex_);
      if (queue.tasks_.empty()) break;
      task = std::move(queue.tasks_.front());
      queue.tasks_.pop_front();
    }
    run_main_body(task);
  }
  std::lock_guard hold(queue.mutex_);
  if (queue.tasks_.empty()) {
    queue.scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace velmora::platform::gtk
