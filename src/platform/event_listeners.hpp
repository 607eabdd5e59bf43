// The page listeners of the event channel: for each window, the handlers its current page
// registered, by event name. A handler is the number the page chose for its callback. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace velmora::platform {

class EventListeners {
 public:
  // Fails when the window already has this handler for the event.
  Result<void> add(std::string_view window, std::string_view event, std::uint64_t handler);
  // Fails when the window has no such handler for the event.
  Result<void> remove(std::string_view window, std::string_view event, std::uint64_t handler);
  // The window's page went away: its handlers with it.
  void forget_window(std::string_view window);
  // The handlers of `window` for `event`, in the order they were added.
  std::vector<std::uint64_t> handlers(std::string_view window, std::string_view event) const;

 private:
  struct Entry {
    std::string event;
    std::uint64_t handler;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Entry>, std::less<>> by_window_;
};

}  // namespace velmora::platform
