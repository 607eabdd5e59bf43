// Where the client keeps everything on disk. Every path is built afresh from the application
// handle; nothing is created or checked here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/platform.hpp"

namespace velmora {

// application data directory / logs. A missing application data directory is fatal.
std::filesystem::path logs_dir(const platform::App& app);
// application data directory / workspace. A missing application data directory is fatal.
std::filesystem::path workspace_dir(const platform::App& app);
// resource directory / resources. A missing resource directory is fatal.
std::filesystem::path resources_dir(const platform::App& app);
// resources / navo: the template workspace.
std::filesystem::path template_dir(const platform::App& app);
// resources / overrides / name (a locale such as "zh" or "en").
std::filesystem::path override_dir(const platform::App& app, std::string_view name);
// resources / vendor / git / bin / git (git.exe on Windows).
std::filesystem::path git_executable(const platform::App& app);
// resources / vendor / git / share / git-core / templates.
std::filesystem::path git_templates_dir(const platform::App& app);
// resources / vendor / node / node (node.exe on Windows).
std::filesystem::path node_executable(const platform::App& app);
// dir / node_modules / tsx / dist / cli.mjs.
std::filesystem::path tsx_cli_path(const std::filesystem::path& dir);

// The most the client reads of one of the workspace's small files (.navo/settings.json,
// .template-version, package.json), far above any real one: a larger file counts as damaged.
inline constexpr std::size_t WORKSPACE_FILE_MAX_BYTES = std::size_t{16} << 20;

}  // namespace velmora
