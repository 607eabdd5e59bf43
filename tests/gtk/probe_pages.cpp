/*
 * Serves the probe's pages from memory: a fixed table maps request paths to HTML and script text,
 * and nearly every page reports what it saw back through the `report` command. ProbePages answers
 * page lookups from that table, with a copy of the bytes or nothing for an unknown path. A lookup
 * of /slow.html keeps the GLib main loop turning for 1.5 s before it answers.
 * make_probe_permissions builds the grant that lets windows `main` and `about` call a fixed set of
 * plugin commands, and limits opener URLs to four schemes.
 */
#include <glib.h>

#include <chrono>
#include <map>

#include "probe.hpp"

namespace velmora::probe {
namespace {

// The status-like page: a classic inline script, a deferred module script and a same-origin
// subframe. The window's init script records itself first in __probeOrder.
constexpr std::string_view INDEX_HTML = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe page</title>
<style>html, body { margin: 0; height: 100%; background: rgb(20, 180, 90); }</style>
<script>
  (window.__probeOrder = window.__probeOrder || []).push('classic');
  window.addEventListener('message', function (e) { window.__frameReport = e.data; });
</script>
<script type="module" src="/main.js"></script>
</head><body><iframe src="/frame.html" style="width: 40px; height: 40px; border: 0"></iframe></body></html>
)";

// The order array is copied before 'module' is pushed, so the report shows the classic script ran
// first. The loop waits for the frame's message for at most 250 × 20 ms = 5 s, and reports null if
// none came. `opener` carries the typeof of openUrl, so it shows whether the opener API exists in
// the page.
constexpr std::string_view MAIN_JS = R"(
const order = (window.__probeOrder || []).slice();
order.push('module');
for (let i = 0; i < 250 && window.__frameReport === undefined; i++) {
  await new Promise((resolve) => setTimeout(resolve, 20));
}
await window.__VELMORA__.core.invoke('report', {
  kind: 'load', page: location.pathname, order, frame: window.__frameReport ?? null,
  opener: typeof window.__VELMORA__.opener?.openUrl,
});
)";

// Runs inside the same-origin subframe and tells the parent whether the window's init script
// (__probeOrder) and the bridge object reached it. INDEX_HTML's message listener stores this in
// __frameReport.
constexpr std::string_view FRAME_HTML = R"(<!doctype html><html><head><meta charset="utf-8"><script>
  parent.postMessage({ init: window.__probeOrder !== undefined, api: !!window.__VELMORA__ }, '*');
</script></head><body></body></html>
)";

// Also served as /forbidden.html; the reported pathname tells the two apart.
constexpr std::string_view SECOND_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module">
  await window.__VELMORA__.core.invoke('report', { kind: 'second', page: location.pathname });
</script></head><body>second</body></html>
)";

// Only loads /bridge.js as a module; all the work is in BRIDGE_JS.
constexpr std::string_view BRIDGE_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module" src="/bridge.js"></script></head><body>bridge</body></html>
)";

