// The test double of the global page API object, installed in every page before its scripts run.
//
// Each command (and "openUrl") answers with the outcomes given for it, one per call; the last one
// repeats. An outcome is { resolve: value }, { reject: "plain string" }, { rejectError: "message" }
// (an Error object) or { hold: true }, which stays pending until the test releases it.
// `core: false` / `opener: false` leave those namespaces out. Every call, and every window.open,
// is recorded in window.__double.calls.
export function installPageApiDouble(config) {
  const calls = [];
  const held = [];
  const queues = {};
  for (const [name, outcomes] of Object.entries(config.answers ?? {})) queues[name] = [...outcomes];

  const nextOutcome = (name) => {
    const queue = queues[name];
    if (!queue || queue.length === 0) return { resolve: null };
    return queue.length > 1 ? queue.shift() : queue[0];
  };
  const answer = (outcome) => {
    if (outcome.hold) return new Promise((resolve, reject) => held.push({ resolve, reject }));
    if ("rejectError" in outcome) return Promise.reject(new Error(outcome.rejectError));
    if ("reject" in outcome) return Promise.reject(outcome.reject);
    return Promise.resolve(outcome.resolve);
  };

  const api = {};
  if (config.core !== false) {
    api.core = {
      invoke(command, args, ...rest) {
        calls.push({
          kind: "invoke",
          command,
          args: args === undefined ? "<none>" : JSON.parse(JSON.stringify(args)),
          extra: rest.length,
        });
        return answer(nextOutcome(command));
      },
    };
  }
  if (config.opener !== false) {
    api.opener = {
      openUrl(url, ...rest) {
        calls.push({ kind: "openUrl", url, extra: rest.length });
        return answer(nextOutcome("openUrl"));
      },
    };
  }
  window.__VELMORA__ = api;
  window.open = (...args) => {
    calls.push({ kind: "window.open", args });
    return null;
  };
  window.__double = {
    calls,
    heldCount: () => held.length,
    release(outcome) {
      const call = held.shift();
      if ("reject" in outcome) call.reject(outcome.reject);
      else call.resolve(outcome.resolve);
    },
  };
}
