// The first stage of every start: a workspace that can run, with its front end built for the
// locale.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/result.hpp"
#include "state/service_state.hpp"

namespace velmora {

// What a runnable workspace must hold, tested in this order, with the message of the error
// raised for the first one missing ("<message> (<full path>)").
struct RequiredWorkspaceFile {
  std::array<std::string_view, 5> components;  // joined onto the workspace; empty ones skipped
  std::string_view message;
};
inline constexpr std::array<RequiredWorkspaceFile, 6> REQUIRED_WORKSPACE_FILES{{
    {{"node_modules"}, "workspace node_modules missing"},
    {{"node_modules", "tsx", "dist", "cli.mjs"},
     "workspace tsx CLI missing: node_modules/tsx/dist/cli.mjs"},
    {{"node_modules", "vite", "bin", "vite.js"},
     "workspace Vite CLI missing: node_modules/vite/bin/vite.js"},
    {{"scripts", "start.ts"}, "workspace start script missing: scripts/start.ts"},
    {{"server", "main", "index.ts"}, "workspace main service entry missing: server/main/index.ts"},
    {{"server", "apps", "index.ts"}, "workspace apps service entry missing: server/apps/index.ts"},
}};

inline constexpr std::string_view START_SCRIPT_LABEL = "navo start.ts";
inline constexpr std::string_view VITE_BUILD_LABEL = "vite build";

// The error of a preparation that ended because its start was overtaken.
inline constexpr std::string_view PREPARATION_OVERTAKEN = "start overtaken";

// Provisions or refreshes the workspace, tests its required entries, settles the locale, copies
// the locale's override tree over it, runs the NAVO start script and the front-end build, and
// checks that gui/dist/index.html exists. Returns the workspace path or the failed step's error.
// Runs on a start-up worker; shows `building_frontend` before the two children run.
// With the worker's `start`, the status carries it, and the start is asked once the workspace is
// ready, right before the settings file and the override tree are written and before each child:
// once it has been overtaken the preparation writes, shows and runs nothing more and fails with
// PREPARATION_OVERTAKEN.
Result<std::filesystem::path> prepare_and_build(const platform::App& app,
                                                std::optional<StartTag> start = std::nullopt);

// Runs `script` of the workspace through the bundled Node (with the workspace's tsx runner in
// front when `use_tsx`), in the workspace, stdin from the null device and both output streams
// appended to logs/<log_name>, and waits for it without a time-out. Exit code 0 is success; any
// other is the error "<label> failed". The child leads a process group of its own (a job object
// on Windows). With the worker's `start`, that group is recorded in ServiceState while it runs,
// so that every stop ends it with everything it started; a start overtaken before the record is
// made ends it at once and fails with PREPARATION_OVERTAKEN.
Result<void> run_node_step(const platform::App& app, const std::filesystem::path& workspace,
                           std::string_view label, std::string_view log_name,
                           const std::filesystem::path& script,
                           const std::vector<std::string>& args, bool use_tsx,
                           std::optional<StartTag> start = std::nullopt);

}  // namespace velmora
