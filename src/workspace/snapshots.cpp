/*
 * Lists and creates snapshots from the workspace's git history. Both commands get the repository
 * from ensure_workspace_repo, run git through run_git and pass any git error on unchanged. The
 * listing feeds each line of the one-line log to parse_snapshot_line, and entries reach pages as
 * compact JSON through to_json and serialize_snapshot_entry.
 */
#include "workspace/snapshots.hpp"

#include <fmt/format.h>

#include "os/clock.hpp"
#include "os/text.hpp"
#include "workspace/git.hpp"
#include "workspace/texts.hpp"

namespace velmora {

std::optional<SnapshotEntry> parse_snapshot_line(std::string_view line) {
  // Trimming first keeps blanks out of the hash and turns a blank line into nothing; "a1b2c3d Add
  // page" splits at its first blank into "a1b2c3d" and "Add page", while "a1b2c3d" alone gets an
  // empty summary.
  const std::string trimmed = os::trim_white_space(line);
  if (trimmed.empty()) return std::nullopt;
  const auto blank = trimmed.find(' ');
  if (blank == std::string::npos) return SnapshotEntry{trimmed, ""};
  return SnapshotEntry{trimmed.substr(0, blank), trimmed.substr(blank + 1)};
}

void to_json(nlohmann::json& json, const SnapshotEntry& entry) {
  // nlohmann orders object members by key; "hash" sorts before "summary".
  json = nlohmann::json{{"hash", entry.hash}, {"summary", entry.summary}};
}

std::string serialize_snapshot_entry(const SnapshotEntry& entry) {
  // Compact output with non-ASCII text kept as it is; invalid UTF-8 in a summary is replaced with
  // U+FFFD instead of making dump throw.
  return nlohmann::json(entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::vector<SnapshotEntry>> list_snapshots_command(const platform::App& app) {
  auto workspace = ensure_workspace_repo(app);
  if (!workspace) return std::unexpected(workspace.error());
  // With the limit of 50 the argument reads "-50".
  auto log =
      run_git(app, *workspace, {"log", "--oneline", fmt::format("-{}", SNAPSHOT_LIST_LIMIT)});
  if (!log) {
    if (log.error().text.find(NO_COMMITS_MARKER) != std::string::npos) {
      return std::vector<SnapshotEntry>{};
    }
    return std::unexpected(log.error());
  }
  std::vector<SnapshotEntry> entries;
  std::string_view rest = *log;
  // The last line needs no trailing line feed, and blank lines are skipped.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    if (auto entry = parse_snapshot_line(rest.substr(0, end))) entries.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return entries;
}

Result<std::string> create_snapshot_command(const platform::App& app,
                                            std::optional<std::string> note) {
  const ShellTexts& texts = current_texts();
  auto workspace = ensure_workspace_repo(app);
  if (!workspace) return std::unexpected(workspace.error());
  const std::filesystem::path& dir = *workspace;

  // Staging everything first makes the porcelain status list new and deleted files too; an empty
  // status means a commit would record nothing.
  if (auto added = run_git(app, dir, {"add", "-A"}); !added) return std::unexpected(added.error());
  auto status = run_git(app, dir, {"status", "--porcelain"});
  if (!status) return std::unexpected(status.error());
  if (os::trim_white_space(*status).empty()) return std::string(texts.no_changes);

  std::string message = os::trim_white_space(note.value_or(""));
  if (message.empty()) message = fmt::format("Snapshot {}", os::unix_seconds());
  if (auto committed = run_git(app, dir, {"commit", "-m", message}); !committed) {
    return std::unexpected(committed.error());
  }
  auto log = run_git(app, dir, {"log", "--oneline", "-1"});
  if (!log) return std::unexpected(log.error());
  return fmt::format("{}\n{}", texts.backup_created, *log);
}

}  // namespace velmora
