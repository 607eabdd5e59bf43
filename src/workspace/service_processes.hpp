// The two NAVO services as child processes: spawning the pair and stopping what is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "os/process.hpp"
#include "platform/platform.hpp"
#include "platform/result.hpp"
#include "state/service_state.hpp"

namespace velmora {

// One of the two services: its label, port, log file and entry directory under server/.
struct ServiceSpec {
  std::string_view label;
  std::uint16_t port;
  std::string_view log_file;
};

inline constexpr ServiceSpec MAIN_SERVICE{"main", 9501, "server-main.log"};
inline constexpr ServiceSpec APPS_SERVICE{"apps", 9502, "server-apps.log"};

struct ServicePair {
  os::Child main;
  os::Child apps;
};

// Starts the main service and then the apps service from `workspace` (node running the
// workspace's tsx command-line script with server/<label>/index.ts and "--port=<port>"), each
// with both output streams appended to its log file and standard input from the null device.
// On an error nothing that this call started still runs. ServiceState is not touched.
Result<ServicePair> spawn_services(const platform::App& app,
                                   const std::filesystem::path& workspace);

// Ends the recorded services with the processes they started, clears the record and `starting`
// (which overtakes a start that is under way), logs "services stopped" and pings both endpoints.
void stop_services(const platform::App& app);

// Ends whatever listens on port 9501, then on port 9502.
void free_service_ports(const platform::App& app);

// stop_services, then free_service_ports.
void stop_services_and_free_ports(const platform::App& app);

// The body of stop_services under an already held lock of the record: ends and forgets the
// recorded services, ends and forgets the running Node step of a start, clears `starting` and
// logs "services stopped". The caller releases the lock, waits for the ended Node step
// (await_stopped_step) and then calls ping_services. The start generation is left to the caller.
[[nodiscard]] std::optional<os::ProcessGroup> stop_recorded_services(const platform::App& app,
                                                                     ServiceState& state);

// How long a stop waits for the processes of an ended Node step to go.
inline constexpr std::chrono::seconds NODE_STEP_STOP_WAIT{10};

// Waits, without any lock, until the processes of a Node step that a stop ended have gone (they
// were killed, so this takes moments), at most NODE_STEP_STOP_WAIT.
void await_stopped_step(const std::optional<os::ProcessGroup>& step);

// Ends a service process with its descendants and waits for it; errors are ignored. The service
// runs under the tsx runner, which starts the server as a child process of its own: ending the
// runner alone would leave the server holding the port. Nothing here runs another program, so
// it may be done while the record's lock is held.
inline void end_service_process(os::Child& child) {
  (void)child.kill_tree();
  (void)child.wait();
}

}  // namespace velmora