// settle turns each call into an {ok, value} or {ok: false, error, type} object, so one rejection
// does not stop the calls after it, and `type` shows whether a rejection is a plain string. The
// calls are awaited one after another, and the final report is sent only after every call has
// settled. The 'unanswered' call must therefore settle for any report to arrive. The links are
// clicked only where an init script set __PROBE_LINKS__.
constexpr std::string_view BRIDGE_JS = R"(
const api = window.__VELMORA__.core;
async function settle(promise) {
  try { return { ok: true, value: await promise }; }
  catch (error) { return { ok: false, error, type: typeof error }; }
}
// What the opener's click handler decided: a window listener added after it records whether the
// click was cancelled, then cancels it so that the page stays.
let openerCancelled = null;
window.addEventListener('click', (event) => {
  openerCancelled = event.defaultPrevented;
  event.preventDefault();
});
function clickPrevented(href, target, init) {
  const link = document.createElement('a');
  link.href = href;
  if (target) link.target = target;
  document.body.appendChild(link);
  link.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, button: 0 }, init)));
  link.remove();
  return openerCancelled;
}
// In the window without grants the opener's open_url is refused, so nothing is opened here.
const links = window.__PROBE_LINKS__ ? {
  blank: clickPrevented('tel:+100', '_blank'),
  plain: clickPrevented('tel:+100', null),
  ctrl: clickPrevented('tel:+100', null, { ctrlKey: true }),
  alt: clickPrevented('tel:+100', '_blank', { altKey: true }),
  file: clickPrevented('file:///etc/passwd', '_blank'),
} : null;
const results = {
  echo: await settle(api.invoke('echo', { a: 1, b: 'x' })),
  fail: await settle(api.invoke('fail')),
  missing: await settle(api.invoke('missing_command')),
  version: await settle(api.invoke('plugin:app|version')),
  shellVersion: await settle(api.invoke('plugin:app|shell_version')),
  name: await settle(api.invoke('plugin:app|name')),
  identifier: await settle(api.invoke('plugin:app|identifier')),
  revealMissing: await settle(window.__VELMORA__.opener.revealItemInDir('/nonexistent/probe-file')),
  hide: await settle(api.invoke('plugin:window|hide')),
  isVisible: await settle(api.invoke('plugin:window|is_visible')),
  openFile: await settle(window.__VELMORA__.opener.openUrl('file:///etc/passwd')),
  openPath: await settle(window.__VELMORA__.opener.openPath('/tmp')),
  raw: await settle(api.invoke('echo_raw', new Uint8Array([1, 2, 255]))),
  unanswered: await settle(api.invoke('unanswered')),
};
await api.invoke('report', { kind: 'bridge', results, links });
)";

// The own page that is slow to arrive: its lookup keeps the main loop turning for a while, so
// that the page leaving for it goes on running and calling in the meantime.
constexpr std::string_view SLOW_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module">
  await window.__VELMORA__.core.invoke('report', { kind: 'slow' });
</script></head><body>slow</body></html>
)";

// With may_block FALSE, each iteration returns at once when nothing is pending. The wait therefore
// busy-polls rather than sleeping, and it dispatches whatever events arrive meanwhile, including
// calls from other pages.
void keep_loop_turning(std::chrono::milliseconds span) {
  // A steady_clock deadline is used so that changes to the wall clock cannot stretch or cut the
  // span.
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

// A page that reports what reaches it of a file drag; with "?accept" it takes the drop itself.
constexpr std::string_view DROP_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<style>html, body { margin: 0; height: 100%; }</style><script>
  var accept = location.search === '?accept';
  var seen = { enter: 0 };
  function report(kind, extra) {
    window.__VELMORA__.core.invoke('report', Object.assign({ kind: kind, enter: seen.enter }, extra || {}));
  }
  document.addEventListener('dragenter', function () { seen.enter++; });
  document.addEventListener('dragover', function (e) { if (accept) e.preventDefault(); });
  document.addEventListener('drop', function (e) {
    if (accept) e.preventDefault();
    var files = e.dataTransfer ? e.dataTransfer.files : [];
    report('dropped', { files: files.length, types: e.dataTransfer ? Array.from(e.dataTransfer.types) : [] });
  });
  window.addEventListener('load', function () { report('drop-page'); });
</script></head><body>drop here</body></html>
)";

// The about page's way to open an address: openUrl, and window.open when that is refused.
constexpr std::string_view POPUP_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module">
  let refused = 0;
  async function openExternal(address) {
    try { await window.__VELMORA__.opener.openUrl(address); }
    catch (e) { refused++; window.open(address, '_blank', 'noopener,noreferrer'); }
  }
  await openExternal('file:///etc/passwd');
  await openExternal('https://example.org/fallback');
  await window.__VELMORA__.core.invoke('report', { kind: 'popup', refused });
</script></head><body>popup</body></html>
)";

