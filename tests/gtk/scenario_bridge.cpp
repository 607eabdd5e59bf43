// The command bridge: round trips, rejections as plain strings, the permission check by window
// label, origin and URL scope, and a page of another origin that forges its address.
#include "probe.hpp"

#include <fmt/format.h>

namespace velmora::probe {
namespace {

// Served by a local HTTP server, so this page runs in another origin. It puts an own-origin
// address into the whoami arguments as caller_url and url. It then reports whoami's answer and the
// refusal of a granted plugin command.
constexpr std::string_view HTTP_PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><script>
  (async function () {
    var api = window.__VELMORA__.core;
    var who = await api.invoke('whoami', { caller_url: 'velmora://localhost/index.html',
                                           url: 'velmora://localhost/index.html' });
    var refusal = null;
    try { await api.invoke('plugin:app|version'); } catch (e) { refusal = e; }
    await api.invoke('report', { kind: 'http', who: who, refusal: refusal });
  })();
</script></head><body>remote</body></html>)";

}  // namespace

void scenario_bridge(Probe& probe) {
  auto& app = probe.app();
  const std::uint16_t port = start_http_server(std::string(HTTP_PAGE));
  probe.check(app.build_window(probe_window("main", "bridge.html")).has_value(), "window main built");
  auto stranger = probe_window("stranger", "bridge.html");
  // Only `stranger` clicks links. Since stranger is outside the grant, the opener's open_url is
  // refused there and nothing is actually opened.
  stranger.init_script = "window.__PROBE_LINKS__ = true;";
  probe.check(app.build_window(stranger).has_value(), "window stranger built");

  // One bridge report is expected from each window, in either order; the window label decides
  // which checks apply.
  for (int i = 0; i < 2; ++i) {
    const auto report = probe.wait_for("bridge");
    probe.check(report.has_value(), "bridge page reported");
    // Stops on a timeout so that a missing report is never dereferenced.
    if (!report) break;
    const auto& r = report->args["results"];
    const std::string label = report->window_label;
    // When a result has no "error" key, this yields json null, which dumps as "null". The check
    // message then still shows what arrived.
    const auto error = [&](const char* key) { return r[key].value("error", nlohmann::json()).dump(); };
    if (label == "stranger") {
      probe.check(r["version"]["error"] == "Command plugin:app|version not allowed by ACL",
                  "a window outside the grant is refused: " + error("version"));
      // echo is a program command rather than a plugin one, so the window-label grant does not
      // gate it.
      probe.check(r["echo"]["ok"] == true, "program commands still reach the hook from any window");
      const auto& links = report->args["links"];
      // true means the opener's click handler cancelled the click: this is expected for
      // target=_blank and Ctrl, but not for a plain click, Alt, or a file: link.
      probe.check(links["blank"] == true && links["ctrl"] == true,
                  "the opener takes target=_blank links and Ctrl-clicks: " + links.dump());
      probe.check(links["plain"] == false && links["alt"] == false && links["file"] == false,
                  "the opener leaves plain links, Alt-clicks and file: links alone: " + links.dump());
      continue;
    }
    probe.check(r["echo"]["ok"] == true && r["echo"]["value"] == nlohmann::json({{"a", 1}, {"b", "x"}}),
                "invoke resolves with the JSON result: " + r["echo"].dump());
    // type "string" confirms that the rejection value is the bare error text, not an Error object.
    probe.check(r["fail"]["error"] == "boom" && r["fail"]["type"] == "string",
                "invoke rejects with the plain error string: " + r["fail"].dump());
    probe.check(r["missing"]["error"] == "command missing_command not found", "unhandled command: " + error("missing"));
    probe.check(r["version"]["value"] == "1.2.3", "plugin:app|version runs: " + r["version"].dump());
    probe.check(r["shellVersion"]["ok"] == true, "plugin:app|shell_version runs");
    probe.check(r["name"]["value"] == "Probe" && r["identifier"]["value"] == "org.velmora.probe.bridge",
                "plugin:app|name and identifier answer from the context");
    // The grant lets the call through, so the error comes from the command itself, not from the
    // ACL.
    probe.check(r["revealMissing"]["error"] == "path not found: /nonexistent/probe-file",
                "reveal_item_in_dir passes the grant and reports a missing path: " + error("revealMissing"));
    // window|hide is not among the granted commands, so it is refused even for main.
    probe.check(r["hide"]["error"] == "Command plugin:window|hide not allowed by ACL",
                "ungranted command refused: " + error("hide"));
    probe.check(r["isVisible"]["value"] == false, "a granted window query runs: " + r["isVisible"].dump());
    probe.check(r["openFile"]["error"] == "Not allowed to open url file:///etc/passwd",
                "open_url outside the scope refused: " + error("openFile"));
    // The grant has no opener|open_path entry, so the refusal comes from the ACL and not from the
    // URL scope.
    probe.check(r["openPath"]["error"] == "Command plugin:opener|open_path not allowed by ACL",
                "open_path refused by the grant: " + error("openPath"));
    // The Uint8Array is expected back as a JSON array of the same byte values.
    probe.check(r["raw"]["value"] == nlohmann::json({1, 2, 255}), "raw bytes arrive as bytes: " + r["raw"].dump());
    probe.check(r["unanswered"]["error"] == "command unanswered was not answered",
                "a call the hook never answers is rejected: " + error("unanswered"));
  }

  // `about` is in the grant; its loading second.html is confirmed by the 'second' report.
  auto about = app.build_window(probe_window("about", "second.html"));
  probe.check(about.has_value() && probe.wait_for("second").has_value(), "window about loaded");
  const std::string remote = fmt::format("http://127.0.0.1:{}/page.html", port);
  // The remote address is navigated to in the already built about window, so the page runs under a
  // granted label but another origin.
  if (about) (void)(*about)->navigate(*platform::parse_url(remote));
  const auto who = probe.wait_for("whoami");
  // The hook must record the address of the calling document, even though the page's arguments
  // name an own-origin address.
  probe.check(who && who->caller_url == remote, "the hook sees the address of the calling document: " +
                                                    (who ? who->caller_url : std::string("<none>")));
  const auto http = probe.wait_for("http");
  // whoami answers with the real caller address, so the address put into the arguments had no
  // effect.
  probe.check(http && http->args["who"] == remote, "a forged address in the message changes nothing");
  // Even in the granted about window, a plugin command from the http origin is refused.
  probe.check(http && http->args["refusal"] == "Command plugin:app|version not allowed by ACL",
              "a plugin command from another origin is refused");
  // Prints the summary and exits with 0 or 1 according to the failures counted.
  probe.finish();
}

}  // namespace velmora::probe
