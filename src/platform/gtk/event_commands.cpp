// The event family and the event channel. A page listens by registering one of its callbacks (a
// number it chose) for an event name; an event reaches every callback registered for its name in
// the windows it is meant for. Delivery runs a script in the bridge's own script world of the
// window's top-level document, which hands the event to the page as a "velmora:event" event when
// it is still the document that registered the listeners; the page API calls the callbacks. A
// window's listeners go away with its page.
#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/framework_args.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {
namespace {

std::string script_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The listeners belong to the window's current document, whose page was judged as one of ours
// when it registered them; only that document gets the event. The window may have moved on to
// another document by the time the script runs, and that one has another token.
std::string delivery_script(std::string_view document, std::string_view event,
                            const std::vector<std::uint64_t>& handlers,
                            const nlohmann::json& payload) {
  const nlohmann::json message{{"event", event}, {"handlers", handlers}, {"payload", payload}};
  return fmt::format(
      "(function () {{ if (window.{} !== {}) return; "
      "window.dispatchEvent(new CustomEvent('velmora:event', {{ detail: {} }})); }})();",
      BRIDGE_DOCUMENT_KEY, script_text(nlohmann::json(document)),
      script_text(nlohmann::json(script_text(message))));
}

// The deliveries of one event still running; `delivered` runs when the last one is done.
struct Deliveries {
  std::function<void()> delivered;
  int running = 1;  // the emit itself, until it has handed the event to every window
  void done() {
    if (--running == 0 && delivered) delivered();
  }
};

// The delivery script has run, and with it the page's handlers.
void on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Deliveries>> deliveries(
      static_cast<std::shared_ptr<Deliveries>*>(data));
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  (*deliveries)->done();
}

void deliver(DesktopCore& core, DesktopWindow& window, std::string_view event,
             const nlohmann::json& payload, const std::shared_ptr<Deliveries>& deliveries) {
  WebKitWebView* view = window.web_view();
  const std::string& document = window.document().token();
  if (!view || document.empty()) return;
  const auto handlers = core.event_listeners().handlers(window.label(), event);
  if (handlers.empty()) return;
  const std::string script = delivery_script(document, event, handlers, payload);
  ++deliveries->running;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      BRIDGE_WORLD, nullptr, nullptr, &on_delivered,
                                      new std::shared_ptr<Deliveries>(deliveries));
}

Result<nlohmann::json> listen(const FrameworkCall& call) {
  auto args = read_listen_args(call.name, call.args);
  if (!args) return std::unexpected(args.error());
  if (auto added = call.core.event_listeners().add(call.window_label, args->event, args->handler);
      !added) {
    return fail(fmt::format("command {}: {}", call.name, added.error().text));
  }
  return nlohmann::json(args->handler);
}

Result<nlohmann::json> unlisten(const FrameworkCall& call) {
  auto args = read_listen_args(call.name, call.args);
  if (!args) return std::unexpected(args.error());
  if (auto removed =
          call.core.event_listeners().remove(call.window_label, args->event, args->handler);
      !removed) {
    return fail(fmt::format("command {}: {}", call.name, removed.error().text));
  }
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> emit(const FrameworkCall& call, bool with_target) {
  auto args = read_emit_args(call.name, call.args, with_target);
  if (!args) return std::unexpected(args.error());
  if (args->target && !call.core.find_window(*args->target)) {
    return fail(fmt::format("command {}: window {} not found", call.name, *args->target));
  }
  emit_event(call.core, args->target, args->event, args->payload);
  return nlohmann::json(nullptr);
}

}  // namespace

Result<nlohmann::json> run_event_command(const FrameworkCall& call) {
  if (call.name == "listen") return listen(call);
  if (call.name == "unlisten") return unlisten(call);
  if (call.name == "emit") return emit(call, false);
  if (call.name == "emit_to") return emit(call, true);
  return std::unexpected(unsupported_command(call, "event"));
}

void emit_event(DesktopCore& core, const std::optional<std::string>& target, std::string_view event,
                const nlohmann::json& payload) {
  emit_event(core, target, event, payload, nullptr);
}

void emit_event(DesktopCore& core, const std::optional<std::string>& target, std::string_view event,
                const nlohmann::json& payload, std::function<void()> delivered) {
  auto deliveries = std::make_shared<Deliveries>(Deliveries{std::move(delivered)});
  if (target) {
    if (auto window = core.find_window(*target)) deliver(core, *window, event, payload, deliveries);
  } else {
    for (const auto& window : core.all_windows())
      deliver(core, *window, event, payload, deliveries);
  }
  deliveries->done();
}

}  // namespace velmora::platform::gtk
