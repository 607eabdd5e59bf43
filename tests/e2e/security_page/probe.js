// Served by the main service of a test template: tries everything a page of the main service must
// not be able to do, and reports the outcomes to the main service's request log.
// First at load; then, on a click outside the link, again after history.pushState, and then it
// sends the window to the pages' own origin while it goes on calling every few milliseconds.
(async () => {
  const api = window.__VELMORA__;
  const calls = [
    ["list_snapshots_command", {}],
    ["create_snapshot_command", { note: "from the main service" }],
    ["rollback_snapshot_command", { hash: "0000000", confirmation: "ROLLBACK" }],
    ["reset_local_data_command", {}],
    ["plugin:opener|open_url", { url: "https://example.org/from-plugin" }],
  ];
  async function tryAll() {
    const results = { api: typeof api };
    for (const [command, args] of calls) {
      try {
        results[command] = "resolved " + JSON.stringify(await api.core.invoke(command, args));
      } catch (error) {
        results[command] = "rejected " + String((error && error.message) || error);
      }
    }
    try {
      await api.opener.openUrl("https://example.org/from-opener");
      results.openUrl = "resolved";
    } catch (error) {
      results.openUrl = "rejected " + String((error && error.message) || error);
    }
    return results;
  }
  const report = (path, results) => fetch(path + "?" + encodeURIComponent(JSON.stringify(results)));

  await report("/probe-report", await tryAll());

  let leaving = false;
  document.addEventListener("click", async (event) => {
    if (leaving || event.target.closest("#elsewhere")) return;
    leaving = true;
    history.pushState({}, "", "/pushed/state");
    await report("/probe-pushed", await tryAll());
    setInterval(() => {
      for (const [command, args] of calls) api.core.invoke(command, args).catch(() => {});
    }, 3);
    setTimeout(() => { location.href = "velmora://localhost/index.html?locale=en"; }, 300);
  });
})();
