// Rolling the workspace back to a snapshot: the page command checks the request and hands the
// slow work (stop the services, reset, restart, report) to a detached worker.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// The word a rollback request must carry, after trimming, exact case.
inline constexpr std::string_view ROLLBACK_CONFIRMATION = "ROLLBACK";
inline constexpr std::string_view INVALID_SNAPSHOT_ID = "invalid snapshot id";

// Whether `hash` is a commit id git can only read as one: 4 to 64 hexadecimal digits.
bool is_snapshot_id(std::string_view hash);

// "Rolled back workspace.", the restored commit's one-line log and "Restarting NAVO...", one per
// line.
std::string rollback_notice(std::string_view log_line);

// Refuses a wrong confirmation with `rollback_confirm` of the current language and a hash that is
// not a commit id with INVALID_SNAPSHOT_ID, touching nothing; otherwise starts a rollback_worker
// and returns at once.
Result<void> rollback_snapshot_command(const platform::App& app, std::string hash,
                                       std::string confirmation);

// Stops the services, frees both ports and resets the workspace to `hash`. On success it restarts
// the services and shows the notice under `rollback_title`; on failure it shows `rollback_failed`
// with the error and leaves the services stopped. A status is dropped when another start or stop
// has come after the worker's own latest one.
void rollback_worker(platform::App app, std::string hash);

}  // namespace velmora
