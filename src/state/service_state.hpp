// Which service processes this client has started, and whether a start is under way.
//
// Lock rules: every read and write of the fields happens under the record's PoisonMutex. While it
// is held only the fields are read and written, recorded processes are ended, waited for and
// polled, and tray.log lines are written: no health request, no port clean-up, no thread start,
// no status call and no other lock. A holder that ends by a fatal error leaves the lock poisoned,
// and every later taker fails with the fatal error "service state poisoned".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "os/process.hpp"
#include "platform/platform.hpp"
#include "platform/poison_mutex.hpp"

namespace velmora {

struct ServiceState {
  std::optional<os::Child> main_process;  // main service on port 9501
  std::optional<os::Child> apps_process;  // apps service on port 9502
  bool starting = false;                  // a start-up worker prepares, builds and spawns

  // The Node step that a start-up worker runs now (the NAVO start script or the front-end
  // build), with every process it started. Every stop ends it, as it ends the services; the
  // worker forgets it once it has ended.
  std::optional<os::ProcessGroup> node_step;

  // Tags starts: raised when a start begins and when the services are stopped. A start-up worker
  // remembers the value that began it and stays the current start only while it is unchanged.
  std::uint64_t start_generation = 0;

  // Held by a start-up worker while it prepares, stops, spawns and records, so that no two
  // workers do these at once. Only start-up workers take it, never the main thread, and it is
  // taken before the record's lock, never while holding it.
  std::shared_ptr<std::mutex> worker_lock = std::make_shared<std::mutex>();
};

using ServiceStateLock = PoisonMutex<ServiceState>;

// One value of the start generation: taken by a start when it begins (and by a stop that a worker
// makes itself), carried by every status and window operation of that worker and checked before
// every file it writes.
struct StartTag {
  std::uint64_t generation = 0;
};

inline constexpr const char* SERVICE_STATE_POISONED = "service state poisoned";

// The managed record of the application.
ServiceStateLock& service_state(const platform::App& app);

// Takes the record's lock; a poisoned lock is the fatal error "service state poisoned".
ServiceStateLock::Guard lock_service_state(const platform::App& app);

// The start generation now, read under the lock.
StartTag current_start(const platform::App& app);

// Whether no start has begun and no stop has been made since `tag` was taken (read under the
// lock, released before it returns).
bool is_current(const platform::App& app, StartTag tag);

// Records `step` as the running Node step while `start` is current. Once it has been overtaken
// nothing is recorded: the step is ended at once and false returned.
bool record_node_step(const platform::App& app, StartTag start, const os::ProcessGroup& step);

// Forgets the recorded Node step if it is still `step` (a stop may have ended and taken it).
void forget_node_step(const platform::App& app, const os::ProcessGroup& step);

}  // namespace velmora
