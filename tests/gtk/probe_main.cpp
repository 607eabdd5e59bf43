// gtk_probe <scenario>: window | threads | bridge | caller | drop | popup | minimized | tray |
//                       page_tray | theme | framework | objects | states | exit | keys |
//                       page_life | instance | setup_error | hook_fatal; gtk_probe drag_source
//                       <uri> [target] shows a window to drag an address from (as text/uri-list
//                       unless a target is named)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/permissions.hpp"
#include "platform/fatal.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/page_api/page_api.hpp"
#include "probe.hpp"

using namespace velmora;
using namespace velmora::platform;

namespace {

// Answers the probe's own page commands and returns true for them, or false for any other command.
// report, whoami and attack are queued on the probe once it exists; whoami resolves with the
// caller's URL and the others with null.
bool handle_call(probe::Probe* probe, InvokeCall& call) {
  // args is a variant; this pointer is null when the call carried raw bytes instead of JSON.
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  if (call.command == "report" || call.command == "whoami" || call.command == "attack") {
    if (probe)
      probe->push(
          {call.command, json ? *json : nlohmann::json(), call.caller_url, call.window_label});
    call.resolve(call.command == "whoami" ? nlohmann::json(call.caller_url)
                                          : nlohmann::json(nullptr));
    return true;
  }
  if (call.command == "echo") {
    call.resolve(json ? *json : nlohmann::json(nullptr));
    return true;
  }
  if (call.command == "echo_raw") {
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.args);
    // Raw bytes come back as a JSON array of numbers, and JSON arguments give the string "not
    // bytes".
    call.resolve(bytes ? nlohmann::json(*bytes) : nlohmann::json("not bytes"));
    return true;
  }
  if (call.command == "fail") {
    call.reject("boom");
    return true;
  }
  // "unanswered" counts as handled but is never resolved or rejected, so the call stays pending.
  return call.command == "unanswered";  // handled, but never answered
}

AppContext probe_context(const std::string& scenario) {
  AppContext context;
  context.config.product_name = "Probe";
  // Every scenario gets its own identifier except "instance", where two runs must share one.
  context.config.identifier =
      scenario == "instance" ? "org.velmora.probe" : "org.velmora.probe." + scenario;
  context.identity.name = "probe";
  context.identity.version = {1, 2, 3};
  context.pages = probe::make_probe_pages();
  context.page_api_scripts = page_api_scripts();
  // A 32 x 32 RGBA icon, 4096 bytes with every pixel the same four bytes. It is static, so it is
  // built once and outlives the context.
  static const std::vector<std::uint8_t> icon = [] {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 32 * 32; ++i) pixels.insert(pixels.end(), {200, 40, 120, 255});
    return pixels;
  }();
  context.default_window_icon = platform::Icon{icon, 32, 32};
  // The framework scenario runs under the program's own grant.
  const bool real_grant = scenario == "framework" || scenario == "objects" ||
                          scenario == "states" || scenario == "exit" ||
                          scenario == "page_tray" || scenario == "theme" ||
                          scenario == "keys" || scenario == "page_life";
  // The listed scenarios use the program's own permission data, and all others use the probe's
  // smaller grant.
  context.permissions = real_grant ? make_permission_data() : probe::make_probe_permissions();
  return context;
}

}  // namespace

