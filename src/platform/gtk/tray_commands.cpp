// The tray family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_tray_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "tray"));
}

}  // namespace velmora::platform::gtk
