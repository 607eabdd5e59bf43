// The workspace: provisioned from the template on first use and refreshed when it was made for
// another version or its manifest is damaged, while the user's own data is moved aside and back.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

#include "os/fs_tree.hpp"
#include "platform/platform.hpp"
#include "platform/poison_mutex.hpp"
#include "platform/result.hpp"

namespace velmora {

// Workspace-relative paths that survive a refresh, in the order they are handled.
inline constexpr std::array<std::string_view, 10> PRESERVED_ENTRIES = {
    ".navo",
    ".git",
    "apps",
    "database",
    "files",
    "gui/src/apps",
    "gui/src/apps.js",
    "language/en/gui/views/apps",
    "language/zh/gui/views/apps",
    "server/apps",
};

// Scripts that package.json must define (non-blank strings).
inline constexpr std::array<std::string_view, 3> REQUIRED_SCRIPTS = {"build", "start",
                                                                     "start:apps"};

inline constexpr std::string_view TEMPLATE_VERSION_FILE = ".template-version";
inline constexpr std::string_view STAGING_PREFIX = ".workspace-staging";
inline constexpr std::string_view PRESERVE_PREFIX = ".workspace-preserve";

// Whether `name` is the name of a transient directory of that prefix: the prefix, a hyphen and
// anything after it (the bare prefix is not).
bool is_transient_name(std::string_view name, std::string_view prefix);

// Creates a transient directory beside the workspace, `parent`/<prefix>-<n> (`parent` is made
// when missing), and returns its path. n is the clock's nanosecond count, or the next number
// whose name is free when that name is taken: a directory left over from an earlier refresh or
// reset, perhaps at the same clock reading, is never reused, so nothing of it can end up in a new
// workspace.
Result<std::filesystem::path> create_transient_dir(const std::filesystem::path& parent,
                                                   std::string_view prefix);

// WORKSPACE_REFRESH_LOCK: serialises provisioning and the local data reset.
PoisonMutex<std::monostate>& workspace_refresh_lock();
inline constexpr std::string_view REFRESH_LOCK_POISONED = "workspace refresh lock poisoned";

// Returns the workspace path once it is fresh, refreshing it from the template when needed, and
// makes sure "database" and "files" exist.
Result<std::filesystem::path> ensure_workspace(const platform::App& app);

// Whether the workspace's .template-version names this application version. Takes no lock.
// Anything but a regular file of at most WORKSPACE_FILE_MAX_BYTES there does not, and is found
// out at once (a pipe is not waited on).
bool template_is_current(const platform::App& app);

// Whether <workspace>/package.json is a regular file of at most WORKSPACE_FILE_MAX_BYTES that
// holds UTF-8 JSON whose "scripts" object defines every one of REQUIRED_SCRIPTS as a non-blank
// string.
bool package_json_intact(const std::filesystem::path& workspace);

using os::copy_dir_recursive;
using os::merge_dir_into;

// Brings the preserved entries back from `preserve` into `workspace` and deletes `preserve`.
// On error the preserve directory stays for the caller's recovery.
Result<void> restore_preserved_entries(const std::filesystem::path& workspace,
                                       const std::filesystem::path& preserve);

// Test seam: the points of a refresh at which a failure can be injected.
enum class RefreshStep {
  create_staging = 3,    // before the staging directory is created
  copy_template = 4,     // before the template is copied
  preserve_entries = 5,  // after each preserved entry has moved out, and before the old
                         // workspace is deleted
  move_staging = 6,      // before the staging directory becomes the workspace
  restore_entries = 7,   // before the preserved entries are brought back
};
using RefreshFaultHook = std::function<Result<void>(RefreshStep)>;
// Installs a hook whose error fails the refresh at that point; an empty hook removes it.
void set_refresh_fault_hook(RefreshFaultHook hook);

}  // namespace velmora
