// The framework's granted commands under the program's real grant: the event channel between
// windows, then a table of window, web view and path queries from the page of window `backups`
// that must agree with the window as this test sets it, bad arguments, and the grant's refusals.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <thread>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Serializes a result's error member for failure messages; a result without one shows as null.
std::string error_of(const json& result) { return result.value("error", json()).dump(); }

// One expected refusal: the key a call's settled result is reported under, and the whole error
// text it must carry, since the check compares with == and not by prefix.
struct Refusal {
  const char* key;
  const char* error;
};

// Order matters: about registers its listeners and reports before backups emits anything, so every
// emit that should reach about finds a listener there. The stranger window tries to listen but is
// expected to be refused, so later it must receive nothing.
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
  // Without the about page listening, every later wait for about-got would only time out, so the
  // function stops here.
  const auto listening = probe.wait_for("about-listening");
  probe.check(listening.has_value(), "the about page listens");
  if (!listening) return;
  probe.check(listening->args["appListener"]["ok"] == true,
              "app register_listener runs for exit-requested");
  // The refusal lists the known application events, so adding one changes this expected text.
  probe.check(
      listening->args["appUnknown"]["error"] ==
          "command register_listener: unknown application event no-such-event; known: "
          "exit-requested, "
          "theme-changed",
      "an unknown application event is refused: " + error_of(listening->args["appUnknown"]));

  // The stranger window is outside the grant, so its listen must be refused by the ACL, not by the
  // event command.
  run_in_page(stranger, R"(
  report('stranger', { listen: await settle(api.event.listen('probe-ping', () => report('stranger-got', {}))) });
)");
  const auto stranger_report = probe.wait_for("stranger");
  // The optional is tested first, so a missing report fails the check instead of being indexed.
  probe.check(stranger_report && stranger_report->args["listen"]["error"] ==
                                     "Command plugin:event|listen not allowed by ACL",
              "a window outside the grant cannot listen");

  // Each call is wrapped in settle, so a refused call yields an error result and the rest still
  // run. emitToSelf targets backups, which has no listener, so about sees only n 1 and n 2.
  // noEvent, noHandler, badHandler, notObject and unlistenUnknown go through core.invoke directly
  // to hand the commands arguments the event wrappers would not build; -1 lies below the handler
  // range 0 to 2^53 - 1.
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
  // Maps each key from the page's object to its settled result, holding ok with value or an error.
  const json& r = emitted->args["results"];
  probe.check(
      r["emitTo"]["ok"] == true && r["emitAll"]["ok"] == true && r["emitToSelf"]["ok"] == true,
      "emit and emit_to run: " + r.dump());
  // Every refusal must match its full message, so argument checks and their wording are pinned
  // here.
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
    // Deliveries must come in emit order: emitTo's n 1, then emit's n 2. The id must be an
    // unsigned number, the handler's number the page registered.
    const auto got = probe.wait_for("about-got");
    probe.check(
        got && got->args["message"]["event"] == "probe-ping" &&
            got->args["message"]["payload"]["n"] == n &&
            got->args["message"]["id"].is_number_unsigned(),
        fmt::format("about got probe-ping {}: {}", n, got ? got->args.dump() : "<nothing>"));
  }

  // From the desktop side, to one window; then the page stops listening to one event.
  probe.app().call_on_main([&] {
    // Runs on the main thread through call_on_main; the payload n 3 targets only the window
    // labelled about.
    platform::gtk::emit_event(desktop(probe), std::string("about"), "probe-ping", json{{"n", 3}});
    return 0;
  });
  // The third delivery to about, coming from the native side, must carry n 3.
  const auto native = probe.wait_for("about-got");
  probe.check(native && native->args["message"]["payload"]["n"] == 3,
              "a desktop-side event reaches the page");
  // __stopPing holds the function returned by the first listen, so calling it removes only the
  // probe-ping listener; probe-done stays.
  run_in_page(about, "await window.__stopPing(); report('about-stopped', {});");
  probe.check(probe.wait_for("about-stopped").has_value(),
              "the about page stopped listening to probe-ping");
  // n 4 goes to probe-ping, which about no longer listens to, so the next about-got must be the
  // probe-done with n 5.
  run_in_page(backups, R"(
  await api.event.emit('probe-ping', { n: 4 });
  await api.event.emit('probe-done', { n: 5 });
  report('backups-emitted-again', {});
)");
  const auto done = probe.wait_for("about-got");
  probe.check(done && done->args["message"]["event"] == "probe-done",
              "after unlisten only the other event arrives: " +
                  (done ? done->args.dump() : std::string("<nothing>")));
  // Only absence is checked here, so a short 300 ms wait is enough; a stranger-got would mean a
  // refused listen still got events.
  probe.check(!probe.wait_for("stranger-got", 300ms).has_value(),
              "the stranger window got nothing");

  // A new page in the window: its listeners are gone.
  (void)about.navigate(*platform::parse_url(probe.app().asset_origin() + "/second.html?again"));
  // Navigating reloads second.html, which reports second again when it loads.
  probe.check(probe.wait_for("second").has_value(), "the about window loaded a new page");
  // Read on the main thread; the count of about's probe-done handlers must drop to 0, showing that
  // registrations end with the page that made them.
  const auto left = probe.app().call_on_main(
      [&] { return desktop(probe).event_listeners().handlers("about", "probe-done").size(); });
  probe.check(left == 0, fmt::format("a new page starts without listeners ({} left)", left));
}

