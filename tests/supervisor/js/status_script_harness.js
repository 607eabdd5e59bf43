// Runs a status script against a fake page whose __NAVO_STATUS_SET__ appears at a chosen look
// (argv[3], 0-based; -1 for never) and prints what happened as JSON: the payloads passed to the
// page function, how often the script looked for it, and the delays it scheduled.
'use strict';
const fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
const appearsAt = Number(process.argv[3]);

const calls = [];
const delays = [];
const queue = [];
let looks = 0;
const window = {};
Object.defineProperty(window, '__NAVO_STATUS_SET__', {
  get() {
    const defined = appearsAt >= 0 && looks >= appearsAt;
    looks += 1;
    return defined ? (payload) => calls.push(payload) : undefined;
  },
});
const setTimeout = (fn, ms) => { delays.push(ms); queue.push(fn); };

new Function('window', 'setTimeout', script)(window, setTimeout);
while (queue.length > 0) queue.shift()();
process.stdout.write(JSON.stringify({ calls, delays }));
