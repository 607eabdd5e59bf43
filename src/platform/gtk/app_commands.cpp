// The application family: read-only queries about the program.
#include <fmt/format.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"

#ifndef VELMORA_FRAMEWORK_VERSION
#define VELMORA_FRAMEWORK_VERSION "0.0.0"
#endif

namespace velmora::platform::gtk {

Result<nlohmann::json> run_app_command(const FrameworkCall& call) {
  const AppContext& context = call.core.context();
  if (call.name == "version") return nlohmann::json(call.core.handle().version());
  if (call.name == "name") return nlohmann::json(context.config.product_name.value_or(context.identity.name));
  if (call.name == "shell_version") return nlohmann::json(VELMORA_FRAMEWORK_VERSION);
  if (call.name == "identifier") return nlohmann::json(context.config.identifier);
  // Not installed from a bundle format: there is no bundle type to report.
  if (call.name == "bundle_type") return nlohmann::json(nullptr);
  return std::unexpected(unsupported_command(call, "app"));
}

}  // namespace velmora::platform::gtk
