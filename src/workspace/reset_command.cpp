/*
 * Stops the services and frees the ports, deletes the workspace data, then restarts the services;
 * a failed deletion returns before any restart.
 */
#include "workspace/reset_command.hpp"

#include "workspace/reset.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace velmora {

Result<void> reset_local_data_command(const platform::App& app) {
  stop_services_and_free_ports(app);
  if (auto reset = reset_workspace_data(app); !reset) return std::unexpected(reset.error());
  ensure_services_running(app);
  return {};
}

}  // namespace velmora
