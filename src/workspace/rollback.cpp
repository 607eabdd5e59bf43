#include "workspace/rollback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "lib/windows.hpp"
#include "os/text.hpp"
#include "platform/fatal.hpp"
#include "workspace/git.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

// Resets the workspace and returns the one-line log of the commit now current.
Result<std::string> reset_to(const platform::App& app, const std::filesystem::path& workspace,
                             const std::string& hash) {
  // The id is a plain commit id (checked by the command), so git can read it as nothing else.
  if (auto reset = run_git(app, workspace, {"reset", "--hard", hash}); !reset) {
    return std::unexpected(reset.error());
  }
  return run_git(app, workspace, {"log", "--oneline", "-1"});
}

}  // namespace

bool is_snapshot_id(std::string_view hash) {
  return hash.size() >= 4 && hash.size() <= 64 && std::ranges::all_of(hash, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string rollback_notice(std::string_view log_line) {
  return fmt::format("Rolled back workspace.\n{}\nRestarting NAVO...", log_line);
}

Result<void> rollback_snapshot_command(const platform::App& app, std::string hash,
                                       std::string confirmation) {
  if (os::trim_white_space(confirmation) != ROLLBACK_CONFIRMATION) {
    return fail(std::string(current_texts().rollback_confirm));
  }
  // The id goes to git as an argument: anything but a plain commit id could be read as an option
  // or a revision expression, so it is refused before a single service is stopped.
  if (!is_snapshot_id(hash)) return fail(std::string(INVALID_SNAPSHOT_ID));
  spawn_detached(
      [app, hash = std::move(hash)]() mutable { rollback_worker(app, std::move(hash)); });
  return {};
}

void rollback_worker(platform::App app, std::string hash) {
  const ShellTexts& texts = current_texts();
  // What the worker shows carries the generation of its latest step: a start or a stop made by
  // anyone else since then drops it.
  const StartTag begun = current_start(app);
  auto workspace = ensure_workspace_repo(app);
  if (!workspace) {
    show_status(app, begun, texts.rollback_failed, workspace.error().text);
    return;
  }
  const StartTag stopped = stop_services_and_free_ports_tagged(app);
  auto restored = reset_to(app, *workspace, hash);
  if (!restored) {
    show_status(app, stopped, texts.rollback_failed, restored.error().text);
    return;
  }
  stop_services_and_free_ports(app);
  const StartTag restarted = ensure_services_running(app);
  show_status(app, restarted, texts.rollback_title, rollback_notice(*restored));
}

}  // namespace velmora