// Exits with 2 on bad usage and 3 when building fails. Otherwise scenarios end the process
// themselves, through probe.finish() or, in the exit scenario, through the run hook.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: gtk_probe window|threads|bridge|tray|framework|objects|instance\n");
    return 2;
  }
  const std::string scenario = argv[1];
  // In drag_source mode it runs plain GTK with no application, as a separate program for the drop
  // scenario to drag from.
  if (scenario == "drag_source" && argc > 2) {
    // Another program to drag a file or an address from (scenario drop).
    gtk_init(nullptr, nullptr);
    probe::DragSourcePlace place;
    if (argc > 3) place.target = argv[3];
    probe::show_drag_source(argv[2], place);
    gtk_main();
    return 0;
  }
  // Hooks capture this by reference. It stays null until setup runs, so calls arriving earlier
  // reach handle_call with no probe.
  std::shared_ptr<probe::Probe> probe;

  auto builder = make_gtk_builder();
  builder->url_opener(true);
  // Close requests hide the window instead, so windows survive for later checks.
  builder->on_window_event([](Window& window, WindowEvent& event) {
    if (event.kind != WindowEventKind::CloseRequested) return;
    event.prevent_close();
    (void)window.hide();
  });
  builder->invoke_handler([&probe, scenario](App, InvokeCall& call) {
    // In hook_fatal, any page call makes the hook itself call fatal.
    if (scenario == "hook_fatal") fatal("probe hook failed on " + call.command);
    return handle_call(probe.get(), call);
  });
  if (scenario == "instance") {
    // Prints the second launch's working directory and arguments, each prefixed by a space, then
    // exits the application with 0.
    builder->single_instance([](App app, std::vector<std::string> args, std::string cwd) {
      std::string joined;
      for (const auto& arg : args) joined += " " + arg;
      std::printf("second-instance cwd=%s args=%s\n", cwd.c_str(), joined.c_str());
      std::fflush(stdout);
      app.exit(0);
    });
  }
  builder->setup([&probe, scenario](App app) -> Result<void> {
    // setup_error makes setup return a failure; hook_fatal first opens a window on second.html so
    // a page exists to make a call.
    if (scenario == "setup_error") return fail("probe setup refused");
    if (scenario == "hook_fatal") {
      auto window = app.build_window(probe::probe_window("main", "second.html"));
      if (!window) return std::unexpected(window.error());
    }
    // The probe is created before "ready" is printed, so a driver that sees "ready" finds the
    // probe in place. The worker thread holds its own shared_ptr copy, which keeps the probe
    // alive.
    probe = std::make_shared<probe::Probe>(app);
    std::printf("ready pid=%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    void (*body)(probe::Probe&) = nullptr;
    if (scenario == "window") body = probe::scenario_window;
    if (scenario == "threads") body = probe::scenario_threads;
    if (scenario == "bridge") body = probe::scenario_bridge;
    if (scenario == "tray") body = probe::scenario_tray;
    if (scenario == "page_tray") body = probe::scenario_page_tray;
    if (scenario == "theme") body = probe::scenario_theme;
    if (scenario == "caller") body = probe::scenario_caller;
    if (scenario == "drop") body = probe::scenario_drop;
    if (scenario == "popup") body = probe::scenario_popup;
    if (scenario == "minimized") body = probe::scenario_minimized;
    if (scenario == "framework") body = probe::scenario_framework_window;
    if (scenario == "objects") body = probe::scenario_framework_objects;
    if (scenario == "states") body = probe::scenario_window_states;
    if (scenario == "exit") body = probe::scenario_exit_requested;
    if (scenario == "keys") body = probe::scenario_keys;
    if (scenario == "page_life") body = probe::scenario_page_life;
    // Scenarios without a body, such as instance, setup_error and hook_fatal, just run the
    // application.
    if (body) spawn_detached([probe, body] { body(*probe); });
    return {};
  });

  auto application = builder->build(probe_context(scenario));
  if (!application) {
    std::fprintf(stderr, "build failed: %s\n", application.error().text.c_str());
    return 3;
  }
  (*application)->run([&probe, scenario](App, RunEvent& event) {
    // Every exit request and exit is printed with its code for the driving process to read.
    if (event.kind == RunEventKind::ExitRequested)
      std::printf("exit requested %d\n", event.exit_code);
    if (event.kind == RunEventKind::Exit) std::printf("exit %d\n", event.exit_code);
    if (scenario != "exit" || !probe) return;
    // The exit scenario's checks end with the exit itself.
    if (event.kind == RunEventKind::ExitRequested) probe::check_exit_heard(*probe, event.exit_code);
    if (event.kind != RunEventKind::Exit) return;
    probe::check_exit_ends(*probe, event.exit_code);
    std::printf("%s\n", probe->failures() == 0 ? "all checks passed" : "some checks failed");
    std::fflush(stdout);
    // std::_Exit ends the process at once, without atexit handlers or static destructors, with 0
    // only when no check failed.
    std::_Exit(probe->failures() == 0 ? 0 : 1);
  });
}