// The table of calls the backups page makes; each answer is reported under its key.
constexpr std::string_view TABLE_JS = R"(
  const calls = [
    ['windows', 'plugin:window|get_all_windows'],
    ['scale', 'plugin:window|scale_factor'],
    ['innerSize', 'plugin:window|inner_size'],
    ['outerSize', 'plugin:window|outer_size'],
    ['innerPosition', 'plugin:window|inner_position'],
    ['outerPosition', 'plugin:window|outer_position'],
    ['fullscreen', 'plugin:window|is_fullscreen'],
    ['minimized', 'plugin:window|is_minimized'],
    ['maximized', 'plugin:window|is_maximized'],
    ['focused', 'plugin:window|is_focused'],
    ['decorated', 'plugin:window|is_decorated'],
    ['resizable', 'plugin:window|is_resizable'],
    ['maximizable', 'plugin:window|is_maximizable'],
    ['minimizable', 'plugin:window|is_minimizable'],
    ['closable', 'plugin:window|is_closable'],
    ['visible', 'plugin:window|is_visible'],
    ['aboutVisible', 'plugin:window|is_visible', { label: 'about' }],
    ['enabled', 'plugin:window|is_enabled'],
    ['title', 'plugin:window|title'],
    ['aboutTitle', 'plugin:window|title', { label: 'about' }],
    ['theme', 'plugin:window|theme'],
    ['onTop', 'plugin:window|is_always_on_top'],
    ['current', 'plugin:window|current_monitor'],
    ['primary', 'plugin:window|primary_monitor'],
    ['monitors', 'plugin:window|available_monitors'],
    ['atPoint', 'plugin:window|monitor_from_point', { x: 10, y: 10 }],
    ['offScreen', 'plugin:window|monitor_from_point', { x: 5000, y: 5000 }],
    ['cursor', 'plugin:window|cursor_position'],
    ['webviews', 'plugin:webview|get_all_webviews'],
    ['viewPosition', 'plugin:webview|webview_position'],
    ['viewSize', 'plugin:webview|webview_size'],
    ['home', 'plugin:path|resolve_directory', { directory: 'home' }],
    ['appData', 'plugin:path|resolve_directory', { directory: 'appData' }],
    ['appLog', 'plugin:path|resolve_directory', { directory: 'appLog' }],
    ['appCache', 'plugin:path|resolve_directory', { directory: 'appCache', path: 'a/../b' }],
    ['temp', 'plugin:path|resolve_directory', { directory: 'temp' }],
    ['resolve', 'plugin:path|resolve', { paths: ['/srv', 'a', '../b/'] }],
    ['normalize', 'plugin:path|normalize', { path: '/a//b/./c/..' }],
    ['join', 'plugin:path|join', { paths: ['a', '', 'b/', '../c'] }],
    ['dirname', 'plugin:path|dirname', { path: '/a/b/c.txt' }],
    ['extname', 'plugin:path|extname', { path: '/a/b/c.tar.gz' }],
    ['basename', 'plugin:path|basename', { path: '/a/b/c.txt', ext: '.txt' }],
    ['absolute', 'plugin:path|is_absolute', { path: '/a' }],
    ['relative', 'plugin:path|is_absolute', { path: 'a' }],
    ['badLabel', 'plugin:window|inner_size', { label: 7 }],
    ['unknownLabel', 'plugin:window|inner_size', { label: 'nowhere' }],
    ['unknownView', 'plugin:webview|webview_size', { label: 'nowhere' }],
    ['noPoint', 'plugin:window|monitor_from_point', { x: 1 }],
    ['unknownDirectory', 'plugin:path|resolve_directory', { directory: 'nowhere' }],
    ['absoluteBelow', 'plugin:path|resolve_directory', { directory: 'home', path: '/etc' }],
    ['pathsNotList', 'plugin:path|join', { paths: 'a' }],
    ['noPath', 'plugin:path|basename', {}],
    ['nulPath', 'plugin:path|normalize', { path: 'a\u0000b' }],
    ['hide', 'plugin:window|hide'],
    ['setTitle', 'plugin:window|set_title', { title: 'x' }],
    ['show', 'plugin:window|show'],
    ['close', 'plugin:window|close'],
    ['setViewSize', 'plugin:webview|set_webview_size'],
    ['appHide', 'plugin:app|app_hide'],
    ['openPath', 'plugin:opener|open_path', { path: '/tmp' }],
  ];
  const results = {};
  for (const [key, command, args] of calls) results[key] = await settle(api.core.invoke(command, args));
  report('table', { results });
)";

