#include "state/service_state.hpp"

namespace velmora {

ServiceStateLock& service_state(const platform::App& app) { return app.state<ServiceStateLock>(); }

ServiceStateLock::Guard lock_service_state(const platform::App& app) {
  return service_state(app).lock_or_fatal(SERVICE_STATE_POISONED);
}

}  // namespace velmora
