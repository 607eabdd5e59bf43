// The global page API object, `window.__VELMORA__`, present in every page of every window.
//   __VELMORA__.core.invoke(command, args) -> Promise
// resolves with the command's JSON result and rejects with its error text (a plain string).
// `args` is an object (sent as JSON) or bytes (an ArrayBuffer or typed array, sent raw).
// The call travels to the desktop side through the window's request and reply events; only the
// top-level document of a window reaches the desktop side.
//
// Events (see docs/framework-commands.md):
//   __VELMORA__.core.transformCallback(fn, once) -> number   a callback the desktop side can call
//   __VELMORA__.core.unregisterCallback(number)
//   __VELMORA__.event.listen(event, handler) -> Promise of an unlisten function
//   __VELMORA__.event.once(event, handler)   -> the same, for the first event only
//   __VELMORA__.event.emit(event, payload)   -> Promise; to the listeners of every window
//   __VELMORA__.event.emitTo(label, event, payload) -> Promise; to the window with that label
//   __VELMORA__.app.listen(event, handler)   -> Promise of an unlisten function (application events)
// A handler gets { event, id, payload }. The desktop side delivers an event as a "velmora:event"
// event on the window whose detail is JSON: { event, handlers: [callback numbers], payload }.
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

  // Callbacks by number. The numbers are random, so that a callback of a page that has just been
  // replaced is never mistaken for one of the page that replaced it.
  var callbacks = new Map();

  function randomId() {
    var words = new Uint32Array(2);
    if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(words);
    else { words[0] = Math.random() * 0x200000; words[1] = Math.random() * 0x100000000; }
    return (words[0] & 0x1fffff) * 0x100000000 + words[1];
  }

  function transformCallback(fn, once) {
    if (typeof fn !== 'function') throw new TypeError('transformCallback needs a function');
    var id;
    do { id = randomId(); } while (callbacks.has(id));
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  window.addEventListener('velmora:event', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message.event !== 'string' || !Array.isArray(message.handlers)) return;
    message.handlers.forEach(function (id) {
      var callback = callbacks.get(id);
      if (!callback) return;
      if (callback.once) callbacks.delete(id);
      try {
        callback.fn({ event: message.event, id: id, payload: message.payload });
      } catch (error) {
        setTimeout(function () { throw error; });
      }
    });
  });

  // Registers `handler` through `command` and resolves with a function that undoes it once.
  function listenWith(command, undo, event, handler, once) {
    var stopped = false;
    var id;
    function unlisten() {
      if (stopped) return Promise.resolve();
      stopped = true;
      unregisterCallback(id);
      return invoke(undo, { event: event, handler: id });
    }
    id = transformCallback(function (message) {
      if (stopped) return;
      if (once) unlisten();
      handler(message);
    });
    return invoke(command, { event: event, handler: id }).then(function () {
      return unlisten;
    }, function (error) {
      unregisterCallback(id);
      throw error;
    });
  }

  var events = Object.freeze({
    listen: function (event, handler) {
      return listenWith('plugin:event|listen', 'plugin:event|unlisten', event, handler, false);
    },
    once: function (event, handler) {
      return listenWith('plugin:event|listen', 'plugin:event|unlisten', event, handler, true);
    },
    emit: function (event, payload) {
      return invoke('plugin:event|emit', { event: event, payload: payload });
    },
    emitTo: function (target, event, payload) {
      return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
    }
  });

  var app = Object.freeze({
    listen: function (event, handler) {
      return listenWith('plugin:app|register_listener', 'plugin:app|remove_listener', event, handler, false);
    }
  });

  Object.defineProperty(window, '__VELMORA__', {
    value: {
      core: Object.freeze({
        invoke: invoke,
        transformCallback: transformCallback,
        unregisterCallback: unregisterCallback
      }),
      event: events,
      app: app
    },
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
