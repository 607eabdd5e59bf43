#include "workspace/reset.hpp"

#include <string>

#include "os/file_io.hpp"
#include "os/fs_tree.hpp"
#include "os/text.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A directory left behind by an interrupted refresh: ".workspace-staging-…" or
// ".workspace-preserve-…" (the bare names without the hyphen are not).
bool is_refresh_leftover_name(std::string_view name) {
  for (std::string_view prefix : {STAGING_PREFIX, PRESERVE_PREFIX}) {
    if (name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '-') {
      return true;
    }
  }
  return false;
}

// Deletes a refresh leftover; errors are ignored. A preserve directory that cannot be deleted
// whole is renamed to a staging name instead: as a preserve directory, the next start would take
// it for the remains of a killed refresh and move the user's old entries back into the new
// workspace. A staging leftover is never brought back, and the next reset tries it again.
void discard_leftover(const fs::path& app_data, const fs::path& leftover) {
  if (os::remove_tree(leftover)) return;
  if (!os::utf8_lossy(leftover.filename().native()).starts_with(PRESERVE_PREFIX)) return;
  (void)os::rename_path(leftover, transient_sibling(app_data, STAGING_PREFIX));
}

}  // namespace

Result<void> reset_workspace_data(const platform::App& app) {
  const fs::path workspace = workspace_dir(app);
  if (!workspace.has_parent_path() || workspace.parent_path() == workspace) {
    return fail("workspace directory is missing a parent");
  }
  const fs::path app_data = workspace.parent_path();

  auto guard = workspace_refresh_lock().lock();
  if (!guard) return fail(std::string(REFRESH_LOCK_POISONED));

  if (os::entry_exists(workspace)) {
    if (auto removed = os::remove_tree(workspace); !removed) return removed;
  }

  if (os::entry_exists(app_data)) {
    auto entries = os::list_dir(app_data);
    if (!entries) return std::unexpected(entries.error());
    for (const os::DirEntry& entry : *entries) {
      const std::string name = os::utf8_lossy(entry.path.filename().native());
      if (is_refresh_leftover_name(name) && os::is_dir(entry.path)) {
        discard_leftover(app_data, entry.path);
      }
    }
  }

  append_tray_log(app, "workspace data reset requested");
  return {};
}

}  // namespace velmora
