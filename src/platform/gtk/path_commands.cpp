// The path family: the base directories of this desktop (XDG, through GLib) and of the
// application, and path texts by POSIX rules.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glib.h>

#include <filesystem>
#include <functional>

#include "platform/framework_args.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/path_rules.hpp"

namespace velmora::platform::gtk {
namespace {

using Directory = Result<std::filesystem::path>;

// A null or empty value from GLib becomes an error that names the requested directory.
Directory from_glib(const char* path, std::string_view name) {
  if (!path || !*path)
    return fail(fmt::format("the {} directory is not set on this desktop", name));
  return std::filesystem::path(path);
}

// GLib gives no path for a user directory that the desktop has not configured, and `from_glib`
// turns that into an error.
Directory special(GUserDirectory which, std::string_view name) {
  return from_glib(g_get_user_special_dir(which), name);
}

// An error from `base` passes through unchanged; otherwise the identifier is appended, so
// "/home/u/.config" with identifier "velmora" gives "/home/u/.config/velmora". An empty identifier
// is an error.
Directory under_identifier(const DesktopCore& core, Directory base) {
  if (!base) return base;
  const std::string& identifier = core.context().config.identifier;
  if (identifier.empty()) return fail("the application has no identifier");
  return *base / identifier;
}

Directory executable_dir() {
  // XDG_BIN_HOME wins when it is set and non-empty; otherwise, with a home of "/home/u", the
  // result is "/home/u/.local/bin".
  if (const char* bin = g_getenv("XDG_BIN_HOME"); bin && *bin) return std::filesystem::path(bin);
  return std::filesystem::path(g_get_home_dir()) / ".local" / "bin";
}

// `find` receives the core because the application-specific directories are resolved through it.
struct BaseDirectory {
  std::string_view name;
  std::function<Directory(const DesktopCore&)> find;
};

const std::vector<BaseDirectory>& base_directories() {
  // The table is built once, on the first call. Its order is the order of the "known" list in
  // errors. Several names share one place: "data" and "localData", and "appData" and
  // "appLocalData".
  static const std::vector<BaseDirectory> DIRECTORIES = {
      {"audio", [](const DesktopCore&) { return special(G_USER_DIRECTORY_MUSIC, "audio"); }},
      {"cache", [](const DesktopCore&) { return from_glib(g_get_user_cache_dir(), "cache"); }},
      {"config", [](const DesktopCore&) { return from_glib(g_get_user_config_dir(), "config"); }},
      {"data", [](const DesktopCore&) { return from_glib(g_get_user_data_dir(), "data"); }},
      {"localData",
       [](const DesktopCore&) { return from_glib(g_get_user_data_dir(), "localData"); }},
      {"document",
       [](const DesktopCore&) { return special(G_USER_DIRECTORY_DOCUMENTS, "document"); }},
      {"download",
       [](const DesktopCore&) { return special(G_USER_DIRECTORY_DOWNLOAD, "download"); }},
      {"picture", [](const DesktopCore&) { return special(G_USER_DIRECTORY_PICTURES, "picture"); }},
      {"public",
       [](const DesktopCore&) { return special(G_USER_DIRECTORY_PUBLIC_SHARE, "public"); }},
      {"video", [](const DesktopCore&) { return special(G_USER_DIRECTORY_VIDEOS, "video"); }},
      {"resource", [](const DesktopCore& core) { return core.resource_dir(); }},
      {"temp", [](const DesktopCore&) { return from_glib(g_get_tmp_dir(), "temp"); }},
      {"appConfig",
       [](const DesktopCore& core) {
         return under_identifier(core, from_glib(g_get_user_config_dir(), "config"));
       }},
      {"appData", [](const DesktopCore& core) { return core.app_data_dir(); }},
      {"appLocalData", [](const DesktopCore& core) { return core.app_data_dir(); }},
      {"appCache",
       [](const DesktopCore& core) {
         return under_identifier(core, from_glib(g_get_user_cache_dir(), "cache"));
       }},
      {"appLog",
       [](const DesktopCore& core) -> Directory {
         // The log directory is "logs" under the application's data directory, and it inherits
         // that directory's error.
         auto data = core.app_data_dir();
         if (!data) return data;
         return *data / "logs";
       }},
      {"desktop", [](const DesktopCore&) { return special(G_USER_DIRECTORY_DESKTOP, "desktop"); }},
      {"executable", [](const DesktopCore&) { return executable_dir(); }},
      {"font",
       [](const DesktopCore&) -> Directory {
         // The font directory is "fonts" under the XDG data directory.
         auto data = from_glib(g_get_user_data_dir(), "data");
         if (!data) return data;
         return *data / "fonts";
       }},
      {"home", [](const DesktopCore&) { return from_glib(g_get_home_dir(), "home"); }},
      {"runtime",
       [](const DesktopCore&) { return from_glib(g_get_user_runtime_dir(), "runtime"); }},
      {"template",
       [](const DesktopCore&) { return special(G_USER_DIRECTORY_TEMPLATES, "template"); }},
  };
  return DIRECTORIES;
}

Result<nlohmann::json> resolve_directory(const FrameworkCall& call) {
  auto args = read_directory_args(call.name, call.args);
  if (!args) return std::unexpected(args.error());
  // A linear search by name; the first entry whose name matches decides the result.
  for (const BaseDirectory& base : base_directories()) {
    if (base.name != args->directory) continue;
    auto directory = base.find(call.core);
    if (!directory) return fail(fmt::format("command {}: {}", call.name, directory.error().text));
    // With no path or an empty one, the normalized base directory itself is returned.
    if (!args->path || args->path->empty())
      return nlohmann::json(path_normalize(directory->string()));
    // An absolute path would escape the base directory when joined, so it is refused.
    if (path_is_absolute(*args->path)) {
      return fail(fmt::format("command {}: the path {} must be relative to the directory",
                              call.name, *args->path));
    }
    // With a cache of "/home/u/.cache" and a path of "a/b", the result is "/home/u/.cache/a/b".
    return nlohmann::json(path_join({directory->string(), *args->path}));
  }
  std::vector<std::string_view> names;
  for (const BaseDirectory& base : base_directories()) names.push_back(base.name);
  return fail(fmt::format("command {}: unknown directory {}; known: {}", call.name, args->directory,
                          fmt::join(names, ", ")));
}

// If the working directory cannot be read, "/" is used, so resolving still has a base.
std::string current_dir() {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  return error ? std::string("/") : cwd.string();
}

}  // namespace

Result<nlohmann::json> run_path_command(const FrameworkCall& call) {
  if (call.name == "resolve_directory") return resolve_directory(call);
  // Both of these commands take a list of paths; only "resolve" depends on the working directory.
  if (call.name == "resolve" || call.name == "join") {
    auto paths = read_paths_arg(call.name, call.args);
    if (!paths) return std::unexpected(paths.error());
    return nlohmann::json(call.name == "join" ? path_join(*paths)
                                              : path_resolve(*paths, current_dir()));
  }
  using Rule = std::string (*)(const PathArgs&);
  struct Named {
    std::string_view name;
    Rule rule;
  };
  // Captureless lambdas convert to function pointers, which lets the table be constexpr.
  static constexpr Named RULES[] = {
      {"normalize", [](const PathArgs& a) { return path_normalize(a.path); }},
      {"dirname", [](const PathArgs& a) { return path_dirname(a.path); }},
      {"extname", [](const PathArgs& a) { return path_extname(a.path); }},
      {"basename", [](const PathArgs& a) { return path_basename(a.path, a.ext); }},
  };
  for (const Named& named : RULES) {
    if (named.name != call.name) continue;
    auto args = read_path_args(call.name, call.args);
    if (!args) return std::unexpected(args.error());
    return nlohmann::json(named.rule(*args));
  }
  // Handled on its own because it returns a boolean rather than a path text.
  if (call.name == "is_absolute") {
    auto args = read_path_args(call.name, call.args);
    if (!args) return std::unexpected(args.error());
    return nlohmann::json(path_is_absolute(args->path));
  }
  return std::unexpected(unsupported_command(call, "path"));
}

}  // namespace velmora::platform::gtk
