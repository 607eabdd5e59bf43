// The tray icon kept alive for the life of the process, held as managed application state
// behind a mutex. Setup stores it once; nothing reads it afterwards.
#pragma once

#include <memory>

#include "platform/platform.hpp"
#include "platform/poison_mutex.hpp"

namespace velmora {

struct TrayState {
  std::shared_ptr<platform::TrayIcon> tray;  // empty until setup stores the icon
};

using TrayStateLock = PoisonMutex<TrayState>;

inline constexpr const char* TRAY_STATE_POISONED = "tray state poisoned";

// Stores `tray` in the managed record, releasing any icon stored before. A broken lock is the
// fatal error "tray state poisoned".
void store_tray(const platform::App& app, std::shared_ptr<platform::TrayIcon> tray);

}  // namespace velmora
