// The opener extension: adds `__VELMORA__.opener` when the global page API object exists.
(function () {
  'use strict';
  var api = window.__VELMORA__;
  if (!api || !api.core || api.opener) return;
  var invoke = api.core.invoke;
  var opener = Object.freeze({
    openUrl: function (url, withApp) {
      return invoke('plugin:opener|open_url', { url: url, with: withApp });
    },
    openPath: function (path, withApp) {
      return invoke('plugin:opener|open_path', { path: path, with: withApp });
    },
    revealItemInDir: function (paths) {
      return invoke('plugin:opener|reveal_item_in_dir',
        { paths: typeof paths === 'string' ? [paths] : paths });
    }
  });
  Object.defineProperty(api, 'opener', { value: opener, enumerable: true });
})();
