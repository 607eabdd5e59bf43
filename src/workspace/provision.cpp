#include "workspace/provision.hpp"

#include <fmt/format.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "os/clock.hpp"
#include "os/file_io.hpp"
#include "os/regular_file.hpp"
#include "os/text.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"

namespace velmora {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::mutex hook_mutex;
RefreshFaultHook fault_hook;  // guarded by hook_mutex

Result<void> fault_point(RefreshStep step) {
  RefreshFaultHook hook;
  {
    std::lock_guard hold(hook_mutex);
    hook = fault_hook;
  }
  if (hook) return hook(step);
  return {};
}

// The text of one of the workspace's small files, or the empty text when it cannot be read, is
// not a regular file of a sane size, or is not UTF-8.
std::string read_text_or_empty(const fs::path& path) {
  auto bytes = os::read_regular_file(path, WORKSPACE_FILE_MAX_BYTES);
  if (!bytes || !os::is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// Whether the workspace needs no refresh: package.json exists, .template-version names this
// version, and package.json is intact.
bool workspace_is_fresh(const fs::path& workspace, const std::string& recorded,
                        const std::string& version) {
  if (!os::entry_exists(workspace / "package.json")) return false;
  if (os::trim_white_space(recorded) != version) return false;
  return package_json_intact(workspace);
}

// Moves each preserved entry of the workspace into a new preserve directory (its path is left in
// `preserve`), then deletes what is left of the old workspace. The entries move into a directory
// made for this refresh, so no move meets anything already there.
Result<void> move_preserved_out(const fs::path& workspace, fs::path& preserve) {
  auto made_preserve = create_transient_dir(workspace.parent_path(), PRESERVE_PREFIX);
  if (!made_preserve) return std::unexpected(made_preserve.error());
  preserve = *made_preserve;
  for (std::string_view entry : PRESERVED_ENTRIES) {
    const fs::path from = workspace / fs::path(entry);
    if (!os::entry_exists(from)) continue;
    const fs::path to = preserve / fs::path(entry);
    if (auto made = os::create_dirs(to.parent_path()); !made) return made;
    if (auto moved = os::rename_path(from, to); !moved) return moved;
    if (auto injected = fault_point(RefreshStep::preserve_entries); !injected) return injected;
  }
  if (auto injected = fault_point(RefreshStep::preserve_entries); !injected) return injected;
  return os::remove_tree(workspace);
}

// Moves `from` onto `to`, replacing a file or an empty directory there; a non-empty directory
// at `to` makes it fail.
Result<void> move_back(const fs::path& from, const fs::path& to) {
  auto moved = os::rename_path(from, to);
  if (moved || !os::entry_exists(to)) return moved;
  std::error_code ec;
  const bool replaceable = !os::is_dir(to) || fs::is_empty(to, ec);
  if (!replaceable || ec) return moved;
  if (auto removed = os::remove_tree(to); !removed) return removed;
  return os::rename_path(from, to);
}

// Whether a tree holds anything but directories.
bool holds_only_directories(const fs::path& dir) {
  auto entries = os::list_dir(dir);
  if (!entries) return false;
  for (const os::DirEntry& entry : *entries) {
    if (entry.kind != os::EntryKind::directory || !holds_only_directories(entry.path)) return false;
  }
  return true;
}

// Undoes a refresh that failed part-way, as far as possible. Every error is ignored. A preserved
// directory that meets a non-empty directory of the same name is merged into it; whatever of the
// user's still cannot move stays in the preserve directory, which is then kept, never deleted.
void recover_refresh(const fs::path& workspace, const fs::path& staging, const fs::path& preserve) {
  if (os::entry_exists(staging)) (void)os::remove_tree(staging);
  if (!os::entry_exists(preserve)) return;
  (void)os::create_dirs(workspace);
  for (std::string_view entry : PRESERVED_ENTRIES) {
    const fs::path from = preserve / fs::path(entry);
    if (!os::entry_exists(from)) continue;
    const fs::path to = workspace / fs::path(entry);
    (void)os::create_dirs(to.parent_path());
    if (move_back(from, to)) continue;
    if (os::is_real_dir(from) && os::is_dir(to) && merge_dir_into(from, to) &&
        holds_only_directories(from)) {
      (void)os::remove_tree(from);
    }
  }
  for (std::string_view entry : PRESERVED_ENTRIES) {
    if (os::entry_exists(preserve / fs::path(entry))) return;
  }
  (void)os::remove_tree(preserve);
}

// A refresh that never ended (the process was killed part-way) leaves its preserve directory
// behind, and it may hold the only copy of the user's entries: they are brought back into the
// workspace before anything else, so the next refresh keeps them instead of leaving them behind.
void recover_interrupted_refreshes(const fs::path& workspace) {
  auto siblings = os::list_dir(workspace.parent_path());
  if (!siblings) return;
  for (const os::DirEntry& sibling : *siblings) {
    if (sibling.kind == os::EntryKind::directory &&
        is_transient_name(os::file_name_text(sibling.path), PRESERVE_PREFIX)) {
      recover_refresh(workspace, fs::path(), sibling.path);
    }
  }
}

// Steps 3 to 7 of a refresh: stage a template copy, move the user's entries aside, swap the copy
// in and bring the entries back. The staging and preserve directories are left in `staging` and
// `preserve` once they are made, for the recovery.
Result<void> replace_with_template(const fs::path& template_path, const fs::path& workspace,
                                   fs::path& staging, fs::path& preserve) {
  if (auto injected = fault_point(RefreshStep::create_staging); !injected) return injected;
  auto made_staging = create_transient_dir(workspace.parent_path(), STAGING_PREFIX);
  if (!made_staging) return std::unexpected(made_staging.error());
  staging = *made_staging;

  if (auto injected = fault_point(RefreshStep::copy_template); !injected) return injected;
  if (auto copied = copy_dir_recursive(template_path, staging); !copied) return copied;

  if (os::entry_exists(workspace)) {
    if (auto moved = move_preserved_out(workspace, preserve); !moved) return moved;
  }

  if (auto injected = fault_point(RefreshStep::move_staging); !injected) return injected;
  // The old workspace is gone by now, so this rename replaces nothing.
  if (auto moved = os::rename_path(staging, workspace); !moved) return moved;

  if (auto injected = fault_point(RefreshStep::restore_entries); !injected) return injected;
  return restore_preserved_entries(workspace, preserve);
}

}  // namespace

bool is_transient_name(std::string_view name, std::string_view prefix) {
  return name.size() > prefix.size() && name.starts_with(prefix) && name[prefix.size()] == '-';
}

Result<fs::path> create_transient_dir(const fs::path& parent, std::string_view prefix) {
  if (auto made = os::create_dirs(parent); !made) return std::unexpected(made.error());
  return os::create_fresh_dir(parent, prefix, os::unix_nanos());
}

PoisonMutex<std::monostate>& workspace_refresh_lock() {
  static PoisonMutex<std::monostate> lock;
  return lock;
}

void set_refresh_fault_hook(RefreshFaultHook hook) {
  std::lock_guard hold(hook_mutex);
  fault_hook = std::move(hook);
}

bool package_json_intact(const fs::path& workspace) {
  auto bytes = os::read_regular_file(workspace / "package.json", WORKSPACE_FILE_MAX_BYTES);
  if (!bytes || !os::is_valid_utf8(*bytes) || bytes->starts_with("\xEF\xBB\xBF")) return false;
  const json manifest = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded() || !manifest.is_object()) return false;
  const auto scripts = manifest.find("scripts");
  if (scripts == manifest.end() || !scripts->is_object()) return false;
  for (std::string_view name : REQUIRED_SCRIPTS) {
    const auto script = scripts->find(std::string(name));
    if (script == scripts->end() || !script->is_string()) return false;
    if (os::trim_white_space(script->get_ref<const std::string&>()).empty()) return false;
  }
  return true;
}

Result<void> restore_preserved_entries(const fs::path& workspace, const fs::path& preserve) {
  if (!os::entry_exists(preserve)) return {};
  for (std::string_view entry : PRESERVED_ENTRIES) {
    const fs::path from = preserve / fs::path(entry);
    if (!os::entry_exists(from)) continue;
    const fs::path to = workspace / fs::path(entry);
    if (auto made = os::create_dirs(to.parent_path()); !made) return made;
    if (!os::entry_exists(to)) {
      if (auto moved = os::rename_path(from, to); !moved) return moved;
    } else if (os::is_dir(to) && os::is_real_dir(from)) {
      // The template's directory keeps its own entries and gains everything else of the user's.
      if (auto merged = merge_dir_into(from, to); !merged) return merged;
      if (auto removed = os::remove_tree(from); !removed) return removed;
    }
    // Otherwise the template ships something else under this name; it wins.
  }
  return os::remove_tree(preserve);
}

Result<fs::path> ensure_workspace(const platform::App& app) {
  auto guard = workspace_refresh_lock().lock();
  if (!guard) return fail(std::string(REFRESH_LOCK_POISONED));

  const fs::path template_path = template_dir(app);
  const fs::path workspace = workspace_dir(app);
  const std::string version = app.version();
  if (workspace.has_parent_path()) recover_interrupted_refreshes(workspace);
  const std::string recorded = read_text_or_empty(workspace / TEMPLATE_VERSION_FILE);

  if (!workspace_is_fresh(workspace, recorded, version)) {
    if (!workspace.has_parent_path() || workspace.parent_path() == workspace) {
      return fail("workspace directory is missing a parent");
    }
    fs::path staging;   // made in step 3
    fs::path preserve;  // made in step 5 when there is an old workspace
    if (auto replaced = replace_with_template(template_path, workspace, staging, preserve);
        !replaced) {
      recover_refresh(workspace, staging, preserve);
      return std::unexpected(replaced.error());
    }
    if (auto written = os::write_file(workspace / TEMPLATE_VERSION_FILE, version); !written) {
      return std::unexpected(written.error());
    }
    append_tray_log(app,
                    fmt::format("workspace refreshed from template in {}", workspace.string()));
  }

  for (const char* dir : {"database", "files"}) {
    if (auto made = os::create_dirs(workspace / dir); !made) return std::unexpected(made.error());
  }
  return workspace;
}

bool template_is_current(const platform::App& app) {
  const std::string recorded = read_text_or_empty(workspace_dir(app) / TEMPLATE_VERSION_FILE);
  return os::trim_white_space(recorded) == app.version();
}

}  // namespace velmora
