/*
 * Reads the time from a test-supplied source when one is set and from the system clock otherwise,
 * then turns it into unsigned counts since the epoch. The atomic flag lets the usual case skip the
 * mutex. When the flag is set, the source is copied as a shared pointer under the lock, so a
 * concurrent replacement cannot destroy it while it is being called.
 */
#include "os/clock.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora::os {

namespace {

std::mutex source_mutex;
std::shared_ptr<const ClockSource> source;  // guarded by source_mutex
std::atomic<bool> source_set{false};

std::chrono::system_clock::duration since_epoch() {
  std::chrono::system_clock::time_point now;
  if (source_set.load(std::memory_order_acquire)) {
    std::shared_ptr<const ClockSource> current;
    {
      std::lock_guard hold(source_mutex);
      current = source;
    }
    now = current ? (*current)() : std::chrono::system_clock::now();
  } else {
    now = std::chrono::system_clock::now();
  }
  const auto elapsed = now.time_since_epoch();
  // A time before the epoch gives zero instead of a negative count that the unsigned cast would
  // turn into a huge number.
  return elapsed.count() < 0 ? std::chrono::system_clock::duration::zero() : elapsed;
}

}  // namespace

std::uint64_t unix_seconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since_epoch()).count());
}

std::uint64_t unix_nanos() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch()).count());
}

void set_clock_source(ClockSource replacement) {
  std::lock_guard hold(source_mutex);
  if (replacement) {
    source = std::make_shared<const ClockSource>(std::move(replacement));
    source_set.store(true, std::memory_order_release);
  } else {
    source.reset();
    source_set.store(false, std::memory_order_release);
  }
}

}  // namespace velmora::os
