// The system clock as counts since the Unix epoch, with a seam that lets tests set the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace velmora::os {

using ClockSource = std::function<std::chrono::system_clock::time_point()>;

// Whole seconds since 1970-01-01 00:00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_seconds();

// Whole nanoseconds since 1970-01-01 00:00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_nanos();

// Replaces the system clock for the whole process (tests only); an empty source restores it.
void set_clock_source(ClockSource source);

// Sets a clock source for the lifetime of the object and restores the system clock afterwards.
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource source) { set_clock_source(std::move(source)); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
  ~ScopedClock() { set_clock_source({}); }
};

}  // namespace velmora::os
