// What the pages may call of the framework's own command families and of the URL opener: the
// permission manifests (PERMISSION_MANIFESTS), the client's one grant (SHELL_CAPABILITY: the
// default sets of "core" and "opener" to the windows main, about and backups, own pages only),
// resolved into the allowed commands the framework checks, and the opener's URL scope.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace velmora {

// The addresses the opener's open_url accepts; "*" stands for any rest of the address.
inline constexpr std::array<std::string_view, 4> OPENER_URL_SCOPE{"mailto:*", "tel:*", "http://*",
                                                                  "https://*"};

// The windows the grant covers, matched by label exactly.
inline constexpr std::array<std::string_view, 3> SHELL_WINDOWS{"about", "backups", "main"};

// The permission sets the grant names.
inline constexpr std::array<std::string_view, 2> SHELL_CAPABILITY{"core:default",
                                                                  "opener:default"};

// "allow-" or "deny-" and the command with each "_" written as "-".
std::string permission_identifier(std::string_view kind, std::string_view command);

// PERMISSION_MANIFESTS: the eleven manifests keyed by family ("core", "core:app", ..., "opener").
std::map<std::string, platform::PermissionManifest> make_permission_manifests();

// SHELL_CAPABILITY resolved against the manifests: the allowed commands keyed
// "<family>|<command>" (family without "core:") and the opener's service-wide URL scope.
platform::ResolvedGrant resolve_shell_capability(
    const std::map<std::string, platform::PermissionManifest>& manifests);

// The manifests and the resolved grant, as the application context carries them.
platform::PermissionData make_permission_data();

}  // namespace velmora
