// The resources family of framework commands: freeing what a page made.
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/object_args.hpp"

namespace velmora::platform::gtk {

Result<nlohmann::json> run_resources_command(const FrameworkCall& call) {
  if (call.name != "close") return std::unexpected(unsupported_command(call, "resources"));
  auto rid = ArgReader("resources|close", call.args).rid();
  if (!rid) return std::unexpected(rid.error());
  auto closed = call.core.objects().table(call.window_label).close(*rid);
  if (!closed) return std::unexpected(closed.error());
  return nlohmann::json(nullptr);
}

}  // namespace velmora::platform::gtk