// What GTK says of the window, for comparison with the page's answers.
struct NativeFacts {
  // All zero and false stay when no toplevel carries the title.
  int width = 0, height = 0, x = 0, y = 0;
  bool visible = false;
};

// Walks every GTK toplevel and keeps the facts of the one whose title matches; with several
// matches the last one wins. The position is the origin of the GdkWindow, read only when the
// widget has one, so an unrealized window keeps x and y at 0. Callers run it through call_on_main
// so GTK is used on the main thread.
NativeFacts native_facts(std::string_view title) {
  NativeFacts facts;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* text = gtk_window_get_title(window);
    // A window without a title is skipped; the string_view compares with the C string by content.
    if (!text || title != text) continue;
    gtk_window_get_size(window, &facts.width, &facts.height);
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
      gdk_window_get_origin(surface, &facts.x, &facts.y);
    facts.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  }
  // Frees only the list returned by gtk_window_list_toplevels; the windows in it are not released
  // here.
  g_list_free(all);
  return facts;
}

// Moves the default seat's pointer to x,y on the default screen and flushes, so the move is sent
// to the display before the page asks for cursor_position.
void warp_pointer(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
  gdk_display_flush(display);
}

// Runs TABLE_JS in backups and returns its results object, or an empty object when the page never
// reported.
json run_table(Probe& probe, platform::Window& backups) {
  run_in_page(backups, TABLE_JS);
  const auto table = probe.wait_for("table");
  probe.check(table.has_value(), "the backups page ran its table of calls");
  return table ? table->args["results"] : json::object();
}

