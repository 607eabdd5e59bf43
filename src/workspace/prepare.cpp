#include "workspace/prepare.hpp"

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <system_error>

#include "lib/windows.hpp"
#include "os/process.hpp"
#include "workspace/locale.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Whether something is at the path, links followed (a dangling link counts as missing).
bool target_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

fs::path joined(const fs::path& base, const RequiredWorkspaceFile& entry) {
  fs::path path = base;
  for (std::string_view component : entry.components) {
    if (!component.empty()) path /= component;
  }
  return path;
}

// The settings file's locale, else the process locale, which is then stored (errors ignored).
// Nothing once the start has been overtaken before the file would be replaced.
std::optional<std::string> settle_locale(const fs::path& workspace,
                                         const std::function<bool()>& still_current) {
  if (auto stored = read_settings_locale(locale_settings_path(workspace))) return *stored;
  std::string process_locale(locale());
  if (!still_current()) return std::nullopt;
  (void)write_locale_settings(workspace, process_locale, still_current);
  if (!still_current()) return std::nullopt;
  return process_locale;
}

// Waits for a step's child and collects it. With a start, the step is recorded while it runs, so
// that a stop ends it with everything it started; once the start has been overtaken before that,
// the step is ended at once and the preparation fails as overtaken.
Result<os::ExitStatus> wait_for_step(const platform::App& app, os::Child& child,
                                     std::optional<StartTag> start) {
  const std::optional<os::ProcessGroup> group = start ? child.group() : std::nullopt;
  if (!group) return child.wait();
  if (!record_node_step(app, *start, *group)) {
    (void)child.wait();
    return fail(std::string(PREPARATION_OVERTAKEN));
  }
  // Collected only once it is forgotten: until then no other process can take the group's id.
  auto exited = child.await_exit();
  forget_node_step(app, *group);
  if (!exited) return std::unexpected(exited.error());
  return child.wait();
}

}  // namespace

Result<void> run_node_step(const platform::App& app, const fs::path& workspace,
                           std::string_view label, std::string_view log_name,
                           const fs::path& script, const std::vector<std::string>& args,
                           bool use_tsx, std::optional<StartTag> start) {
  // One append-only file serves as both output streams: the child gets it as stdout and a
  // duplicate of it as stderr.
  auto log = open_log_file(app, log_name);
  if (!log) return std::unexpected(log.error());
  const fs::path node = node_executable(app);
  const fs::path tsx = tsx_cli_path(workspace);
  if (use_tsx && !target_exists(tsx)) return fail(fmt::format("tsx CLI missing: {}", tsx.string()));
  if (!target_exists(script)) return fail(fmt::format("{} missing: {}", label, script.string()));

  const fs::path log_path = logs_dir(app) / log_name;
  if (use_tsx) {
    append_tray_log(
        app, fmt::format("running {} in {} (node={}, tsx={}, log={})", label, workspace.string(),
                         node.string(), tsx.string(), log_path.string()));
  } else {
    append_tray_log(app, fmt::format("running {} in {} (node={}, log={})", label,
                                     workspace.string(), node.string(), log_path.string()));
  }

  os::SpawnOptions options;
  options.program = node;
  if (use_tsx) options.args.push_back(tsx.string());
  options.args.push_back(script.string());
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.cwd = workspace;
  options.output_fd = log->get();
  options.own_process_group = true;
  auto child = os::spawn(options);
  if (!child) return std::unexpected(child.error());
  log->reset();  // the child holds its own descriptors now
  auto status = wait_for_step(app, *child, start);
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return fail(fmt::format("{} failed", label));
  append_tray_log(app, fmt::format("{} completed", label));
  return {};
}

Result<fs::path> prepare_and_build(const platform::App& app, std::optional<StartTag> start) {
  const std::function<bool()> still_current = [&app, start] {
    return !start || is_current(app, *start);
  };
  const fs::path data_dir = workspace_dir(app).parent_path();
  append_tray_log(
      app,
      fmt::format("service initialization started (logs={}, data={}, resources={})",
                  logs_dir(app).string(), data_dir.empty() ? "<missing parent>" : data_dir.string(),
                  resources_dir(app).string()));

  auto ensured = ensure_workspace(app);
  if (!ensured) return std::unexpected(ensured.error());
  const fs::path workspace = *ensured;
  append_tray_log(app, fmt::format("workspace ready: {}", workspace.string()));
  const auto overtaken = [] { return fail(std::string(PREPARATION_OVERTAKEN)); };
  if (!still_current()) return overtaken();

  for (const RequiredWorkspaceFile& entry : REQUIRED_WORKSPACE_FILES) {
    const fs::path path = joined(workspace, entry);
    if (!target_exists(path)) return fail(fmt::format("{} ({})", entry.message, path.string()));
  }

  const ShellTexts& texts = current_texts();  // follows the process locale, not the settled one
  const std::optional<std::string> settled = settle_locale(workspace, still_current);
  if (!settled) return overtaken();
  const std::string& locale = *settled;
  append_tray_log(app, fmt::format("applying locale overrides: {}", locale));
  const fs::path overrides = override_dir(app, locale);
  if (target_exists(overrides)) {
    if (!still_current()) return overtaken();
    if (auto copied = copy_dir_recursive(overrides, workspace); !copied) {
      return std::unexpected(copied.error());
    }
    append_tray_log(app, fmt::format("overrides applied from {}", overrides.string()));
  }

  if (!still_current()) return overtaken();
  if (start) {
    show_status(app, *start, texts.starting_title, texts.building_frontend);
  } else {
    show_status(app, texts.starting_title, texts.building_frontend);
  }

  const fs::path start_script = workspace / "scripts" / "start.ts";
  if (target_exists(start_script)) {
    if (!still_current()) return overtaken();
    auto started = run_node_step(app, workspace, START_SCRIPT_LABEL, NAVO_START_LOG, start_script,
                                 {locale, "--force"}, true, start);
    if (!started) return std::unexpected(started.error());
  }
  if (!still_current()) return overtaken();
  auto built = run_node_step(app, workspace, VITE_BUILD_LABEL, VITE_BUILD_LOG,
                             workspace / "node_modules" / "vite" / "bin" / "vite.js",
                             {"build", "--config", "gui/vite.config.ts", "gui"}, false, start);
  if (!built) return std::unexpected(built.error());

  const fs::path entry_page = workspace / "gui" / "dist" / "index.html";
  if (!target_exists(entry_page)) {
    return fail(
        fmt::format("workspace gui dist missing: gui/dist/index.html ({})", entry_page.string()));
  }
  return workspace;
}

}  // namespace velmora
