#include "workspace/port_listeners.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "os/kill_tree.hpp"
#include "os/listeners.hpp"
#include "os/text.hpp"
#include "workspace/log.hpp"

namespace velmora {
namespace {

bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower) {
  return os::ascii_lower(text) == lower;
}

// Lines split at each line feed, one carriage return before it removed; a last line without a
// line feed counts as well.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

bool has_non_digit(std::string_view text) {
  // Every byte of a UTF-8 character outside ASCII is outside '0'..'9' too, so a byte test
  // answers the question for characters.
  return text.find_first_not_of("0123456789") != std::string_view::npos;
}

std::optional<std::string> parse_listening_pid(std::string_view line, std::uint16_t port) {
  const auto tokens = os::split_white_space(line);
  if (tokens.size() < 5 || !equals_ascii_ignoring_case(tokens[0], "tcp") ||
      !equals_ascii_ignoring_case(tokens[3], "listening")) {
    return std::nullopt;
  }
  if (!tokens[1].ends_with(fmt::format(":{}", port))) return std::nullopt;
  if (has_non_digit(tokens[4])) return std::nullopt;
  return std::string(tokens[4]);
}

std::vector<std::string> listening_pids(std::string_view netstat_output, std::uint16_t port) {
  std::set<std::string> pids;  // text order, duplicates removed
  for (std::string_view line : output_lines(netstat_output)) {
    if (auto pid = parse_listening_pid(line, port)) pids.insert(std::move(*pid));
  }
  return {pids.begin(), pids.end()};
}

void kill_port_listeners(const platform::App& app, std::uint16_t port) {
  auto table = os::listening_tcp_table();
  if (!table) {
    append_tray_log(app, fmt::format("failed to inspect port {} with netstat", port));
    return;
  }
  for (const std::string& pid : listening_pids(*table, port)) {
    if (os::kill_process_tree(pid)) {
      append_tray_log(app, fmt::format("killed stale pid {} on port {}", pid, port));
    } else {
      append_tray_log(app, fmt::format("failed to kill stale pid {} on port {}", pid, port));
    }
  }
}

}  // namespace velmora
