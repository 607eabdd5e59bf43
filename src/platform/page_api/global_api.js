// The global page API object, `window.__VELMORA__`, present in every page of every window.
//   __VELMORA__.core.invoke(command, args) -> Promise
// resolves with the command's JSON result and rejects with its error text (a plain string).
// `args` is an object (sent as JSON) or bytes (an ArrayBuffer or typed array, sent raw).
// The call travels to the desktop side through the window's request and reply events; only the
// top-level document of a window reaches the desktop side.
(function () {
  'use strict';
  if (window.__VELMORA__) return;
  var REQUEST = 'velmora:request';
  var REPLY = 'velmora:reply';
  var pending = new Map();
  var nextId = 1;

  function encodeArgs(args) {
    if (args === undefined || args === null) return { json: {} };
    if (args instanceof ArrayBuffer) return { raw: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) {
      return { raw: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    }
    return { json: args };
  }

  window.addEventListener(REPLY, function (event) {
    var reply;
    try { reply = JSON.parse(event.detail); } catch (e) { return; }
    if (!reply || typeof reply.id !== 'number') return;
    var call = pending.get(reply.id);
    if (!call) return;
    pending.delete(reply.id);
    if (reply.ok) call.resolve(reply.value);
    else call.reject(String(reply.error));
  });

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (window !== window.top) {
        reject('invoke is only available in the top-level document');
        return;
      }
      var id = nextId++;
      var request;
      try {
        var encoded = encodeArgs(args);
        var message = { id: id, cmd: String(cmd) };
        if (encoded.raw) message.raw = encoded.raw; else message.args = encoded.json;
        request = JSON.stringify(message);
      } catch (e) {
        reject('invalid arguments for ' + cmd + ': ' + e);
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent(REQUEST, { detail: request }));
    });
  }

  Object.defineProperty(window, '__VELMORA__', {
    value: { core: Object.freeze({ invoke: invoke }) },
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