// Puts backups at a known size, place and pointer position, waits until GTK confirms it, then
// checks each answer of the table against those values, the command refusals, and is_visible
// across hide and show.
void check_queries(Probe& probe, platform::Window& backups) {
  auto& app = probe.app();
  (void)backups.show();
  app.call_on_main([&] {
    // find_window's result is used without a check; the backups window was built by the scenario.
    GtkWidget* window = desktop(probe).find_window("backups")->toplevel();
    gtk_window_resize(GTK_WINDOW(window), 520, 360);
    gtk_window_move(GTK_WINDOW(window), 40, 30);
    warp_pointer(123, 77);
    return 0;
  });
  NativeFacts facts;
  // Polls up to 50 times at 100 ms, about 5 s, until GTK reports width 520 and x 40; height and y
  // are only checked afterwards.
  for (int i = 0; i < 50 && (facts.width != 520 || facts.x != 40); ++i) {
    std::this_thread::sleep_for(100ms);
    facts = app.call_on_main([] { return native_facts("probe-backups"); });
  }
  probe.check(facts.width == 520 && facts.height == 360 && facts.x == 40 && facts.y == 30,
              fmt::format("the test put backups at 40,30 as 520x360: {},{} {}x{}", facts.x, facts.y,
                          facts.width, facts.height));

  const json r = run_table(probe, backups);
  // A call's value, or a string naming its error, so a refused call never equals an expected value
  // and its error shows in the message.
  const auto value = [&](const char* key) {
    return r[key].value("value", json("<error " + error_of(r[key]) + ">"));
  };
  // Expected directories: home from GLib, and the app's data and cache folders below the XDG user
  // data and cache directories, suffixed with the app identifier used here.
  const std::string home = g_get_home_dir();
  const std::string data = std::string(g_get_user_data_dir()) + "/org.velmora.probe.framework";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/org.velmora.probe.framework";
  // The size every monitor answer must report, for the single screen these checks expect.
  const json monitor_size = {{"width", 1600}, {"height", 1000}};
  struct Expect {
    const char* key;
    json value;
  };
  // Worked paths: resolve of /srv, a, ../b/ goes /srv, /srv/a, then /srv/b with the trailing slash
  // dropped; normalize of /a//b/./c/.. collapses the double slash and dot and steps back to /a/b;
  // join of a, empty, b/, ../c skips the empty part, then ../c undoes b, giving a/c; extname of
  // c.tar.gz keeps only .gz; basename strips the given .txt, leaving c. appCache's a/../b likewise
  // normalizes to cache + /b.
  for (const Expect& expect : {
           Expect{"windows", {"about", "backups", "stranger"}},
           Expect{"scale", 1},
           Expect{"innerSize", {{"width", 520}, {"height", 360}}},
           Expect{"innerPosition", {{"x", 40}, {"y", 30}}},
           // No window manager, no frame: the window is where its content is.
           Expect{"outerPosition", {{"x", 40}, {"y", 30}}},
           Expect{"fullscreen", false},
           Expect{"minimized", false},
           Expect{"maximized", false},
           Expect{"decorated", true},
           Expect{"resizable", true},
           Expect{"maximizable", true},
           Expect{"minimizable", true},
           Expect{"closable", true},
           Expect{"visible", true},
           Expect{"aboutVisible", false},
           Expect{"enabled", true},
           Expect{"title", "probe-backups"},
           Expect{"aboutTitle", "probe-about"},
           Expect{"onTop", false},
           Expect{"offScreen", nullptr},
           Expect{"cursor", {{"x", 123}, {"y", 77}}},
           Expect{"viewPosition", {{"x", 0}, {"y", 0}}},
           Expect{"viewSize", {{"width", 520}, {"height", 360}}},
           Expect{"home", home},
           Expect{"appData", data},
           Expect{"appLog", data + "/logs"},
           Expect{"appCache", cache + "/b"},
           Expect{"temp", g_get_tmp_dir()},
           Expect{"resolve", "/srv/b"},
           Expect{"normalize", "/a/b"},
           Expect{"join", "a/c"},
           Expect{"dirname", "/a/b"},
           Expect{"extname", ".gz"},
           Expect{"basename", "c"},
           Expect{"absolute", true},
           Expect{"relative", false},
       }) {
    // Compared as JSON, so types count too: 1 and true differ from "1" or a string.
    probe.check(value(expect.key) == expect.value,
                fmt::format("{} answers {}: {}", expect.key, expect.value.dump(),
                            value(expect.key).dump()));
  }
  // Only a lower bound is checked, since the outer size may add a frame to the 520x360 content.
  const json outer = value("outerSize");
  probe.check(
      outer.is_object() && outer.value("width", 0) >= 520 && outer.value("height", 0) >= 360,
      "the outer size holds the inner size: " + outer.dump());
  // is_focused and the other states are set and read back under a window manager (states).
  // Run without GTK_THEME, under the default light theme.
  probe.check(value("theme") == "light", "theme answers light: " + value("theme").dump());
  // current, primary and the monitor at 10,10 must all answer the one screen at the origin with
  // scale 1; the name only has to be a string.
  for (const char* key : {"current", "primary", "atPoint"}) {
    const json monitor = value(key);
    probe.check(monitor.is_object() && monitor["size"] == monitor_size &&
                    monitor["scaleFactor"] == 1 &&
                    monitor["position"] == json{{"x", 0}, {"y", 0}} && monitor["name"].is_string(),
                fmt::format("{} is Xvfb's screen: {}", key, monitor.dump()));
  }
  // The list must hold exactly one monitor of the expected size.
  probe.check(value("monitors").size() == 1 && value("monitors")[0]["size"] == monitor_size,
              "available_monitors lists Xvfb's one screen: " + value("monitors").dump());
  // JSON arrays compare in order, so the answer must list about, backups, stranger, each web view
  // labelled like its window.
  probe.check(value("webviews") == json::parse(R"([{"label":"about","windowLabel":"about"},
                {"label":"backups","windowLabel":"backups"},{"label":"stranger","windowLabel":"stranger"}])"),
              "get_all_webviews: " + value("webviews").dump());

  // Argument errors come from the commands themselves and name the command; the "not allowed by
  // ACL" texts come from the grant for commands outside it, which here include every call that
  // would change a window, the app or open a path.
  for (const Refusal& refusal : {
           Refusal{"badLabel", "command inner_size needs the argument label as a string"},
           Refusal{"unknownLabel", "command inner_size: window nowhere not found"},
           Refusal{"unknownView", "command webview_size: window nowhere not found"},
           Refusal{"noPoint", "command monitor_from_point needs the argument y as a number"},
           Refusal{"unknownDirectory",
                   "command resolve_directory: unknown directory nowhere; known: audio, cache, "
                   "config, data, "
                   "localData, document, download, picture, public, video, resource, temp, "
                   "appConfig, appData, "
                   "appLocalData, appCache, appLog, desktop, executable, font, home, runtime, "
                   "template"},
           Refusal{"absoluteBelow",
                   "command resolve_directory: the path /etc must be relative to the directory"},
           Refusal{"pathsNotList", "command join needs the argument paths as a list of strings"},
           Refusal{"noPath", "command basename needs the argument path as a string"},
           Refusal{"nulPath", "command normalize: a path cannot hold a NUL character"},
           Refusal{"hide", "Command plugin:window|hide not allowed by ACL"},
           Refusal{"setTitle", "Command plugin:window|set_title not allowed by ACL"},
           Refusal{"show", "Command plugin:window|show not allowed by ACL"},
           Refusal{"close", "Command plugin:window|close not allowed by ACL"},
           Refusal{"setViewSize", "Command plugin:webview|set_webview_size not allowed by ACL"},
           Refusal{"appHide", "Command plugin:app|app_hide not allowed by ACL"},
           Refusal{"openPath", "Command plugin:opener|open_path not allowed by ACL"},
       }) {
    probe.check(r[refusal.key]["error"] == refusal.error,
                fmt::format("{} is refused: {}", refusal.key, error_of(r[refusal.key])));
  }

  // is_visible follows the window as the test hides and shows it.
  for (const bool shown : {false, true}) {
    (void)(shown ? backups.show() : backups.hide());
    // The settled result itself is reported, so args["value"] holds the answer. Hide comes first
    // and show last, leaving backups visible for the checks after this.
    run_in_page(backups,
                "report('visible', await settle(api.core.invoke('plugin:window|is_visible')));");
    const auto visible = probe.wait_for("visible");
    probe.check(visible && visible->args["value"] == shown,
                fmt::format("is_visible after {}: {}", shown ? "show" : "hide",
                            visible ? visible->args.dump() : ""));
  }
}

