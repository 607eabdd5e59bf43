// The framework's granted commands under the program's real grant: the event channel between
// windows, then a table of window, web view and path queries from the page of window `backups`
// that must agree with the window as this test sets it, bad arguments, and the grant's refusals.
#include <fmt/format.h>

#include <thread>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/event_channel.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string error_of(const json& result) { return result.value("error", json()).dump(); }

void check_events(Probe& probe, platform::Window& backups, platform::Window& about,
                  platform::Window& stranger) {
  // The about page listens to two events; every delivery is reported.
  run_in_page(about, R"(
  window.__got = [];
  const record = (message) => { window.__got.push(message); report('about-got', { message }); };
  window.__stopPing = await api.event.listen('probe-ping', record);
  await api.event.listen('probe-done', record);
  const appListener = await settle(api.app.listen('exit-requested', record));
  const appUnknown = await settle(api.app.listen('no-such-event', record));
  report('about-listening', { appListener, appUnknown });
)");
  const auto listening = probe.wait_for("about-listening");
  probe.check(listening.has_value(), "the about page listens");
  if (!listening) return;
  probe.check(listening->args["appListener"]["ok"] == true,
              "app register_listener runs for exit-requested");
  probe.check(
      listening->args["appUnknown"]["error"] ==
          "command register_listener: unknown application event no-such-event; known: "
          "exit-requested, "
          "theme-changed",
      "an unknown application event is refused: " + error_of(listening->args["appUnknown"]));

  run_in_page(stranger, R"(
  report('stranger', { listen: await settle(api.event.listen('probe-ping', () => report('stranger-got', {}))) });
)");
  const auto stranger_report = probe.wait_for("stranger");
  probe.check(stranger_report && stranger_report->args["listen"]["error"] ==
                                     "Command plugin:event|listen not allowed by ACL",
              "a window outside the grant cannot listen");

  run_in_page(backups, R"(
  const results = {
    emitTo: await settle(api.event.emitTo('about', 'probe-ping', { n: 1 })),
    emitAll: await settle(api.event.emit('probe-ping', { n: 2 })),
    emitToSelf: await settle(api.event.emitTo('backups', 'probe-ping', { n: 0 })),
    reserved: await settle(api.event.emit('velmora://focus', null)),
    unknownTarget: await settle(api.event.emitTo('nowhere', 'probe-ping', 1)),
    badName: await settle(api.event.emit('bad name', 1)),
    noEvent: await settle(api.core.invoke('plugin:event|emit', {})),
    noHandler: await settle(api.core.invoke('plugin:event|listen', { event: 'x' })),
    badHandler: await settle(api.core.invoke('plugin:event|listen', { event: 'x', handler: -1 })),
    notObject: await settle(api.core.invoke('plugin:event|emit', [1, 2])),
    unlistenUnknown: await settle(api.core.invoke('plugin:event|unlisten', { event: 'x', handler: 5 })),
  };
  report('backups-emitted', { results });
)");
  const auto emitted = probe.wait_for("backups-emitted");
  probe.check(emitted.has_value(), "the backups page emitted");
  if (!emitted) return;
  const json& r = emitted->args["results"];
  probe.check(
      r["emitTo"]["ok"] == true && r["emitAll"]["ok"] == true && r["emitToSelf"]["ok"] == true,
      "emit and emit_to run: " + r.dump());
  struct Refusal {
    const char* key;
    const char* error;
  };
  for (const Refusal& refusal : {
           Refusal{"reserved",
                   "command emit: the event name velmora://focus is reserved for the framework"},
           Refusal{"unknownTarget", "command emit_to: window nowhere not found"},
           Refusal{"badName",
                   "command emit: invalid event name \"bad name\": event names hold only letters, "
                   "digits, '-', '/', ':' and '_'"},
           Refusal{"noEvent", "command emit needs the argument event as a string"},
           Refusal{
               "noHandler",
               "command listen needs the argument handler as a whole number from 0 to 2^53 - 1"},
           Refusal{
               "badHandler",
               "command listen needs the argument handler as a whole number from 0 to 2^53 - 1"},
           Refusal{"notObject", "command emit needs its arguments as an object"},
           Refusal{"unlistenUnknown", "command unlisten: no handler 5 listens to event x"},
       }) {
    probe.check(r[refusal.key]["error"] == refusal.error,
                fmt::format("{} is refused: {}", refusal.key, error_of(r[refusal.key])));
  }

  // Page -> native -> another window, in order, with the handler's number and the payload.
  for (const int n : {1, 2}) {
    const auto got = probe.wait_for("about-got");
    probe.check(
        got && got->args["message"]["event"] == "probe-ping" &&
            got->args["message"]["payload"]["n"] == n &&
            got->args["message"]["id"].is_number_unsigned(),
        fmt::format("about got probe-ping {}: {}", n, got ? got->args.dump() : "<nothing>"));
  }

  // From the desktop side, to one window; then the page stops listening to one event.
  probe.app().call_on_main([&] {
    platform::gtk::emit_event(desktop(probe), std::string("about"), "probe-ping", json{{"n", 3}});
    return 0;
  });
  const auto native = probe.wait_for("about-got");
  probe.check(native && native->args["message"]["payload"]["n"] == 3,
              "a desktop-side event reaches the page");
  run_in_page(about, "await window.__stopPing(); report('about-stopped', {});");
  probe.check(probe.wait_for("about-stopped").has_value(),
              "the about page stopped listening to probe-ping");
  run_in_page(backups, R"(
  await api.event.emit('probe-ping', { n: 4 });
  await api.event.emit('probe-done', { n: 5 });
  report('backups-emitted-again', {});
)");
  const auto done = probe.wait_for("about-got");
  probe.check(done && done->args["message"]["event"] == "probe-done",
              "after unlisten only the other event arrives: " +
                  (done ? done->args.dump() : std::string("<nothing>")));
  probe.check(!probe.wait_for("stranger-got", 300ms).has_value(),
              "the stranger window got nothing");

  // A new page in the window: its listeners are gone.
  (void)about.navigate(*platform::parse_url(probe.app().asset_origin() + "/second.html?again"));
  probe.check(probe.wait_for("second").has_value(), "the about window loaded a new page");
  const auto left = probe.app().call_on_main(
      [&] { return desktop(probe).event_listeners().handlers("about", "probe-done").size(); });
  probe.check(left == 0, fmt::format("a new page starts without listeners ({} left)", left));
}

}  // namespace

void scenario_framework_window(Probe& probe) {
  auto& app = probe.app();
  auto backups = app.build_window(probe_window("backups", "second.html", 400, 300));
  auto about = app.build_window(probe_window("about", "second.html"));
  auto stranger = app.build_window(probe_window("stranger", "second.html"));
  probe.check(backups && about && stranger, "windows built");
  if (!backups || !about || !stranger) return probe.finish();
  for (int i = 0; i < 3; ++i)
    probe.check(probe.wait_for("second").has_value(), "a window loaded its page");

  check_events(probe, **backups, **about, **stranger);
  probe.finish();
}

}  // namespace velmora::probe
