// Bringing a minimized window forward (under a window manager): the tray item backup's show and
// focus leave it minimized; about's show, unminimize and focus restore it and give it the focus.
#include <thread>

#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;

bool settles(Probe& probe, bool (*state)(std::string_view)) {
  for (int i = 0; i < 50; ++i) {
    if (probe.app().call_on_main([state] { return state("probe-backups"); })) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace

void scenario_minimized(Probe& probe) {
  auto& app = probe.app();
  auto built = app.build_window(probe_window("backups", "second.html", 400, 300));
  probe.check(built.has_value() && probe.wait_for("second").has_value(), "window built");
  if (!built) return probe.finish();
  auto& window = **built;
  (void)window.show();
  probe.check(settles(probe, toplevel_focused), "shown and focused");
  app.call_on_main([] {
    minimize_toplevel("probe-backups");
    return 0;
  });
  probe.check(settles(probe, toplevel_minimized), "minimized by the window manager");

  (void)window.show();
  (void)window.set_focus();
  std::this_thread::sleep_for(1500ms);
  probe.check(app.call_on_main([] { return toplevel_minimized("probe-backups"); }),
              "show and focus leave a minimized window minimized");

  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
  probe.check(settles(probe, [](std::string_view title) { return !toplevel_minimized(title); }),
              "show, unminimize and focus restore it");
  probe.check(settles(probe, toplevel_focused), "and give it the focus");
  probe.finish();
}

}  // namespace velmora::probe
