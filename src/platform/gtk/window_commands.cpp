// The window family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_window_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "window"));
}

}  // namespace velmora::platform::gtk
