// The event family of framework commands.
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_event_command(const FrameworkCall& call) {
  return std::unexpected(unsupported_command(call, "event"));
}

}  // namespace velmora::platform::gtk

namespace velmora::platform::gtk {

// Until pages can listen, nothing is delivered.
void emit_event(DesktopCore&, const std::optional<std::string>&, std::string_view, const nlohmann::json&) {}

}  // namespace velmora::platform::gtk
