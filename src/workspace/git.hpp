// The one way the client runs git: the bundled executable by absolute path, its own template
// directory, no input, both streams captured. Also the workspace repository every snapshot
// operation prepares first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os/process.hpp"
#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// The whole of the workspace's .gitignore, rewritten by every snapshot operation.
inline constexpr std::string_view WORKSPACE_GITIGNORE =
    "database/\n"
    "files/\n"
    "node_modules/\n"
    "gui/dist/\n"
    ".template-version\n";

// The committer identity written into the workspace repository's own configuration.
inline constexpr std::string_view GIT_USER_NAME = "Velmora Client";
inline constexpr std::string_view GIT_USER_EMAIL = "client@velmora.invalid";

// Turns a finished git run into its result: on exit code 0 the trimmed output, the trimmed error
// output when the output is empty, or both joined by a line feed; otherwise an error whose text is
// the trimmed error output (possibly empty). Both streams are decoded as lossy UTF-8.
Result<std::string> git_result(const os::CapturedOutput& captured);

// Runs the bundled git in `cwd` with `args` (each one argument, no shell) and waits for it.
// Fails with "bundled git missing: <path>" or "bundled git templates missing: <dir>" before
// anything is logged or started.
Result<std::string> run_git(const platform::App& app, const std::filesystem::path& cwd,
                            const std::vector<std::string>& args);

// Ensures the workspace, rewrites its .gitignore and, when it has no `.git` entry yet, makes it
// a repository with the client's committer identity. Returns the workspace path.
Result<std::filesystem::path> ensure_workspace_repo(const platform::App& app);

}  // namespace velmora
