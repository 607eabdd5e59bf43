// The page command that throws away all local data and starts over from the template.
#pragma once

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// Stops the services, frees both ports and deletes the workspace with its leftovers; on success
// starts the services again (which provisions a new workspace). On failure the services stay
// stopped.
Result<void> reset_local_data_command(const platform::App& app);

}  // namespace velmora
