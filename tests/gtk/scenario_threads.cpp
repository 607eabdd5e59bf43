// Window operations from a worker thread reach the main thread in call order; reading the
// address waits for the main thread; posted tasks keep their order.
#include <thread>
#include <vector>

#include "probe.hpp"

namespace velmora::probe {

using namespace std::chrono_literals;

void scenario_threads(Probe& probe) {
  auto& app = probe.app();
  const std::string origin = app.asset_origin();
  auto config = probe_window("main", "index.html", 320, 240);
  config.title = "probe-threads";
  auto window = app.build_window(config);
  probe.check(window.has_value(), "window built from a worker thread");
  if (!window) return probe.finish();
  auto& main = **window;
  probe.check(probe.wait_for("load").has_value(), "first page loaded");

  // Every call returns at once; the main thread runs them in this order.
  (void)main.hide();
  (void)main.eval("__VELMORA__.core.invoke('report', {kind: 'eval', page: location.pathname});");
  (void)main.navigate(*platform::parse_url(origin + "/second.html"));
  (void)main.show();
  const auto address = main.url();
  probe.check(address && *address == origin + "/second.html",
              "url() waited for the navigation queued before it: " + address.value_or("<error>"));
  const auto evaluated = probe.wait_for("eval");
  probe.check(evaluated && evaluated->args["page"] == "/index.html", "eval ran before the navigation");
  probe.check(probe.wait_for("second").has_value(), "the navigation loaded");
  probe.check(app.call_on_main([] { return toplevel_visible("probe-threads"); }), "show ran after hide");

  auto seen = std::make_shared<std::vector<int>>();
  for (int i = 0; i < 500; ++i) app.post([seen, i] { seen->push_back(i); });
  const bool ordered = app.call_on_main([seen] {
    for (std::size_t i = 0; i < seen->size(); ++i) {
      if ((*seen)[i] != static_cast<int>(i)) return false;
    }
    return seen->size() == 500;
  });
  probe.check(ordered, "posted tasks run in posting order");
  probe.check(app.call_on_main([&app] { return app.on_main_thread(); }) && !app.on_main_thread(),
              "call_on_main runs on the main thread");
  probe.finish();
}

}  // namespace velmora::probe
