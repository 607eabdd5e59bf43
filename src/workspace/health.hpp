// Health of the two local services: one blocking GET per endpoint, ready on a 2xx status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "os/exit_text.hpp"
#include "os/process.hpp"
#include "platform/platform.hpp"

namespace velmora {

inline constexpr std::string_view MAIN_HEALTH_URL = "http://127.0.0.1:9501/api/health";
inline constexpr std::string_view APPS_HEALTH_URL = "http://127.0.0.1:9502/apps/health";
inline constexpr std::chrono::seconds HEALTH_WAIT_LIMIT{60};
inline constexpr std::chrono::milliseconds HEALTH_POLL_INTERVAL{500};
inline constexpr std::chrono::seconds HEALTH_PROGRESS_INTERVAL{5};
inline constexpr std::chrono::seconds HEALTH_REQUEST_TIMEOUT{30};

// One GET of `url` with a 30-second limit for the whole request; true for a status from 200 to
// 299. The body is never read and redirects are not followed (a 3xx is not ready). Loopback
// addresses are always asked directly: proxy variables in the environment apply to other hosts
// only, so that a configured proxy cannot make every local health test fail.
bool health_ok(std::string_view url);

// Both services ready now? The apps endpoint is asked only when the main one is ready.
bool services_healthy(const platform::App& app);

// Takes and releases the service-state lock, then asks both endpoints and ignores the answers.
void ping_services(const platform::App& app);

// What wait_for_health uses from the outside world; tests replace the clock, the requests and
// the pause.
struct HealthWaitHooks {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<bool(std::string_view url)> probe = health_ok;
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds span) {
    std::this_thread::sleep_for(span);
  };
};

// Polls both endpoints every 500 ms for up to 60 whole seconds, logging progress (at 0 s and then
// at least 5 s apart) and, once per server, a recorded server that has exited. True when both
// answered within the limit; false after the closing test and its time-out line.
bool wait_for_health(const platform::App& app, const HealthWaitHooks& hooks = {});

// With the service-state lock held: logs once (then sets `reported`) when the recorded server
// has exited or cannot be asked. Ends nothing and changes no record.
void check_child_exit(const platform::App& app, std::string_view label, os::Child& child,
                      bool& reported);

using os::format_exit_code;
using os::format_exit_status;

}  // namespace velmora