// The framework's own events reach the page of the window they concern; the inspector opens and
// closes; a page of another origin in window `main` gets nothing.
void check_framework_events(Probe& probe, platform::Window& backups, platform::Window& about) {
  auto& app = probe.app();
  // backups listens to resize and move, about to close-requested; all three report under the same
  // kind, so the event name tells them apart.
  run_in_page(backups, R"(
  for (const name of ['velmora://resize', 'velmora://move']) {
    await api.event.listen(name, (message) => report('framework-event', { message }));
  }
  report('backups-listening', {});
)");
  run_in_page(about, R"(
  await api.event.listen('velmora://close-requested', (message) => report('framework-event', { message }));
  report('about-listening-close', {});
)");
  // Both reports must arrive before the window is changed, so the listeners exist when GTK emits
  // the events.
  probe.check(probe.wait_for("backups-listening").has_value() &&
                  probe.wait_for("about-listening-close").has_value(),
              "the pages listen to the framework's events");
  // Moves backups to 100,50 as 600x400; the drag coordinates in check_file_drop rely on this
  // placement.
  app.call_on_main([&] {
    GtkWidget* window = desktop(probe).find_window("backups")->toplevel();
    gtk_window_resize(GTK_WINDOW(window), 600, 400);
    gtk_window_move(GTK_WINDOW(window), 100, 50);
    return 0;
  });
  // GTK may report sizes or positions on the way, so each event name keeps its latest payload. The
  // loop reads at most 8 events, 3 s each, and stops once both hold the final values or nothing
  // arrives.
  json seen = json::object();
  for (int i = 0; i < 8 && (seen["velmora://resize"] != json{{"width", 600}, {"height", 400}} ||
                            seen["velmora://move"] != json{{"x", 100}, {"y", 50}});
       ++i) {
    const auto got = probe.wait_for("framework-event", 3s);
    if (!got) break;
    seen[got->args["message"]["event"].get<std::string>()] = got->args["message"]["payload"];
  }
  probe.check(seen["velmora://resize"] == json{{"width", 600}, {"height", 400}} &&
                  seen["velmora://move"] == json{{"x", 100}, {"y", 50}},
              "resize and move reach the page: " + seen.dump());

  (void)about.show();
  // Asks GTK to close the about window by its title; the next framework event must be the close
  // request that reaches about's page.
  app.call_on_main([] {
    close_toplevel("probe-about");
    return 0;
  });
  const auto close = probe.wait_for("framework-event");
  probe.check(close && close->args["message"]["event"] == "velmora://close-requested",
              "a close request reaches the page: " +
                  (close ? close->args.dump() : std::string("<nothing>")));

  // Read on the main thread: the inspector counts as open when it has a web view.
  const auto inspector_open = [&] {
    return app.call_on_main([&] {
      WebKitWebView* view = desktop(probe).find_window("backups")->web_view();
      return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
    });
  };
  // The first toggle must open the inspector and the second close it. now starts opposite the
  // target so the poll runs at least once, giving up to 50 × 100 ms to reach the state.
  for (const bool open : {true, false}) {
    run_in_page(backups,
                "report('devtools', await "
                "settle(api.core.invoke('plugin:webview|internal_toggle_devtools')));");
    const auto toggled = probe.wait_for("devtools");
    bool now = !open;
    for (int i = 0; i < 50 && now != open; ++i) {
      std::this_thread::sleep_for(100ms);
      now = inspector_open();
    }
    probe.check(
        toggled && toggled->args["ok"] == true && now == open,
        fmt::format("internal_toggle_devtools {} the inspector", open ? "opens" : "closes"));
  }

  // The main service's interface in window `main`: no framework command, no listener.
  const std::uint16_t port =
      start_http_server(R"(<!doctype html><html><head><meta charset="utf-8"><script>
    (async function () {
      const api = window.__VELMORA__;
      const settle = async (p) => { try { return { ok: true, value: await p }; } catch (error) { return { ok: false, error }; } };
      await api.core.invoke('report', { kind: 'remote',
        visible: await settle(api.core.invoke('plugin:window|is_visible')),
        listen: await settle(api.event.listen('probe-ping', () => {})) });
    })();
  </script></head><body>remote</body></html>)");
  // main first loads second.html from the asset origin, then navigates to the local HTTP page;
  // that page defines its own settle and reports through the plain report command.
  auto main = probe_window("main", "second.html");
  auto built = app.build_window(main);
  probe.check(built && probe.wait_for("second").has_value(), "window main loaded");
  // Without the window there is nothing to navigate.
  if (!built) return;
  (void)(*built)->navigate(*platform::parse_url(fmt::format("http://127.0.0.1:{}/", port)));
  const auto remote = probe.wait_for("remote");
  // The remote report must still arrive, while both framework calls are refused by the ACL for a
  // page of another origin.
  probe.check(
      remote &&
          remote->args["visible"]["error"] ==
              "Command plugin:window|is_visible not allowed by ACL" &&
          remote->args["listen"]["error"] == "Command plugin:event|listen not allowed by ACL",
      "a page of another origin in window main gets nothing: " +
          (remote ? remote->args.dump() : std::string()));
}

