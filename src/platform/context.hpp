// What the framework takes over when the application is built: configuration, identity, default
// window icon, page provider, page interface scripts and command permissions.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/icon.hpp"

namespace velmora::platform {

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::string page_dir;
  std::vector<std::string> bundle_icons;
  bool global_page_api = false;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

struct AppIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The embedded pages, served on the pages' own origin.
class PageProvider {
 public:
  virtual ~PageProvider() = default;
  // The uncompressed bytes of the page at `path` ("/index.html"), or nothing. Exact match.
  virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const = 0;
  // Every path, in table order.
  virtual std::vector<std::string_view> paths() const = 0;
  // Content-security-policy hash sources of the scripts, in table order.
  virtual std::vector<std::string_view> script_hashes() const = 0;
};

// One permission of a command family's manifest.
struct Permission {
  std::string identifier;                  // "allow-is-visible", "deny-hide", "allow-default-urls"
  std::vector<std::string> allowed;        // command names
  std::vector<std::string> denied;         // command names
  std::optional<std::vector<nlohmann::json>> scope_allow;  // URL scope objects {"url": pattern}
};

struct PermissionSet {
  std::string identifier;            // "default"
  std::vector<std::string> members;  // permission identifiers, or "<family>:default" in "core"
};

struct PermissionManifest {
  std::string family;  // "core", "core:app", ..., "opener"
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;  // keyed by identifier
};

struct CommandGrant {
  std::vector<std::string> windows;  // window labels matched exactly
  bool local_only = true;            // own pages only
};

struct ResolvedGrant {
  // keyed by "<family>|<command>" as a page names it after "plugin:", e.g. "window|is_visible"
  std::map<std::string, CommandGrant> allowed;
  // service-wide scopes by service, e.g. "opener" -> [{"url": "https://*"}, ...]
  std::map<std::string, std::vector<nlohmann::json>> service_scopes;
};

struct PermissionData {
  std::map<std::string, PermissionManifest> manifests;  // keyed by family
  ResolvedGrant grant;
};

struct AppContext {
  ShellConfig config;
  AppIdentity identity;
  std::optional<Icon> default_window_icon;
  std::shared_ptr<const PageProvider> pages;
  std::vector<std::string_view> page_api_scripts;
  PermissionData permissions;
};

}  // namespace velmora::platform
