// Freeing a service port: whatever listens on it is ended with the processes it started,
// recorded by this client or not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velmora {

// Lists the listeners of `port` (netstat's table), ends each with its descendants (taskkill /T
// /F) in text order of the process ids, and logs each outcome to tray.log. Never fails; blocks
// the calling thread until every run has ended.
void kill_port_listeners(const platform::App& app, std::uint16_t port);

// The listener set of `port` in netstat's output: the process ids of every listening line for the
// port, in text order (byte by byte: "10240" before "9876"), without duplicates. Lines end at
// each line feed, one carriage return before it dropped.
std::vector<std::string> listening_pids(std::string_view netstat_output, std::uint16_t port);

// The owning process id of a netstat line that names a TCP listener on `port`:
// "TCP 0.0.0.0:9501 0.0.0.0:0 LISTENING 4312" gives "4312". Nothing for any other line.
std::optional<std::string> parse_listening_pid(std::string_view line, std::uint16_t port);

// True when the text holds a character other than the ASCII digits 0 to 9 (false when empty).
bool has_non_digit(std::string_view text);

}  // namespace velmora
