/*
 * Runs the bundled git with its template directory and turns the captured streams into a result,
 * logging each command line to the tray log first. ensure_workspace_repo builds on run_git: it
 * rewrites the .gitignore on every call and runs init and the two identity settings only when .git
 * is absent.
 */
#include "workspace/git.hpp"

#include <system_error>

#include "os/file_io.hpp"
#include "os/text.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {
namespace {

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload keeps a filesystem error from throwing; such a path reads as not
  // existing.
  return std::filesystem::exists(path, ec);
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Arguments are joined with single spaces only for the log line, so arguments containing
    // spaces cannot be told apart there.
    if (i > 0) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

Result<std::string> git_result(const os::CapturedOutput& captured) {
  std::string err = os::trim_white_space(os::utf8_lossy(captured.err));
  if (!captured.status.success()) return fail(std::move(err));
  std::string out = os::trim_white_space(os::utf8_lossy(captured.out));
  // On success the error output is kept too: alone when the output is empty, otherwise after a
  // line feed, so "abc" and "warn" give "abc\nwarn".
  if (out.empty()) return err;
  if (err.empty()) return out;
  return out + "\n" + err;
}

Result<std::string> run_git(const platform::App& app, const std::filesystem::path& cwd,
                            const std::vector<std::string>& args) {
  const std::filesystem::path git = git_executable(app);
  const std::filesystem::path templates = git_templates_dir(app);
  if (!path_exists(git)) return fail("bundled git missing: " + git.string());
  if (!path_exists(templates)) return fail("bundled git templates missing: " + templates.string());

  append_tray_log(app, "running git " + joined(args) + " in " + cwd.string());
  os::SpawnOptions options;
  options.program = git;
  options.args = args;
  options.cwd = cwd;
  // Points git's template lookup at the bundled directory whose existence was checked above.
  options.env["GIT_TEMPLATE_DIR"] = templates.string();
  auto captured = os::run_captured(options);
  // A failure to run the process passes through unchanged; a non-zero exit becomes git_result's
  // error.
  if (!captured) return std::unexpected(captured.error());
  return git_result(*captured);
}

Result<std::filesystem::path> ensure_workspace_repo(const platform::App& app) {
  auto workspace = ensure_workspace(app);
  if (!workspace) return std::unexpected(workspace.error());
  const std::filesystem::path dir = *workspace;

  // The .gitignore is written before the .git check, so an existing repository also gets the
  // current ignore list.
  if (auto written = os::write_file(dir / ".gitignore", WORKSPACE_GITIGNORE); !written) {
    return std::unexpected(written.error());
  }
  // Only the presence of a .git entry is checked, not whether it is a working repository.
  if (path_exists(dir / ".git")) return dir;

  const std::vector<std::vector<std::string>> setup = {
      {"init"},
      {"config", "user.name", std::string(GIT_USER_NAME)},
      {"config", "user.email", std::string(GIT_USER_EMAIL)},
  };
  // The steps run in order and stop at the first failure; if init succeeds and a config step
  // fails, .git exists and a later call returns at the check above without rerunning the config
  // steps.
  for (const auto& args : setup) {
    if (auto ran = run_git(app, dir, args); !ran) return std::unexpected(ran.error());
  }
  append_tray_log(app, "git repository initialized in " + dir.string());
  return dir;
}

}  // namespace velmora