// A text field that fills the page and writes its text into the title as "[text]"; the page itself
// takes Ctrl+U (its key handler cancels it).
constexpr std::string_view KEYS_HTML =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>[]</title>
<style>html, body { margin: 0; height: 100%; overflow: hidden; }
textarea { box-sizing: border-box; width: 100%; height: 100%; border: 0; }</style><script>
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey && e.key.toLowerCase() === 'u') e.preventDefault();
  });
  setInterval(function () {
    var field = document.querySelector('textarea');
    if (field) document.title = '[' + field.value + ']';
  }, 25);
</script></head><body><textarea></textarea></body></html>
)";

// A page that listens to "life-ping" at every load and reports what it hears, how it was shown
// and when it listens.
constexpr std::string_view LIFE_HTML = R"(<!doctype html><html><head><meta charset="utf-8">
<script type="module">
  const api = window.__VELMORA__;
  const report = (kind, data) => api.core.invoke('report', Object.assign({ kind, href: location.href }, data));
  window.addEventListener('pageshow', (event) => report('life-shown', { persisted: event.persisted }));
  await api.event.listen('life-ping', (message) => report('life-heard', { payload: message.payload }));
  await report('life-listening', {});
</script></head><body>life</body></html>
)";

class ProbePages final : public platform::PageProvider {
 public:
  ProbePages() {
    // /forbidden.html deliberately maps to the same text as /second.html; only its path differs.
    pages_ = {{"/index.html", INDEX_HTML},      {"/main.js", MAIN_JS},
              {"/frame.html", FRAME_HTML},      {"/second.html", SECOND_HTML},
              {"/bridge.html", BRIDGE_HTML},    {"/bridge.js", BRIDGE_JS},
              {"/forbidden.html", SECOND_HTML}, {"/slow.html", SLOW_HTML},
              {"/drop.html", DROP_HTML},        {"/popup.html", POPUP_HTML},
              {"/keys.html", KEYS_HTML},        {"/life.html", LIFE_HTML}};
  }
  // Paths are matched exactly as given, and the transparent std::less<> lets a string_view be
  // looked up without building a key. For example, "/main.js" yields the bytes of MAIN_JS, but
  // "/main.js?x" yields nullopt. Each hit returns a fresh vector holding a copy of the page.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const override {
    const auto found = pages_.find(path);
    if (found == pages_.end()) return std::nullopt;
    // The delay comes only after the page is found, and it blocks the caller for the whole 1.5 s.
    if (path == "/slow.html") keep_loop_turning(std::chrono::milliseconds(1500));
    return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
  }
  // Keys come out in the map's sorted order, so "/bridge.html" is first and "/slow.html" last.
  std::vector<std::string_view> paths() const override {
    std::vector<std::string_view> out;
    for (const auto& [path, _] : pages_) out.push_back(path);
    return out;
  }
  // An empty list: no script hashes are supplied.
  std::vector<std::string_view> script_hashes() const override { return {}; }

 private:
  // The views point at constexpr string literals with static storage, so they stay valid as long
  // as the provider does.
  std::map<std::string_view, std::string_view, std::less<>> pages_;
};

}  // namespace

// Returns the page text itself, not its path.
std::string_view keys_page() { return KEYS_HTML; }

// Each call builds a new provider and hands it out as const.
std::shared_ptr<const platform::PageProvider> make_probe_pages() { return std::make_shared<ProbePages>(); }

platform::PermissionData make_probe_permissions() {
  platform::PermissionData data;
  // The same grant value, naming the labels main and about, is stored for every command below. Any
  // other label, such as `stranger`, gets none of them.
  const platform::CommandGrant grant{{"main", "about"}, true};
  for (const char* command : {"app|version", "app|name", "app|shell_version", "app|identifier",
                              "app|bundle_type", "window|is_visible", "opener|open_url",
                              "opener|reveal_item_in_dir"}) {
    // Names are stored without the "plugin:" prefix that pages put in front when they invoke.
    // emplace keeps the first entry for a key, and all of these keys are distinct.
    data.grant.allowed.emplace(command, grant);
  }
  data.grant.service_scopes["opener"] = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}},
                                         {{"url", "https://*"}}};
  return data;
}

}  // namespace velmora::probe
