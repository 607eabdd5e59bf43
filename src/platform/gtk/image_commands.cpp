// The image family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_image_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "image"));
}

}  // namespace velmora::platform::gtk
