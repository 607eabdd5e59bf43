// A window built hidden: shown, painted, its scripts in order, navigation refused and allowed,
// a vetoed close, and the pages' own origin answering unknown paths with 404.
#include <thread>

#include "probe.hpp"

namespace velmora::probe {

using namespace std::chrono_literals;

// The steps share the one window "main" and depend on their order: the refused navigations compare
// url() against the first page, so they must run before the allowed navigation to /second.html.
void scenario_window(Probe& probe) {
  auto& app = probe.app();
  const std::string origin = app.asset_origin();
  probe.check(origin == "velmora://localhost", "the pages' own origin is velmora://localhost");

  // The query stays part of the address, so caller_url and every later url() comparison include
  // "?locale=en".
  auto config = probe_window("main", "index.html?locale=en", 480, 360);
  config.min_size = std::pair{320.0, 240.0};
  config.drag_drop = false;
  config.init_script = "window.__probeOrder = ['init'];";
  config.on_navigation = [](const platform::Url& url) { return url.text.find("forbidden") == std::string::npos; };
  auto window = app.build_window(config);
  probe.check(window.has_value(), "window builds");
  if (!window) return probe.finish();
  auto& main = **window;
  // The same config reuses the label "main", so this second build must fail; the first window
  // stays in use.
  probe.check(!app.build_window(config).has_value(), "a second window with the same label is refused");
  probe.check(!app.call_on_main([] { return toplevel_visible("probe-main"); }), "built hidden");

  const auto load = probe.wait_for("load");
  probe.check(load.has_value(), "the page's module script ran and called invoke");
  if (load) {
    // The init script starts the array with 'init', and the page's classic and module scripts each
    // append theirs, so this exact order shows which ran first.
    probe.check(load->args["order"] == nlohmann::json({"init", "classic", "module"}),
                "init script ran before the page's scripts: " + load->args["order"].dump());
    probe.check(load->args["frame"].is_object() && load->args["frame"]["init"] == false,
                "init script did not run in the subframe: " + load->args["frame"].dump());
    probe.check(load->args["frame"].is_object() && load->args["frame"]["api"] == true,
                "the page API exists in the subframe");
    probe.check(load->args["opener"] == "function", "the opener extension is present");
    probe.check(load->caller_url == origin + "/index.html?locale=en", "caller address from the engine: " + load->caller_url);
    probe.check(load->window_label == "main", "caller window label");
  }

  (void)main.show();
  probe.check(app.call_on_main([] { return toplevel_visible("probe-main"); }), "visible after show");
  // Polls up to 100 times at 100 ms (about ten seconds) until at least half the window shows the
  // page colour 20,180,90.
  double painted = 0;
  for (int i = 0; i < 100 && painted < 0.5; ++i) {
    std::this_thread::sleep_for(100ms);
    painted = app.call_on_main([] { return share_of_colour("probe-main", 20, 180, 90); });
  }
  probe.check(painted >= 0.5, "the page is painted (share of page colour " + std::to_string(painted) + ")");
  const std::string icon = app.call_on_main([] { return toplevel_wm_icon("probe-main"); });
  probe.check(icon.find("Icon (32 x 32)") != std::string::npos,
              "a window without an icon of its own shows the default window icon: " + icon);

  // call_on_main needs a result, hence the unused 0.
  app.call_on_main([] {
    resize_toplevel("probe-main", 100, 100);
    return 0;
  });
  std::this_thread::sleep_for(500ms);
  const auto shrunk = app.call_on_main([] { return toplevel_facts("probe-main"); });
  // The resize asks for 100x100, but min_size should clamp it to at least 320x240.
  probe.check(shrunk.width >= 320 && shrunk.height >= 240,
              "the minimum size holds: " + std::to_string(shrunk.width) + "x" + std::to_string(shrunk.height));

  (void)main.eval("location.href = '/forbidden.html';");
  // A refused navigation sends no report, so this waits 1.5 s for a "second" report that must
  // never come.
  probe.check(!probe.wait_for("second", 1500ms).has_value(), "refused navigation did not load");
  const auto after_refusal = main.url();
  probe.check(after_refusal && *after_refusal == origin + "/index.html?locale=en",
              "refused navigation leaves the page: " + after_refusal.value_or("<error>"));

  // The navigation handler sees top-level navigations only: a subframe loads what it refuses.
  (void)main.eval(
      "var f = document.createElement('iframe'); f.src = '/forbidden.html';"
      "f.onload = () => __VELMORA__.core.invoke('report', {kind: 'subframe', text: f.contentDocument.body.textContent});"
      "document.body.appendChild(f);");
  const auto subframe = probe.wait_for("subframe", std::chrono::seconds(5));
  probe.check(subframe && subframe->args["text"].get<std::string>().starts_with("second"),
              "subframe navigation is not filtered: " + (subframe ? subframe->args.dump() : std::string("<none>")));

  // Refused addresses of another site, one that answers and one that never does: the page stays
  // and no error page replaces it.
  const std::uint16_t port = start_http_server("<!doctype html><body>remote</body>");
  // One port is served by the local server and one never answers; both addresses contain
  // "forbidden", so the handler refuses them. The page must keep both its address and its colour,
  // which shows no error page replaced it.
  for (const std::uint16_t refused_port : {port, closed_port()}) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port) + "/forbidden";
    (void)main.navigate(*platform::parse_url(refused));
    // A fixed wait, since a refused navigation reports nothing to wait for.
    std::this_thread::sleep_for(1500ms);
    const auto after = main.url();
    probe.check(after && *after == origin + "/index.html?locale=en" &&
                    app.call_on_main([] { return share_of_colour("probe-main", 20, 180, 90); }) >= 0.5,
                "refused " + refused + " leaves the page: " + after.value_or("<error>"));
  }

  (void)main.navigate(*platform::parse_url(origin + "/second.html"));
  const auto second = probe.wait_for("second");
  probe.check(second && second->args["page"] == "/second.html", "allowed navigation loads");

  (void)main.eval(
      "Promise.all([fetch('/nope.txt'), fetch('/second.html'), fetch('/bridge.js')]).then(r => "
      "__VELMORA__.core.invoke('report', {kind: 'fetch', missing: r[0].status, html: r[1].headers.get('content-type'),"
      " js: r[2].headers.get('content-type')}));");
  // Fetch checks the origin's own answers: 404 for an unknown path and content types for a known
  // page and a known script.
  const auto fetched = probe.wait_for("fetch");
  probe.check(fetched && fetched->args["missing"] == 404, "unknown path answers 404");
  probe.check(fetched && fetched->args["html"].get<std::string>().starts_with("text/html"), "html content type");
  probe.check(fetched && fetched->args["js"].get<std::string>().starts_with("text/javascript"), "script content type");

  // The close goes through the toplevel, as a user's close would; the checks below expect it to be
  // vetoed.
  app.call_on_main([] {
    close_toplevel("probe-main");
    return 0;
  });
  std::this_thread::sleep_for(300ms);
  probe.check(app.call_on_main([] { return toplevel_exists("probe-main") && !toplevel_visible("probe-main"); }),
              "a vetoed close only hides the window");
  // The window is still registered under "main", and url() still answers.
  probe.check(app.get_window("main") != nullptr && main.url().has_value(), "the window lives on");
  probe.finish();
}

}  // namespace velmora::probe
