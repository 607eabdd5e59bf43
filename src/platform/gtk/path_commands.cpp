// The path family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_path_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "path"));
}

}  // namespace velmora::platform::gtk
