// The webview family of framework commands.
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_webview_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "webview"));
}

}  // namespace velmora::platform::gtk
