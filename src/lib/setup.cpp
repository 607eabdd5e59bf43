#include "lib/setup.hpp"

#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "state/tray_state.hpp"
#include "workspace/health.hpp"
#include "workspace/locale.hpp"
#include "workspace/port_listeners.hpp"
#include "workspace/ports.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace velmora {

Result<void> setup_app(platform::App app) {
  (void)current_locale(app);
  stop_services(app);
  kill_port_listeners(app, MAIN_PORT);
  kill_port_listeners(app, APPS_PORT);
  precreate_windows(app);
  auto tray = build_tray(app);
  if (!tray) return std::unexpected(std::move(tray.error()));
  store_tray(app, std::move(*tray));
  ping_services(app);
  ensure_services_running(app);
  return {};
}

}  // namespace velmora
