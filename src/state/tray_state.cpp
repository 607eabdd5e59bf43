/*
 * Replaces the stored tray icon under its lock, fatally failing on a poisoned lock.
 */
#include "state/tray_state.hpp"

#include <utility>

namespace velmora {

void store_tray(const platform::App& app, std::shared_ptr<platform::TrayIcon> tray) {
  auto guard = app.state<TrayStateLock>().lock_or_fatal(TRAY_STATE_POISONED);
  guard->tray = std::move(tray);
}

}  // namespace velmora
