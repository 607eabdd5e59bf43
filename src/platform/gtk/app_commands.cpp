// The application family: read-only queries about the program, and listeners for the
// application's own events (delivered through the event channel).
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/framework_args.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/framework_commands.hpp"

#ifndef VELMORA_FRAMEWORK_VERSION
// The version that shell_version reports when the build does not define one.
#define VELMORA_FRAMEWORK_VERSION "0.0.0"
#endif

namespace velmora::platform::gtk {
namespace {

// Checks the event against APP_EVENTS and then prefixes it with APP_EVENT_PREFIX before it touches
// the listener table. An add answers with the handler number and a remove answers with null.
Result<nlohmann::json> app_listener(const FrameworkCall& call, bool add) {
  auto args = read_listen_args(call.name, call.args);
  if (!args) return std::unexpected(args.error());
  // An unknown name is refused before any listener changes, and the error lists every known name.
  if (std::find(std::begin(APP_EVENTS), std::end(APP_EVENTS), args->event) == std::end(APP_EVENTS)) {
    return fail(fmt::format("command {}: unknown application event {}; known: {}", call.name, args->event,
                            fmt::join(APP_EVENTS, ", ")));
  }
  const std::string event = fmt::format("{}{}", APP_EVENT_PREFIX, args->event);
  auto& listeners = call.core.event_listeners();
  // Listeners are keyed by the calling window's label, so a page adds or removes only its own
  // window's listeners.
  auto done = add ? listeners.add(call.window_label, event, args->handler)
                  : listeners.remove(call.window_label, event, args->handler);
  if (!done) return fail(fmt::format("command {}: {}", call.name, done.error().text));
  return add ? nlohmann::json(args->handler) : nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> run_app_command(const FrameworkCall& call) {
  const AppContext& context = call.core.context();
  if (call.name == "version") return nlohmann::json(call.core.handle().version());
  // The configured product name wins; without one, the identity's name is used.
  if (call.name == "name") return nlohmann::json(context.config.product_name.value_or(context.identity.name));
  if (call.name == "shell_version") return nlohmann::json(VELMORA_FRAMEWORK_VERSION);
  if (call.name == "identifier") return nlohmann::json(context.config.identifier);
  // Not installed from a bundle format: there is no bundle type to report.
  if (call.name == "bundle_type") return nlohmann::json(nullptr);
  if (call.name == "register_listener") return app_listener(call, true);
  if (call.name == "remove_listener") return app_listener(call, false);
  // Any other name in the app family gets the unsupported-command error.
  return std::unexpected(unsupported_command(call, "app"));
}

}  // namespace velmora::platform::gtk
