// The menu family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_menu_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "menu"));
}

}  // namespace velmora::platform::gtk
