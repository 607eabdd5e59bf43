// The framework commands' arguments (window, web view, event and path families) as any JSON
// text, and the path rules on whatever path texts the page sends (raw bytes that are not JSON
// count as paths, one per line): a reader either refuses, naming the command, or gives exactly
// the values the page wrote with the types it needs; normalizing is idempotent and leaves no "."
// or ".." segment that a later normalizing would remove; resolving always gives a clean absolute
// path; dirname and basename put back together give the path again.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework_args.hpp"
#include "platform/path_rules.hpp"

namespace {

namespace platform = velmora::platform;
using Json = nlohmann::json;

// The current directory resolve works against here (the commands use the process's own).
constexpr std::string_view CWD = "/home/fuzz/work";

void require(bool holds) {
  if (!holds) std::abort();
}

// The member `key` as the readers see it: absent and null are the same.
const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  return found == args.end() || found->is_null() ? nullptr : &*found;
}

bool holds_string(const Json& args, std::string_view key, const std::string& value) {
  const Json* found = member(args, key);
  return found != nullptr && found->is_string() && found->get_ref<const std::string&>() == value;
}

// A failed read names its command; arguments that are neither an object nor null never read.
template <class T>
bool readable(const velmora::Result<T>& result, std::string_view command, const Json& args) {
  if (!result) {
    require(result.error().text.find(command) != std::string::npos);
    return false;
  }
  require(args.is_object() || args.is_null());
  return true;
}

// The pieces of `text` between `separator`s, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A normalized path: never empty; no empty or "." segment (but "." or "./" as a whole) and ".."
// only in front of a relative path; normalizing it again changes nothing.
void check_normal(const std::string& path) {
  require(!path.empty());
  require(platform::path_normalize(path) == path);
  if (path == "." || path == "./" || path == "/") return;
  const bool absolute = platform::path_is_absolute(path);
  std::string_view inner = path;
  if (absolute) inner.remove_prefix(1);
  if (inner.ends_with('/')) inner.remove_suffix(1);
  bool leading = !absolute;
  for (const std::string_view segment : split(inner, '/')) {
    require(!segment.empty() && segment != ".");
    if (segment == "..") {
      require(leading);
    } else {
      leading = false;
    }
  }
}

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void check_path(const std::string& path, const std::optional<std::string>& ext) {
  const std::string normal = platform::path_normalize(path);
  check_normal(normal);
  require(platform::path_is_absolute(normal) == platform::path_is_absolute(path));

  const std::string dirname = platform::path_dirname(path);
  const std::string basename = platform::path_basename(path);
  require(!dirname.empty());
  require(basename == "/" || basename.find('/') == std::string::npos);
  require(platform::path_is_absolute(dirname) == platform::path_is_absolute(path));
  require(without_trailing_slash(platform::path_join({dirname, basename})) ==
          without_trailing_slash(normal));

  const std::string extname = platform::path_extname(path);
  require(extname.empty() || (extname.front() == '.' && basename.ends_with(extname) &&
                              extname.size() < basename.size()));

  const std::string stem = platform::path_basename(path, ext);
  require(basename.starts_with(stem));
  if (stem != basename) require(ext && !stem.empty() && stem + *ext == basename);
}

void check_paths(const std::vector<std::string>& parts) {
  check_normal(platform::path_join(parts));
  const std::string resolved = platform::path_resolve(parts, CWD);
  require(platform::path_is_absolute(resolved));
  check_normal(resolved);
  require(resolved == "/" || !resolved.ends_with('/'));
  for (const std::string_view segment : split(std::string_view(resolved).substr(1), '/')) {
    require(segment != "..");
  }
}

void check_readers(const Json& args) {
  if (const auto target = platform::read_target_args("inner_size", args);
      readable(target, "inner_size", args)) {
    require(target->label ? holds_string(args, "label", *target->label)
                          : member(args, "label") == nullptr);
  }
  if (const auto point = platform::read_point_args("monitor_from_point", args);
      readable(point, "monitor_from_point", args)) {
    for (const auto& [key, value] : {std::pair{"x", point->x}, std::pair{"y", point->y}}) {
      const Json* given = member(args, key);
      require(given != nullptr && given->is_number() && std::isfinite(value) &&
              given->get<double>() == value);
    }
  }
  if (const auto listen = platform::read_listen_args("listen", args);
      readable(listen, "listen", args)) {
    require(platform::valid_event_name(listen->event) &&
            holds_string(args, "event", listen->event));
    const Json* handler = member(args, "handler");
    require(handler != nullptr && handler->is_number() && listen->handler <= (1ULL << 53) - 1 &&
            handler->get<double>() == static_cast<double>(listen->handler));
  }
  for (const bool with_target : {false, true}) {
    const std::string_view command = with_target ? "emit_to" : "emit";
    const auto emit = platform::read_emit_args(command, args, with_target);
    if (!readable(emit, command, args)) continue;
    require(platform::valid_event_name(emit->event) && holds_string(args, "event", emit->event));
    require(!emit->event.starts_with(platform::FRAMEWORK_EVENT_PREFIX));
    require(with_target == emit->target.has_value());
    if (emit->target) require(holds_string(args, "target", *emit->target));
    const Json* payload = member(args, "payload");
    require(payload ? emit->payload == *payload : emit->payload.is_null());
  }
  if (const auto directory = platform::read_directory_args("resolve_directory", args);
      readable(directory, "resolve_directory", args)) {
    require(holds_string(args, "directory", directory->directory));
    if (directory->path) {
      require(holds_string(args, "path", *directory->path));
      require(directory->path->find('\0') == std::string::npos);
    } else {
      require(member(args, "path") == nullptr);
    }
  }
  if (const auto paths = platform::read_paths_arg("join", args); readable(paths, "join", args)) {
    const Json* given = member(args, "paths");
    require(given != nullptr && given->is_array() && given->size() == paths->size());
    for (std::size_t i = 0; i < paths->size(); ++i) {
      require((*given)[i].is_string() && (*given)[i].get_ref<const std::string&>() == (*paths)[i]);
      require((*paths)[i].find('\0') == std::string::npos);
    }
    check_paths(*paths);
  }
  if (const auto path = platform::read_path_args("basename", args);
      readable(path, "basename", args)) {
    require(holds_string(args, "path", path->path) && path->path.find('\0') == std::string::npos);
    require(path->ext ? holds_string(args, "ext", *path->ext) : member(args, "ext") == nullptr);
    check_path(path->path, path->ext);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json args = Json::parse(data, data + size, nullptr, false);
  if (!args.is_discarded()) {
    check_readers(args);
    return 0;
  }
  // Not JSON: the lines are the parts of a path list, the first line also one path, the last
  // an extension to take off.
  std::vector<std::string> lines;
  for (const std::string_view line : split(text, '\n')) lines.emplace_back(line);
  check_paths(lines);
  check_path(lines.front(), lines.size() > 1 ? std::optional(lines.back()) : std::nullopt);
  return 0;
}
