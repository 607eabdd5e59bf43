#include "workspace/reset.hpp"

#include <string>
#include <vector>

#include "os/file_io.hpp"
#include "os/fs_tree.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A directory left behind by an interrupted refresh: ".workspace-staging-…" or
// ".workspace-preserve-…" (the bare names without the hyphen are not).
bool is_refresh_leftover_name(std::string_view name) {
  return is_transient_name(name, STAGING_PREFIX) || is_transient_name(name, PRESERVE_PREFIX);
}

// Moves `entry` out of the reach of every recovery with one rename: into a staging directory
// made for it, under its own name, from where nothing is ever brought back. The staging
// directory is new and empty, so the rename replaces nothing; and it stays within the
// application data directory, so it is atomic: a kill leaves the entry whole where it was, or
// parked. Returns the staging directory.
Result<fs::path> park(const fs::path& app_data, const fs::path& entry) {
  auto parking = create_transient_dir(app_data, STAGING_PREFIX);
  if (!parking) return parking;
  if (auto moved = os::rename_path(entry, *parking / entry.filename()); !moved) {
    (void)os::remove_tree(*parking);
    return std::unexpected(moved.error());
  }
  return parking;
}

// Parks every preserve leftover and gathers them, with the staging leftovers, for deletion.
// The first failure to list or to park is returned.
Result<std::vector<fs::path>> park_refresh_leftovers(const fs::path& app_data) {
  std::vector<fs::path> doomed;
  if (!os::entry_exists(app_data)) return doomed;
  auto entries = os::list_dir(app_data);
  if (!entries) return std::unexpected(entries.error());
  for (const os::DirEntry& entry : *entries) {
    const std::string name = os::file_name_text(entry.path);
    if (!is_refresh_leftover_name(name) || !os::is_dir(entry.path)) continue;
    // Only a real preserve directory is ever restored; a link is just deleted.
    if (name.starts_with(PRESERVE_PREFIX) && entry.kind == os::EntryKind::directory) {
      auto parked = park(app_data, entry.path);
      if (!parked) return std::unexpected(parked.error());
      doomed.push_back(*parked);
    } else {
      doomed.push_back(entry.path);
    }
  }
  return doomed;
}

}  // namespace

// Nothing is deleted before everything that goes is out of reach of the recovery of killed
// refreshes, which brings a preserve directory's entries back into the workspace and refreshes a
// partly deleted workspace with whatever of the user's entries it still holds. A reset killed
// at any moment thus brings nothing back: deletion runs only on parked staging directories.
// The preserve leftovers are parked before the workspace, so that no state has the workspace
// gone and an old entry of the user's still where a recovery would restore it.
Result<void> reset_workspace_data(const platform::App& app) {
  const fs::path workspace = workspace_dir(app);
  if (!workspace.has_parent_path() || workspace.parent_path() == workspace) {
    return fail("workspace directory is missing a parent");
  }
  const fs::path app_data = workspace.parent_path();

  auto guard = workspace_refresh_lock().lock();
  if (!guard) return fail(std::string(REFRESH_LOCK_POISONED));

  auto leftovers = park_refresh_leftovers(app_data);
  if (!leftovers) return std::unexpected(leftovers.error());

  if (os::entry_exists(workspace)) {
    auto parked = park(app_data, workspace);
    if (!parked) return std::unexpected(parked.error());
    if (auto removed = os::remove_tree(*parked); !removed) return removed;
  }

  // A leftover that cannot be deleted stays, parked, for the next reset.
  for (const fs::path& leftover : *leftovers) (void)os::remove_tree(leftover);

  append_tray_log(app, "workspace data reset requested");
  return {};
}

}  // namespace velmora
