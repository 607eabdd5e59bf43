/*
 * Finds the staging directories beside the workspace by scanning the workspace's parent directory,
 * and hands them to a detached thread for deletion.
 */
#include "workspace/staging_leftovers.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "os/file_io.hpp"
#include "os/fs_tree.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {

namespace fs = std::filesystem;

std::vector<fs::path> staging_leftovers(const platform::App& app) {
  std::vector<fs::path> found;
  const fs::path workspace = workspace_dir(app);
  // A workspace with no parent path leaves nothing to scan, and so does a parent that cannot be
  // listed.
  if (!workspace.has_parent_path()) return found;
  auto entries = os::list_dir(workspace.parent_path());
  if (!entries) return found;
  for (const os::DirEntry& entry : *entries) {
    if (entry.kind == os::EntryKind::directory &&
        is_transient_name(os::file_name_text(entry.path), STAGING_PREFIX)) {
      found.push_back(entry.path);
    }
  }
  return found;
}

void remove_staging_leftovers(const platform::App& app) {
  std::vector<fs::path> leftovers = staging_leftovers(app);
  if (leftovers.empty()) return;
  try {
    // The thread owns the moved list after detach; std::thread throws std::system_error when it
    // cannot start a thread.
    std::thread([leftovers = std::move(leftovers)] {
      for (const fs::path& leftover : leftovers) (void)os::remove_tree(leftover);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the leftovers stay for the next start or reset.
  }
}

}  // namespace velmora
