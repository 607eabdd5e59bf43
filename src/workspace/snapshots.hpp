// Snapshots (backups in the user interface): commits of the whole workspace, listed and created by
// page commands. Rolling back is in rollback.hpp.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/result.hpp"
#include "workspace/rollback.hpp"

namespace velmora {

// One line of git's one-line log.
struct SnapshotEntry {
  std::string hash;     // the abbreviated commit hash
  std::string summary;  // the rest of the line after the first blank; may be empty

  bool operator==(const SnapshotEntry&) const = default;
};

inline constexpr std::size_t SNAPSHOT_LIST_LIMIT = 50;
// A listing error holding this text means the repository has no commit yet.
inline constexpr std::string_view NO_COMMITS_MARKER = "does not have any commits yet";

// Splits one log line into hash and summary; nothing for a blank line.
std::optional<SnapshotEntry> parse_snapshot_line(std::string_view line);

// {"hash":…,"summary":…}: compact, "hash" first.
void to_json(nlohmann::json& json, const SnapshotEntry& entry);
std::string serialize_snapshot_entry(const SnapshotEntry& entry);

// The newest snapshots first, at most SNAPSHOT_LIST_LIMIT; empty for a repository without commits.
Result<std::vector<SnapshotEntry>> list_snapshots_command(const platform::App& app);

// Commits every change of the workspace with the trimmed note (or "Snapshot <unix seconds>") as
// its message. Returns `backup_created`, a line feed and the new commit's one-line log, or
// `no_changes` when there was nothing to commit.
Result<std::string> create_snapshot_command(const platform::App& app,
                                            std::optional<std::string> note);

}  // namespace velmora
