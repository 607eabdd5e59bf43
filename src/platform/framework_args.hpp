// Reading the arguments of the framework's own page commands: pure functions from the page's JSON
// to a typed value, or the error text the page gets. `command` is the command's name as the error
// text shows it ("listen", "monitor_from_point").
//
// Every reader accepts an absent (null) argument object where all its arguments are optional, and
// ignores members it does not know.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace velmora::platform {

// Event names that the framework itself emits begin with this; pages may listen to them but not
// emit them.
inline constexpr std::string_view FRAMEWORK_EVENT_PREFIX = "velmora://";

// Letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name);

// The window (or web view) a query is about: the one the page names, or else its own.
struct TargetArgs {
  std::optional<std::string> label;
};
Result<TargetArgs> read_target_args(std::string_view command, const nlohmann::json& args);

// A point of the desktop, in physical pixels.
struct PointArgs {
  double x = 0;
  double y = 0;
};
Result<PointArgs> read_point_args(std::string_view command, const nlohmann::json& args);

// listen / app register_listener: the event and the number of the page's callback.
struct ListenArgs {
  std::string event;
  std::uint64_t handler = 0;
};
Result<ListenArgs> read_listen_args(std::string_view command, const nlohmann::json& args);

// emit / emit_to: `target` (emit_to only) is a window label.
struct EmitArgs {
  std::optional<std::string> target;
  std::string event;
  nlohmann::json payload;
};
Result<EmitArgs> read_emit_args(std::string_view command, const nlohmann::json& args,
                                bool with_target);

// resolve_directory: a base directory by name, and an optional path below it.
struct DirectoryArgs {
  std::string directory;
  std::optional<std::string> path;
};
Result<DirectoryArgs> read_directory_args(std::string_view command, const nlohmann::json& args);

// A list of path texts under "paths" (resolve, join).
Result<std::vector<std::string>> read_paths_arg(std::string_view command,
                                                const nlohmann::json& args);

// One path text under "path" (normalize, dirname, extname, basename, is_absolute), and for
// basename an optional suffix "ext" to take off.
struct PathArgs {
  std::string path;
  std::optional<std::string> ext;
};
Result<PathArgs> read_path_args(std::string_view command, const nlohmann::json& args);

}  // namespace velmora::platform
