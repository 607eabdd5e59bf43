// Installs the link-click script on a fake document, then sends it one click per case of the
// JSON table in argv[3] and prints, per case, whether the default action was cancelled and where
// the window was sent.
'use strict';
const fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
const cases = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));

const listeners = [];
const document = {
  addEventListener(type, fn, capture) { listeners.push({ type, fn, capture }); },
};
const window = { location: { href: 'http://127.0.0.1:9501/start' } };
new Function('window', 'document', script)(window, document);

const anchorFor = (href) => ({ getAttribute: (name) => (name === 'href' ? href : null) });
const selectors = new Set();
const results = cases.map((c) => {
  window.location.href = 'unchanged';
  let prevented = false;
  let target;
  if (c.target === 'none') {
    target = null;
  } else if (c.target === 'no-closest') {
    target = {};
  } else {
    target = {
      closest(selector) {
        selectors.add(selector);
        return c.target === 'no-anchor' ? null : anchorFor(c.href);
      },
    };
  }
  for (const l of listeners) l.fn({ target, preventDefault() { prevented = true; } });
  return { prevented, location: window.location.href };
});
process.stdout.write(JSON.stringify({
  listeners: listeners.map((l) => ({ type: l.type, capture: l.capture })),
  selectors: [...selectors],
  results,
}));
