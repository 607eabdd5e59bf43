// The command dispatcher: the one door from the program's pages to the native side. It serves
// four commands, only to pages on the pages' own origin.
#pragma once

#include <optional>
#include <string_view>

#include "platform/platform.hpp"

namespace velmora {

inline constexpr std::string_view LIST_SNAPSHOTS_COMMAND = "list_snapshots_command";
inline constexpr std::string_view CREATE_SNAPSHOT_COMMAND = "create_snapshot_command";
inline constexpr std::string_view RESET_LOCAL_DATA_COMMAND = "reset_local_data_command";
inline constexpr std::string_view ROLLBACK_SNAPSHOT_COMMAND = "rollback_snapshot_command";

// Which of the four commands `name` is exactly (the length picks the candidate, then every byte
// must match), or nothing.
std::optional<std::string_view> match_command(std::string_view name);

// Whether the page at `caller_url` lies on the pages' own origin (scheme, host and port).
bool from_own_pages(const platform::App& app, std::string_view caller_url);

// Handles a page call of one of the four commands: refuses callers off the pages' own origin
// before reading anything, reads the arguments, runs the command and answers the call. Returns
// false, leaving the call unanswered, for any other name.
bool handle_invoke(platform::App app, platform::InvokeCall& call);

}  // namespace velmora
