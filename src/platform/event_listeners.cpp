/*
 * Keeps, per window label, a vector of (event, handler) pairs under one mutex that each method
 * holds for its whole body. Entries keep their insertion order, and a window's key exists only
 * while it has at least one entry.
 */
#include "platform/event_listeners.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::platform {

Result<void> EventListeners::add(std::string_view window, std::string_view event,
                                 std::uint64_t handler) {
  std::lock_guard hold(mutex_);
  // The transparent comparator lets a string_view find a key without building a std::string; only
  // emplace needs one.
  auto found = by_window_.find(window);
  if (found == by_window_.end())
    found = by_window_.emplace(std::string(window), std::vector<Entry>{}).first;
  auto& entries = found->second;
  // Duplicates are checked per window and per event: one handler number may listen to several
  // events, or to the same event in another window.
  const bool known = std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
    return entry.handler == handler && entry.event == event;
  });
  if (known) return fail(fmt::format("handler {} already listens to event {}", handler, event));
  entries.push_back({std::string(event), handler});
  return {};
}

Result<void> EventListeners::remove(std::string_view window, std::string_view event,
                                    std::uint64_t handler) {
  std::lock_guard hold(mutex_);
  const auto found = by_window_.find(window);
  if (found != by_window_.end()) {
    auto& entries = found->second;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& candidate) {
      return candidate.handler == handler && candidate.event == event;
    });
    if (entry != entries.end()) {
      entries.erase(entry);
      // Dropping the emptied vector keeps the rule that every stored window has at least one
      // entry.
      if (entries.empty()) by_window_.erase(found);
      return {};
    }
  }
  return fail(fmt::format("no handler {} listens to event {}", handler, event));
}

void EventListeners::forget_window(std::string_view window) {
  std::lock_guard hold(mutex_);
  if (const auto found = by_window_.find(window); found != by_window_.end())
    by_window_.erase(found);
}

std::vector<std::uint64_t> EventListeners::handlers(std::string_view window,
                                                    std::string_view event) const {
  std::lock_guard hold(mutex_);
  std::vector<std::uint64_t> out;
  const auto found = by_window_.find(window);
  // Copies are returned, so callers can run the handlers without holding the lock.
  if (found == by_window_.end()) return out;
  for (const Entry& entry : found->second) {
    if (entry.event == event) out.push_back(entry.handler);
  }
  return out;
}

}  // namespace velmora::platform
