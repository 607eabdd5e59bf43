#include "lib/setup.hpp"

#include "lib/run_events.hpp"
#include "workspace/service_processes.hpp"
#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "state/tray_state.hpp"
#include "workspace/health.hpp"
#include "workspace/locale.hpp"
#include "workspace/staging_leftovers.hpp"
#include "workspace/supervisor.hpp"

namespace velmora {

Result<void> setup_app(platform::App app) {
  // Before anything of this run can begin a refresh and make a staging directory of its own.
  remove_staging_leftovers(app);
  (void)current_locale(app);
  stop_services_and_free_ports(app);
  precreate_windows(app);
  auto tray = build_tray(app);
  if (!tray) return std::unexpected(std::move(tray.error()));
  store_tray(app, std::move(*tray));
  ping_services(app);
  ensure_services_running(app);
  return {};
}

}  // namespace velmora
