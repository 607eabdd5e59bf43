/*
 * Reads and changes the service record through lock_service_state, which turns a poisoned lock
 * into the fatal error. Each function holds the guard for its whole body and releases it on
 * return.
 */
#include "state/service_state.hpp"

namespace velmora {

ServiceStateLock& service_state(const platform::App& app) { return app.state<ServiceStateLock>(); }

ServiceStateLock::Guard lock_service_state(const platform::App& app) {
  return service_state(app).lock_or_fatal(SERVICE_STATE_POISONED);
}

StartTag current_start(const platform::App& app) {
  return {lock_service_state(app)->start_generation};
}

bool is_current(const platform::App& app, StartTag tag) {
  return lock_service_state(app)->start_generation == tag.generation;
}

bool record_node_step(const platform::App& app, StartTag start, const os::ProcessGroup& step) {
  auto state = lock_service_state(app);
  // An overtaken start ends its own step here under the lock, because the stop that raised the
  // generation did not see it recorded.
  if (state->start_generation != start.generation) {
    step.end();
    return false;
  }
  state->node_step = step;
  return true;
}

void forget_node_step(const platform::App& app, const os::ProcessGroup& step) {
  auto state = lock_service_state(app);
  // Only the same step is cleared; if a stop already took it or another step is recorded, nothing
  // changes.
  if (state->node_step == step) state->node_step.reset();
}

}  // namespace velmora
