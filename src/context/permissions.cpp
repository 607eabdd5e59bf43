/*
 * Builds the permission manifests from COMMAND_FAMILIES and resolves the shell's capability into
 * allowed commands. Each family gets a manifest with allow- and deny- permissions for all its
 * commands, plus a "default" set of its default commands; the "core" manifest's default set only
 * names the default sets of the "core:" families. GrantResolver then expands SHELL_CAPABILITY
 * through those sets into per-command grants. make_permission_data builds the manifests first
 * because the grant is resolved against them.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <utility>

#include "context/command_families.hpp"
#include "platform/fatal.hpp"

namespace velmora {
namespace {

constexpr std::string_view CORE = "core";
constexpr std::string_view CORE_PREFIX = "core:";
constexpr std::string_view DEFAULT_SET = "default";
constexpr std::string_view DEFAULT_URLS = "allow-default-urls";

// Each scope pattern becomes a one-key object, e.g. {"url": "mailto:*"}.
std::vector<nlohmann::json> url_scope() {
  std::vector<nlohmann::json> scope;
  for (std::string_view pattern : OPENER_URL_SCOPE) {
    scope.push_back(nlohmann::json{{"url", pattern}});
  }
  return scope;
}

platform::PermissionManifest family_manifest(const CommandFamily& family) {
  platform::PermissionManifest manifest;
  manifest.family = std::string(family.family);
  manifest.default_set.identifier = std::string(DEFAULT_SET);
  // Both default and withheld commands get an allow and a deny permission, so a manifest holds 2 x
  // (defaults + withheld) entries. Only the allow permissions of the defaults enter the default
  // set.
  for (auto commands : {family.defaults, family.withheld}) {
    for (std::string_view command : commands) {
      platform::Permission allow{permission_identifier("allow", command), {std::string(command)},
                                 {}, std::nullopt};
      platform::Permission deny{permission_identifier("deny", command), {},
                                {std::string(command)}, std::nullopt};
      // emplace keeps the first entry under an identifier, so two commands that spell the same
      // identifier (differing only by '_' versus '-') leave the first one's permission.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
  }
  for (std::string_view command : family.defaults) {
    manifest.default_set.members.push_back(permission_identifier("allow", command));
  }
  // Only the opener gets the URL-scope permission. It is appended last, so the opener's default
  // set ends with "allow-default-urls" after its command permissions.
  if (family.family == "opener") {
    manifest.permissions.emplace(
        std::string(DEFAULT_URLS),
        platform::Permission{std::string(DEFAULT_URLS), {}, {}, url_scope()});
    manifest.default_set.members.emplace_back(DEFAULT_URLS);
  }
  return manifest;
}

// The name a page uses for a family after "plugin:": the family without "core:".
std::string call_name(std::string_view family) {
  if (family.starts_with(CORE_PREFIX)) {
    family.remove_prefix(CORE_PREFIX.size());
  }
  return std::string(family);
}

// Holds a reference to the manifests, so it must not outlive them. Grants accumulate in grant_
// until take() moves them out.
class GrantResolver {
 public:
  explicit GrantResolver(const std::map<std::string, platform::PermissionManifest>& manifests)
      : manifests_(manifests) {}

  // `reference` names a set as "<family>:<set>", e.g. "core:default", "core:path:default".
  void add_set(std::string_view reference) {
    // Splits at the last colon: "core:path:default" gives family "core:path" and set "default",
    // and "core:default" gives "core" and "default".
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
      fatal("permission set without family: " + std::string(reference));
    }
    const std::string family(reference.substr(0, colon));
    const auto manifest = manifests_.find(family);
    // A manifest has only its one default set, so naming any other set name is fatal, just like
    // naming an unknown family.
    if (manifest == manifests_.end() ||
        manifest->second.default_set.identifier != reference.substr(colon + 1)) {
      fatal("unknown permission set: " + std::string(reference));
    }
    // Members that contain a colon are references to other sets and are expanded recursively;
    // plain members are permissions of this manifest. The "core" default set holds only
    // references, so expanding it reaches every "core:" family.
    for (const std::string& member : manifest->second.default_set.members) {
      if (member.find(':') != std::string::npos) {
        add_set(member);
      } else {
        add_permission(manifest->second, member);
      }
    }
  }

  platform::ResolvedGrant take() { return std::move(grant_); }

 private:
  void add_permission(const platform::PermissionManifest& manifest, const std::string& name) {
    const auto permission = manifest.permissions.find(name);
    if (permission == manifest.permissions.end()) {
      fatal("unknown permission: " + manifest.family + ":" + name);
    }
    const std::string family = call_name(manifest.family);
    // Each allowed command is keyed "<call name>|<command>" and granted to the three shell
    // windows, own pages only. A deny permission has no allowed commands, so it adds nothing. A
    // command granted again is overwritten with an identical grant.
    for (const std::string& command : permission->second.allowed) {
      platform::CommandGrant grant;
      grant.windows.assign(SHELL_WINDOWS.begin(), SHELL_WINDOWS.end());
      grant.local_only = true;
      grant_.allowed.insert_or_assign(family + "|" + command, std::move(grant));
    }
    // The scope is gathered per call name, so the opener's four URL patterns land under "opener".
    // Resolving the same set twice would append them twice.
    if (permission->second.scope_allow) {
      auto& scope = grant_.service_scopes[family];
      scope.insert(scope.end(), permission->second.scope_allow->begin(),
                   permission->second.scope_allow->end());
    }
  }

  const std::map<std::string, platform::PermissionManifest>& manifests_;
  platform::ResolvedGrant grant_;
};

}  // namespace

// ("allow", "open_url") gives "allow-open-url". The replacement starts after the kind and its '-',
// so the kind itself is left as given.
std::string permission_identifier(std::string_view kind, std::string_view command) {
  std::string identifier(kind);
  identifier += '-';
  identifier += command;
  std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(kind.size()) + 1,
               identifier.end(), '_', '-');
  return identifier;
}

std::map<std::string, platform::PermissionManifest> make_permission_manifests() {
  std::map<std::string, platform::PermissionManifest> manifests;
  platform::PermissionManifest core;
  core.family = std::string(CORE);
  core.default_set.identifier = std::string(DEFAULT_SET);
  // Every "core:" family adds "<family>:default" to the core default set, in table order. The
  // "core" manifest is inserted after the loop, once its set is complete.
  for (const CommandFamily& family : COMMAND_FAMILIES) {
    if (family.family.starts_with(CORE_PREFIX)) {
      core.default_set.members.push_back(std::string(family.family) + ":" +
                                         std::string(DEFAULT_SET));
    }
    manifests.emplace(std::string(family.family), family_manifest(family));
  }
  manifests.emplace(core.family, std::move(core));
  return manifests;
}

platform::ResolvedGrant resolve_shell_capability(
    const std::map<std::string, platform::PermissionManifest>& manifests) {
  GrantResolver resolver(manifests);
  for (std::string_view set : SHELL_CAPABILITY) {
    resolver.add_set(set);
  }
  return resolver.take();
}

platform::PermissionData make_permission_data() {
  platform::PermissionData data;
  data.manifests = make_permission_manifests();
  // Resolves against data.manifests, which must already be filled on the line above.
  data.grant = resolve_shell_capability(data.manifests);
  return data;
}

}  // namespace velmora
