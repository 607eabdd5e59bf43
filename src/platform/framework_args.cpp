/*
 * Validates a command's JSON arguments from a page and unpacks them into typed structs. Each
 * read_* function first accepts the arguments as an object (null standing for an empty one), then
 * pulls members in a fixed order through small helpers and returns the first error met; those
 * errors name the command and the offending key. Absent and null members are treated alike.
 */
#include "platform/framework_args.hpp"

#include <fmt/format.h>

#include <cmath>

namespace velmora::platform {
namespace {

using Json = nlohmann::json;

// The largest integer a page's number holds exactly.
constexpr double MAX_SAFE_INTEGER = 9007199254740991.0;

// For example, needs("listen", "handler", "a string") gives "command listen needs the argument
// handler as a string".
Error needs(std::string_view command, std::string_view key, std::string_view kind) {
  return Error{fmt::format("command {} needs the argument {} as {}", command, key, kind)};
}

Result<const Json*> object_of(std::string_view command, const Json& args) {
  // Null arguments become an empty object, so required members then fail with `needs` and optional
  // ones come back empty; the object is static so the returned pointer stays valid.
  static const Json EMPTY = Json::object();
  if (args.is_null()) return &EMPTY;
  if (!args.is_object())
    return fail(fmt::format("command {} needs its arguments as an object", command));
  return &args;
}

// The member `key`, or nothing when it is absent or null.
const Json* member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  // So {"label": null} reads exactly like an object without "label".
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

Result<std::string> required_string(std::string_view command, const Json& object,
                                    std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::unexpected(needs(command, key, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(std::string_view command, const Json& object,
                                                   std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::optional<std::string>{};
  if (!value->is_string()) return std::unexpected(needs(command, key, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<double> required_number(std::string_view command, const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // is_number covers integers and floats alike; the finite check refuses NaN and infinities, which
  // a Json built in code can carry.
  if (!value || !value->is_number() || !std::isfinite(value->get<double>())) {
    return std::unexpected(needs(command, key, "a number"));
  }
  return value->get<double>();
}

Result<std::uint64_t> required_id(std::string_view command, const Json& object,
                                  std::string_view key) {
  const Json* value = member(object, key);
  if (value && value->is_number_integer()) {
    // The library keeps signed and unsigned integers apart; a signed value is tested for its sign
    // first, since -1 read as uint64 would wrap to 2^64 - 1.
    const bool negative = !value->is_number_unsigned() && value->get<std::int64_t>() < 0;
    const auto id = negative ? 0 : value->get<std::uint64_t>();
    // For example 42 passes, while 9007199254740992 (2^53) is one past the limit and fails.
    if (!negative && id <= static_cast<std::uint64_t>(MAX_SAFE_INTEGER)) return id;
  } else if (value && value->is_number_float()) {
    // A float counts only when whole and in range: 3.0 gives 3, 3.5 fails the floor test, and -0.0
    // passes as 0.
    const double id = value->get<double>();
    if (id >= 0 && id <= MAX_SAFE_INTEGER && std::floor(id) == id)
      return static_cast<std::uint64_t>(id);
  }
  return std::unexpected(needs(command, key, "a whole number from 0 to 2^53 - 1"));
}

Result<std::string> event_name(std::string_view command, const Json& object) {
  auto event = required_string(command, object, "event");
  // The error result already has the return type, so it is passed back as it is.
  if (!event) return event;
  if (!valid_event_name(*event)) {
    return fail(
        fmt::format("command {}: invalid event name \"{}\": event names hold only letters, digits, "
                    "'-', '/', ':' and '_'",
                    command, *event));
  }
  return event;
}

// Paths are handed to the system as C strings, which end at the first NUL.
Result<std::string> path_text(std::string_view command, std::string text) {
  if (text.find('\0') != std::string::npos) {
    return fail(fmt::format("command {}: a path cannot hold a NUL character", command));
  }
  return text;
}

}  // namespace

// Bytes are checked one by one against ASCII ranges, so "window:focus" and "a/b_c-1" pass, while
// "", "my event" or any non-ASCII UTF-8 text fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<TargetArgs> read_target_args(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  auto label = optional_string(command, **object, "label");
  if (!label) return std::unexpected(label.error());
  return TargetArgs{std::move(*label)};
}

Result<PointArgs> read_point_args(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  auto x = required_number(command, **object, "x");
  if (!x) return std::unexpected(x.error());
  // x is read before y, so when both are bad only the error for x is reported.
  auto y = required_number(command, **object, "y");
  if (!y) return std::unexpected(y.error());
  return PointArgs{*x, *y};
}

Result<ListenArgs> read_listen_args(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  auto event = event_name(command, **object);
  if (!event) return std::unexpected(event.error());
  // The event name is checked before the handler, so a bad name is the error reported when both
  // are wrong.
  auto handler = required_id(command, **object, "handler");
  if (!handler) return std::unexpected(handler.error());
  return ListenArgs{std::move(*event), *handler};
}

Result<EmitArgs> read_emit_args(std::string_view command, const Json& args, bool with_target) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  EmitArgs out;
  if (with_target) {
    auto target = required_string(command, **object, "target");
    if (!target) return std::unexpected(target.error());
    out.target = std::move(*target);
  }
  auto event = event_name(command, **object);
  if (!event) return std::unexpected(event.error());
  // Only emitting is barred from the framework's prefix; read_listen_args has no such check, so a
  // page may still listen to those events.
  if (event->starts_with(FRAMEWORK_EVENT_PREFIX)) {
    return fail(fmt::format("command {}: the event name {} is reserved for the framework", command,
                            *event));
  }
  out.event = std::move(*event);
  // A null payload is dropped like an absent one, leaving out.payload as EmitArgs initialises it.
  if (const Json* payload = member(**object, "payload")) out.payload = *payload;
  return out;
}

Result<DirectoryArgs> read_directory_args(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  auto directory = required_string(command, **object, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto path = optional_string(command, **object, "path");
  if (!path) return std::unexpected(path.error());
  if (*path) {
    auto checked = path_text(command, std::move(**path));
    if (!checked) return std::unexpected(checked.error());
    **path = std::move(*checked);
  }
  return DirectoryArgs{std::move(*directory), std::move(*path)};
}

Result<std::vector<std::string>> read_paths_arg(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  const Json* paths = member(**object, "paths");
  // An empty array is accepted and gives an empty list.
  if (!paths || !paths->is_array())
    return std::unexpected(needs(command, "paths", "a list of strings"));
  std::vector<std::string> out;
  for (const Json& path : *paths) {
    // One non-string or NUL-holding element fails the whole list; no partial result is returned.
    if (!path.is_string()) return std::unexpected(needs(command, "paths", "a list of strings"));
    auto checked = path_text(command, path.get<std::string>());
    if (!checked) return std::unexpected(checked.error());
    out.push_back(std::move(*checked));
  }
  return out;
}

Result<PathArgs> read_path_args(std::string_view command, const Json& args) {
  auto object = object_of(command, args);
  if (!object) return std::unexpected(object.error());
  auto path = required_string(command, **object, "path");
  // path_text runs only on success and its result replaces `path`, so the next line reports either
  // a missing path or one holding a NUL.
  if (path) path = path_text(command, std::move(*path));
  if (!path) return std::unexpected(path.error());
  auto ext = optional_string(command, **object, "ext");
  if (!ext) return std::unexpected(ext.error());
  return PathArgs{std::move(*path), std::move(*ext)};
}

}  // namespace velmora::platform
