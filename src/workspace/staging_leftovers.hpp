// Staging directories that a process killed part-way left beside the workspace: the template
// copy of a refresh, or what a local data reset had parked for deletion (the user's whole
// workspace, perhaps). Nothing is ever restored from one, so each is deleted at the next start.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/platform.hpp"

namespace velmora {

// The ".workspace-staging-*" directories beside the workspace now (links are not counted).
std::vector<std::filesystem::path> staging_leftovers(const platform::App& app);

// Takes the staging leftovers there are now and deletes them on a thread of its own, so that
// start-up does not wait; every error is ignored, and a thread that cannot be started deletes
// nothing. Called at start-up before any refresh of this process can make a staging directory
// of its own, which is thus never touched.
void remove_staging_leftovers(const platform::App& app);

}  // namespace velmora
