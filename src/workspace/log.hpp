// The client's log (logs/tray.log) and the log files of its child processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/unique_fd.hpp"
#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

inline constexpr std::string_view TRAY_LOG = "tray.log";
inline constexpr std::string_view NAVO_START_LOG = "navo-start.log";
inline constexpr std::string_view VITE_BUILD_LOG = "vite-build.log";
inline constexpr std::string_view SERVER_MAIN_LOG = "server-main.log";
inline constexpr std::string_view SERVER_APPS_LOG = "server-apps.log";

// Opens logs/<file_name> for appending (created when missing, never truncated), creating the
// log directory first. Returns the system's error of either step.
Result<os::UniqueFd> open_log_file(const platform::App& app, std::string_view file_name);

// Appends "[<unix seconds>] <message>\n" to logs/tray.log, opening and closing the file for this
// one line. Every failure is ignored (the line is lost); callable from any thread, under any lock.
void append_tray_log(const platform::App& app, std::string_view message);

// The line append_tray_log writes for `message` at `seconds`.
std::string tray_log_line(std::uint64_t seconds, std::string_view message);

}  // namespace velmora
