// The URL opener's click handling: a primary-button click without Meta or Alt on a link whose
// target is "_blank", or any link clicked with Ctrl or Shift, opens a web, mail or telephone
// address in the system's default handler instead of navigating. It listens in the bubbling phase
// on the window, so a page handler that already cancelled the click wins.
(function () {
  'use strict';
  // Only the top-level document reaches the desktop side; subframes keep their own link handling.
  if (window !== window.top) return;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var target = event.target;
    if (!target || !target.closest) return;
    var link = target.closest('a[href]');
    if (!link) return;
    var blank = (link.getAttribute('target') || '') === '_blank';
    if (!blank && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    var api = window.__VELMORA__;
    if (!api || !api.core) return;
    event.preventDefault();
    api.core.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
