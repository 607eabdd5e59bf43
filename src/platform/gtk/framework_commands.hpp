// The framework's own page commands that this backend carries out, after the permission check:
// the opener's open_url (within the opener's URL scope) and reveal_item_in_dir, and the application
// family's read-only queries version, name, shell_version (the framework version), identifier and bundle_type. Any other
// granted command is refused as not supported.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace velmora::platform::gtk {

class DesktopCore;

// `command` is "<family>|<name>" as the page named it after "plugin:".
Result<nlohmann::json> run_framework_command(DesktopCore& core, std::string_view command,
                                             const nlohmann::json& args);

}  // namespace velmora::platform::gtk
