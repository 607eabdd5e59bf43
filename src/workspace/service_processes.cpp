/*
 * Starts and stops the workspace's two node services. spawn_services runs node with the tsx CLI on
 * each service's server/<label>/index.ts, with the workspace as working directory, a fixed
 * environment and output appended to the service's log file. The main service starts first and is
 * ended again if the apps service cannot start. Stopping works on the shared ServiceState under
 * its lock: recorded processes are ended, the node step's process group is signalled and taken
 * out, and the start generation is bumped. The wait for that group runs after the lock is
 * released. stop_services_and_free_ports then kills whatever still listens on both ports.
 */
#include "workspace/service_processes.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

#include "workspace/health.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/port_listeners.hpp"
#include "workspace/ports.hpp"

namespace velmora {
namespace {

// Both services get all three port variables.
const std::map<std::string, std::string>& service_environment() {
  // Built once on first call; the same map is handed to every spawn.
  static const std::map<std::string, std::string> env = {
      {"NAVO_SERVER_PORT", "9501"},
      {"NAVO_PORT", "9501"},
      {"NAVO_APPS_PORT", "9502"},
  };
  return env;
}

struct SpawnFailure {
  Error error;
  // spawn_services logs only a failure of os::spawn itself, not a failure to open the log file.
  bool at_start;  // the program itself could not be started (the log file opened fine)
};

std::expected<os::Child, SpawnFailure> spawn_service(const platform::App& app,
                                                     const std::filesystem::path& workspace,
                                                     const std::filesystem::path& node,
                                                     const std::filesystem::path& tsx,
                                                     const ServiceSpec& service) {
  // The log file must open first, since its descriptor becomes the child's output; without it
  // nothing is spawned.
  auto log = open_log_file(app, service.log_file);
  if (!log) return std::unexpected(SpawnFailure{log.error(), false});

  const std::filesystem::path entry = workspace / "server" / service.label / "index.ts";
  const std::filesystem::path log_path = logs_dir(app) / service.log_file;
  append_tray_log(
      app,
      fmt::format("spawning {} service: node={}, tsx={}, entry={}, port={}, log={}", service.label,
                  node.string(), tsx.string(), entry.string(), service.port, log_path.string()));

  os::SpawnOptions options;
  options.program = node;
  options.args = {tsx.string(), entry.string(), fmt::format("--port={}", service.port)};
  options.cwd = workspace;
  options.env = service_environment();
  options.output_fd = log->get();  // standard output and standard error both append to it
  auto child = os::spawn(options);
  if (!child) return std::unexpected(SpawnFailure{child.error(), true});

  append_tray_log(app, fmt::format("{} service spawned: pid={}", service.label, child->id()));
  return std::move(*child);
}

}  // namespace

Result<ServicePair> spawn_services(const platform::App& app,
                                   const std::filesystem::path& workspace) {
  const std::filesystem::path node = node_executable(app);
  const std::filesystem::path tsx = tsx_cli_path(workspace);

  auto main = spawn_service(app, workspace, node, tsx, MAIN_SERVICE);
  if (!main) return std::unexpected(main.error().error);

  auto apps = spawn_service(app, workspace, node, tsx, APPS_SERVICE);
  if (!apps) {
    if (apps.error().at_start) {
      append_tray_log(app,
                      fmt::format("failed to spawn apps service: {}", apps.error().error.text));
    }
    // The main service is already running; it is ended so that no half pair is left behind.
    end_service_process(*main);
    return std::unexpected(apps.error().error);
  }
  return ServicePair{std::move(*main), std::move(*apps)};
}

std::optional<os::ProcessGroup> stop_recorded_services(const platform::App& app,
                                                       ServiceState& state) {
  if (state.main_process) end_service_process(*state.main_process);
  if (state.apps_process) end_service_process(*state.apps_process);
  state.main_process.reset();
  state.apps_process.reset();
  // One signal to the step's group: the wait for it comes after the lock is released.
  const std::optional<os::ProcessGroup> step = std::exchange(state.node_step, std::nullopt);
  if (step) step->end();
  // Cleared so that a start caught part-way no longer counts as under way.
  state.starting = false;
  append_tray_log(app, "services stopped");
  return step;
}

void await_stopped_step(const std::optional<os::ProcessGroup>& step) {
  if (step) (void)step->wait_gone(NODE_STEP_STOP_WAIT);
}

void stop_services(const platform::App& app) {
  std::optional<os::ProcessGroup> step;
  {
    auto state = lock_service_state(app);
    step = stop_recorded_services(app, *state);
    ++state->start_generation;  // a start under way is overtaken by this stop
  }
  // Runs outside the lock scope, so the service state is not held while waiting up to
  // NODE_STEP_STOP_WAIT.
  await_stopped_step(step);
  ping_services(app);
}

void free_service_ports(const platform::App& app) {
  kill_port_listeners(app, MAIN_PORT);
  kill_port_listeners(app, APPS_PORT);
}

void stop_services_and_free_ports(const platform::App& app) {
  stop_services(app);
  // Runs after stop_services, so the recorded processes are already gone when the remaining
  // listeners on both ports are killed.
  free_service_ports(app);
}

}  // namespace velmora
