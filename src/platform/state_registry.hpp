// Managed application state: at most one record per type, shared by every thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "platform/fatal.hpp"

namespace velmora::platform {

// Records are keyed by the static type T, so add<Base> and get<Derived> refer to different
// records.
class StateRegistry {
 public:
  template <class T>
  void add(std::shared_ptr<T> value) {
    std::lock_guard hold(mutex_);
    auto [it, inserted] = records_.emplace(std::type_index(typeid(T)), std::move(value));
    // emplace leaves an existing record untouched, so a second add for the same type is fatal
    // instead of replacing it.
    if (!inserted) fatal(std::string("state already managed: ") + typeid(T).name());
  }

  template <class T>
  T& get() {
    std::lock_guard hold(mutex_);
    auto it = records_.find(std::type_index(typeid(T)));
    if (it == records_.end()) fatal(std::string("state not managed: ") + typeid(T).name());
    // The cast is sound because add stored a shared_ptr<T> under typeid(T); the lock covers only
    // the lookup, not later use of the returned T.
    return *static_cast<T*>(it->second.get());
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace velmora::platform
