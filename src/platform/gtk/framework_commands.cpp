/*
 * Routes a page's framework command to the handler of its family, and gives the families two
 * shared helpers: the "not supported" error text and the lookup of the window a query is about.
 * run_framework_command splits "<family>|<name>" at the first bar and packs core, caller label,
 * name and arguments into a FrameworkCall. It then hands that call to the first route whose family
 * matches.
 */
#include "platform/gtk/framework_commands.hpp"

#include <fmt/format.h>

#include "platform/framework_args.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"

namespace velmora::platform::gtk {

Error unsupported_command(const FrameworkCall& call, std::string_view family) {
  return Error{fmt::format("command plugin:{}|{} is not supported on this platform", family, call.name)};
}

Result<std::shared_ptr<DesktopWindow>> target_window(const FrameworkCall& call) {
  auto args = read_target_args(call.name, call.args);
  if (!args) return std::unexpected(args.error());
  // The "label" argument wins over the caller's own label.
  const std::string& label = args->label ? *args->label : call.window_label;
  auto window = call.core.find_window(label);
  // A window that is found but has no toplevel() fails with the same "not found" text as a missing
  // label.
  if (!window || !window->toplevel()) return fail(fmt::format("command {}: window {} not found", call.name, label));
  return window;
}

Result<nlohmann::json> run_framework_command(DesktopCore& core, const std::string& window_label,
                                             std::string_view command, const nlohmann::json& args) {
  using Family = Result<nlohmann::json> (*)(const FrameworkCall&);
  struct Route {
    std::string_view family;
    Family run;
  };
  static constexpr Route ROUTES[] = {
      {"app", &run_app_command},         {"opener", &run_opener_command},
      {"window", &run_window_command},   {"webview", &run_webview_command},
      {"event", &run_event_command},     {"path", &run_path_command},
      {"image", &run_image_command},     {"resources", &run_resources_command},
      {"menu", &run_menu_command},       {"tray", &run_tray_command},
  };
  const auto bar = command.find('|');
  const std::string_view family = command.substr(0, bar);
  // For example, "event|emit_to" yields the family "event" and the name "emit_to". A command with
  // no bar reaches its family with an empty name.
  const std::string_view name = bar == std::string_view::npos ? std::string_view{} : command.substr(bar + 1);
  const FrameworkCall call{core, window_label, name, args};
  for (const Route& route : ROUTES) {
    if (route.family == family) return route.run(call);
  }
  // An unknown family quotes the whole command in the error text, for example "plugin:foo|bar".
  return fail(fmt::format("command plugin:{} is not supported on this platform", command));
}

}  // namespace velmora::platform::gtk
