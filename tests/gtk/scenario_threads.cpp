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
  // url() waits for the main thread, so the navigate queued just before it has already been
  // applied: the answer is origin + "/second.html" even though the page's "second" report is not
  // awaited until later.
  const auto address = main.url();
  probe.check(address && *address == origin + "/second.html",
              "url() waited for the navigation queued before it: " + address.value_or("<error>"));
  const auto evaluated = probe.wait_for("eval");
  // The eval was queued before navigate, so its report must come from the first page,
  // "/index.html"; a report from "/second.html" would mean the two calls ran out of order.
  probe.check(evaluated && evaluated->args["page"] == "/index.html", "eval ran before the navigation");
  probe.check(probe.wait_for("second").has_value(), "the navigation loaded");
  // Visible only if show, queued last, ran after hide; the reverse order would leave the window
  // hidden.
  probe.check(app.call_on_main([] { return toplevel_visible("probe-threads"); }), "show ran after hide");

  // A fixed-size window without a taskbar button, with an icon, shown from here.
  static const std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
  // The icon's pixels are 16 x 16 x 4 = 1024 bytes, each 200, matching the width and height given
  // here.
  auto about = probe_window("about", "second.html", 440, 470);
  about.resizable = false;
  about.skip_taskbar = true;
  about.icon = platform::Icon{pixels, 16, 16};
  auto built = app.build_window(about);
  probe.check(built.has_value(), "window with icon built");
  if (built) (void)(*built)->show();
  // The fixed wait gives the window manager time to map the window before its facts are read on
  // the main thread.
  std::this_thread::sleep_for(500ms);
  const auto facts = app.call_on_main([] { return toplevel_facts("probe-about"); });
  probe.check(facts.found && !facts.resizable && facts.skip_taskbar && facts.has_icon,
              "window properties: not resizable, no taskbar button, icon");
  probe.check(facts.width == 440 && facts.height == 470,
              "inner size 440x470: " + std::to_string(facts.width) + "x" + std::to_string(facts.height));
  // Ten bytes where 16 x 16 x 4 = 1024 are needed; the label changes to "broken" so that the
  // refusal can only come from the icon, not from reusing the label "about".
  about.icon = platform::Icon{std::span(pixels).first(10), 16, 16};
  about.label = "broken";
  probe.check(!app.build_window(about).has_value(), "an icon whose size does not match its bytes is an error");

  auto seen = std::make_shared<std::vector<int>>();
  // Each task holds its own copy of the shared pointer, so the vector lives as long as any queued
  // task.
  for (int i = 0; i < 500; ++i) app.post([seen, i] { seen->push_back(i); });
  // This check counts on call_on_main's task running after all 500 posted tasks: the size must
  // then be 500, and each index i must hold i.
  const bool ordered = app.call_on_main([seen] {
    for (std::size_t i = 0; i < seen->size(); ++i) {
      if ((*seen)[i] != static_cast<int>(i)) return false;
    }
    return seen->size() == 500;
  });
  probe.check(ordered, "posted tasks run in posting order");
  // Both halves are needed: true inside call_on_main, and false on this calling thread.
  probe.check(app.call_on_main([&app] { return app.on_main_thread(); }) && !app.on_main_thread(),
              "call_on_main runs on the main thread");
  probe.finish();
}

}  // namespace velmora::probe