// Files dragged from another window over backups: the framework takes them and the page hears of
// it; the page stays.
void check_file_drop(Probe& probe, platform::Window& backups) {
  auto& app = probe.app();
  // Each report also carries location.href, so a drop that navigated the page would show in its
  // events.
  run_in_page(backups, R"(
  for (const name of ['velmora://drag-enter', 'velmora://drag-over', 'velmora://drag-drop', 'velmora://drag-leave']) {
    await api.event.listen(name, (message) => report('drop-event', { message, page: location.href }));
  }
  report('drop-listening', {});
)");
  probe.check(probe.wait_for("drop-listening").has_value(), "the backups page listens to drops");
  // Opens a separate window offering the file; the space is percent-encoded in the URL.
  app.call_on_main([] {
    // A window that offers a file to drag, as a file manager would.
    show_drag_source("file:///tmp/probe%20drop.txt", {"probe-source", 900, 100, 120});
    return 0;
  });
  // Gives the source window time to appear before xdotool presses on it.
  std::this_thread::sleep_for(500ms);
  // Over backups (at 100,50, 600x400) and back out: a leave; then over it again and let go: a drop.
  const int status = std::system(
      "xdotool mousemove 960 160 mousedown 1 sleep 0.1 mousemove 970 170 sleep 0.2 mousemove 600 "
      "200 sleep 0.2 "
      "mousemove 400 250 sleep 0.3 mousemove 960 160 sleep 0.3 mouseup 1 sleep 1.5 "
      "mousemove 960 160 mousedown 1 sleep 0.1 mousemove 970 170 sleep 0.2 mousemove 600 200 sleep "
      "0.2 "
      "mousemove 400 250 sleep 0.3 mouseup 1");
  probe.check(status == 0, "xdotool dragged");
  std::vector<std::string> order;
  json drop;
  // Collects events until the drop arrives or 5 s pass with none. Repeats of the same event in a
  // row collapse into one entry, since drag-over comes with each motion, so the order compares
  // with six names.
  while (drop.is_null()) {
    const auto got = probe.wait_for("drop-event", 5s);
    if (!got) break;
    const std::string event = got->args["message"]["event"];
    if (order.empty() || order.back() != event) order.push_back(event);
    if (event == "velmora://drag-drop") drop = got->args;
  }
  const std::vector<std::string> expected = {"velmora://drag-enter", "velmora://drag-over",
                                             "velmora://drag-leave", "velmora://drag-enter",
                                             "velmora://drag-over",  "velmora://drag-drop"};
  probe.check(order == expected, "drag events in order: " + json(order).dump());
  // The file URL's %20 decodes to a space in the path; the position is window-relative: 400 - 100
  // = 300 and 250 - 50 = 200.
  probe.check(!drop.is_null() &&
                  drop["message"]["payload"]["paths"] == json{"/tmp/probe drop.txt"} &&
                  drop["message"]["payload"]["position"] == json{{"x", 300}, {"y", 200}},
              "the drop names the file and where it fell: " + drop.dump());
  // The URL must still be second.html, showing that the drop did not navigate the web view.
  const auto page = backups.url();
  probe.check(page && page->ends_with("/second.html"),
              "the page stays: " + page.value_or("<error>"));
}

}  // namespace

// Builds backups, about and stranger from second.html and waits for three loads before any check.
// The checks run in a fixed order because each relies on state left by the ones before: about's
// new page after check_events, backups visible after check_queries, and backups at 100,50 as
// 600x400 after check_framework_events for the drag.
void scenario_framework_window(Probe& probe) {
  auto& app = probe.app();
  auto backups = app.build_window(probe_window("backups", "second.html", 400, 300));
  auto about = app.build_window(probe_window("about", "second.html"));
  auto stranger = app.build_window(probe_window("stranger", "second.html"));
  probe.check(backups && about && stranger, "windows built");
  // Any window missing ends the scenario at once, since every check uses all three.
  if (!backups || !about || !stranger) return probe.finish();
  for (int i = 0; i < 3; ++i)
    probe.check(probe.wait_for("second").has_value(), "a window loaded its page");

  check_events(probe, **backups, **about, **stranger);
  check_queries(probe, **backups);
  check_framework_events(probe, **backups, **about);
  check_file_drop(probe, **backups);
  probe.finish();
}

}  // namespace velmora::probe
