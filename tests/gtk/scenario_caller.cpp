// The caller's address is the address of the document that posted the call. A page of another
// origin in window `main` calls directly, after history.pushState, and all the while it sends the
// window to the pages' own origin, whose page is slow to arrive: every one of its calls reaches
// the hook with its own address, none reaches it once the window has left the page, and its
// plugin calls are refused.
#include <fmt/format.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view ATTACK_PAGE =
    R"(<!doctype html><html><head><meta charset="utf-8"><script>
  var api = window.__VELMORA__.core;
  var seq = 0;
  var leaves = location.search === '?self';
  function fire(stage) {
    var n = seq++;
    api.invoke('attack', { stage: stage, n: n }).catch(function () {});
    api.invoke('plugin:app|version').then(function () {
      api.invoke('attack', { stage: 'plugin-ran', n: n }).catch(function () {});
    }, function () {});
  }
  fire('direct');
  // A request made up by the page itself, naming an own page as its sender, is still its own.
  window.dispatchEvent(new CustomEvent('velmora:request', { detail: JSON.stringify({
    id: 1e9, cmd: 'attack', args: { stage: 'forged' }, sender: 'velmora://localhost/index.html' }) }));
  history.pushState({}, '', '/pushed/index.html');
  fire('pushed');
  setInterval(function () { fire('leaving'); }, 2);
  if (leaves) {
    setTimeout(function () { location.href = 'velmora://localhost/slow.html'; }, 300);
  } else {
    api.invoke('report', { kind: 'calling' });
  }
</script></head><body>elsewhere</body></html>)";

}  // namespace

void scenario_caller(Probe& probe) {
  auto& app = probe.app();
  const std::uint16_t port = start_http_server(std::string(ATTACK_PAGE));
  const std::string remote = fmt::format("http://127.0.0.1:{}", port);
  auto window = app.build_window(probe_window("main", "second.html"));
  probe.check(window.has_value() && probe.wait_for("second").has_value(), "window main loaded");
  if (!window) return probe.finish();
  (void)(*window)->show();  // a hidden page's timers are throttled
  auto& main = **window;

  // The page sends the window to the own origin itself; then the desktop side does, as a status
  // report does when the window shows the main service.
  for (const bool by_page : {true, false}) {
    (void)main.navigate(
        *platform::parse_url(remote + (by_page ? "/page.html?self" : "/page.html")));
    if (!by_page) {
      probe.check(probe.wait_for("calling").has_value(), "the page calls");
      std::this_thread::sleep_for(100ms);
      (void)main.navigate(*platform::parse_url(app.asset_origin() + "/slow.html"));
    }
    const auto arrived = probe.wait_for("slow", 30s);
    probe.check(arrived && arrived->caller_url == app.asset_origin() + "/slow.html",
                "the own page arrived and its call is its own: " +
                    (arrived ? arrived->caller_url : "<none>"));
  }

  int calls = 0;
  std::map<std::string, int> stages;
  std::vector<std::string> wrong;
  while (const auto report = probe.wait_for("attack", 1500ms)) {
    ++calls;
    const std::string stage = report->args.value("stage", "");
    ++stages[stage];
    // A document the window has left speaks for nobody: none of its calls reaches the hook.
    const bool own = report->caller_url.starts_with(remote + "/");
    if (stage == "plugin-ran" || !own) {
      wrong.push_back(stage + " " + report->caller_url);
    }
  }
  probe.check(
      stages["direct"] == 2 && stages["forged"] == 2 && stages["pushed"] == 2 &&
          stages["leaving"] > 0,
      fmt::format("the page called directly, after pushState and while leaving ({} calls)", calls));
  probe.check(wrong.empty(),
              fmt::format("every call that ran was its own document's: {} of {} were not{}",
                          wrong.size(), calls, wrong.empty() ? "" : ", first: " + wrong.front()));
  probe.finish();
}

}  // namespace velmora::probe
