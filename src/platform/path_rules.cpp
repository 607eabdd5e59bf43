/*
 * Pure string operations on POSIX paths: path_normalize is the core, which path_join and
 * path_resolve call after concatenating their parts, and path_extname builds on path_basename.
 */
#include "platform/path_rules.hpp"

namespace velmora::platform {
namespace {

// Stopping at one character makes "/" and "///" both reduce to "/" rather than to an empty text.
std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string path_normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path_is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  // The <= lets the empty part after a trailing slash be visited, and the loop ends once start
  // passes the size.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a real name; at the start of a relative path, or after another "..", it is
      // kept ("../../a"), while on an absolute path it is dropped at the root ("/../a" gives
      // "/a").
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  // Nothing left: the root, or the current directory (kept with a trailing slash as given).
  if (kept.empty()) return absolute ? "/" : trailing ? "./" : ".";
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (trailing) out += '/';
  return out;
}

std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return path_normalize(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string resolved;
  // Walking backwards stops once an absolute part has been prepended, so ["a", "/b", "c"] gives
  // "/b/c".
  for (auto part = parts.rbegin(); part != parts.rend() && !path_is_absolute(resolved); ++part) {
    if (part->empty()) continue;
    resolved = resolved.empty() ? *part : *part + "/" + resolved;
  }
  // With no absolute part, cwd is prefixed; an empty result gives cwd + "/", whose trailing slash
  // the final trim removes.
  if (!path_is_absolute(resolved)) resolved = std::string(cwd) + "/" + resolved;
  return std::string(trim_trailing_slashes(path_normalize(resolved)));
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = trim_trailing_slashes(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at index 0 keeps the root: "/a" gives "/", and "a//b" gives "a" after trimming.
  return std::string(trim_trailing_slashes(path.substr(0, slash == 0 ? 1 : slash)));
}

std::string path_basename(std::string_view path, const std::optional<std::string>& ext) {
  path = trim_trailing_slashes(path);
  if (path == "/") return "/";
  std::string name(
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  // The name must be strictly longer than ext, so basename("/x/.js", ".js") stays ".js".
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) {
    name.resize(name.size() - ext->size());
  }
  return name;
}

std::string path_extname(std::string_view path) {
  const std::string name = path_basename(path);
  const std::size_t dot = name.rfind('.');
  // ".." names the parent directory, not a file with an empty extension.
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot);
}

}  // namespace velmora::platform
