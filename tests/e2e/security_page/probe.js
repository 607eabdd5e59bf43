// Served by the main service of a test template: tries everything a page of the main service must
// not be able to do, and reports the outcomes to the main service's request log.
(async () => {
  const results = { api: typeof window.__VELMORA__ };
  const api = window.__VELMORA__;
  const calls = [
    ["list_snapshots_command", {}],
    ["create_snapshot_command", { note: "from the main service" }],
    ["rollback_snapshot_command", { hash: "0000000", confirmation: "ROLLBACK" }],
    ["reset_local_data_command", {}],
    ["plugin:opener|open_url", { url: "https://example.org/from-plugin" }],
  ];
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
  await fetch("/probe-report?" + encodeURIComponent(JSON.stringify(results)));
})();
