// The resources family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_resources_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "resources"));
}

}  // namespace velmora::platform::gtk
