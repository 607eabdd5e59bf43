/*
 * Builds every on-disk location from two bases that the platform handle gives: the application
 * data directory (logs, workspace) and the resource directory (resources and everything vendored
 * beneath it). Each call asks the handle again, and a missing base goes to fatal with the
 * platform's error text. Executable names carry .exe on Windows only.
 */
#include "workspace/paths.hpp"

#include <fmt/format.h>

#include "platform/fatal.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* GIT_PROGRAM = "git.exe";
constexpr const char* NODE_PROGRAM = "node.exe";
#else
constexpr const char* GIT_PROGRAM = "git";
constexpr const char* NODE_PROGRAM = "node";
#endif

fs::path app_data_base(const platform::App& app) {
  auto dir = app.app_data_dir();
  // The handle's error text ends the message, as in "missing app data dir: <text>".
  if (!dir) fatal(fmt::format("missing app data dir: {}", dir.error().text));
  return *dir;
}

fs::path resource_base(const platform::App& app) {
  auto dir = app.resource_dir();
  if (!dir) fatal(fmt::format("missing resource dir: {}", dir.error().text));
  return *dir;
}

}  // namespace

fs::path logs_dir(const platform::App& app) { return app_data_base(app) / "logs"; }

fs::path workspace_dir(const platform::App& app) { return app_data_base(app) / "workspace"; }

fs::path resources_dir(const platform::App& app) { return resource_base(app) / "resources"; }

fs::path template_dir(const platform::App& app) { return resources_dir(app) / "navo"; }

fs::path override_dir(const platform::App& app, std::string_view name) {
  return resources_dir(app) / "overrides" / fs::path(name);
}

fs::path git_executable(const platform::App& app) {
  return resources_dir(app) / "vendor" / "git" / "bin" / GIT_PROGRAM;
}

fs::path git_templates_dir(const platform::App& app) {
  return resources_dir(app) / "vendor" / "git" / "share" / "git-core" / "templates";
}

fs::path node_executable(const platform::App& app) {
  return resources_dir(app) / "vendor" / "node" / NODE_PROGRAM;
}

// This takes a directory rather than the handle: prepare.cpp passes the workspace, so the runner
// found is the workspace's own copy of tsx.
fs::path tsx_cli_path(const fs::path& dir) {
  return dir / "node_modules" / "tsx" / "dist" / "cli.mjs";
}

}  // namespace velmora
