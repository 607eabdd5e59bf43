// The destructive part of the local data reset: the workspace and refresh leftovers go, the logs
// stay.
#pragma once

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// Deletes the workspace and every ".workspace-staging-*" / ".workspace-preserve-*" directory
// beside it, under the workspace refresh lock, and logs the reset. The workspace and the preserve
// directories are first renamed to new staging directories, which nothing restores, so that a
// process killed part-way brings nothing of them back.
Result<void> reset_workspace_data(const platform::App& app);

}  // namespace velmora
