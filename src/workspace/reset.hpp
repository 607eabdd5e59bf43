// The destructive part of the local data reset: the workspace and refresh leftovers go, the logs
// stay.
#pragma once

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// Deletes the workspace and every ".workspace-staging-*" / ".workspace-preserve-*" directory
// beside it, under the workspace refresh lock, and logs the reset.
Result<void> reset_workspace_data(const platform::App& app);

}  // namespace velmora
