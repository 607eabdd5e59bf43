/*
 * Carries page calls from the bridge script's world to the desktop side and back.
 * handle_page_message parses each message and wraps WebKit's reply in a shared PendingReply.
 * Announcements go to the window, and calls from any document that is not the current one are
 * rejected. "plugin:" commands pass the permission check and then run as framework commands, and
 * all other commands go to the on_invoke hook. PendingReply answers only once, from any thread,
 * hopping to the main thread when needed; if no answer was given, it rejects the call when its
 * last holder drops it.
 */
#include "platform/gtk/bridge.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/fatal.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/page_message.hpp"

namespace velmora::platform::gtk {

// Every call chains on `announced`, so it waits for the announcement's answer; the catch turns a
// failed announcement into a resolved promise, so later calls still go out.
constexpr std::string_view SCRIPT = R"js((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  if (!handler) return;
  // This world's own objects: page scripts can neither replace them nor reach them.
  var stringify = JSON.stringify, parse = JSON.parse, here = window.location;
  // The document's token: it names this document in every message, and events meant for another
  // document of the window are not raised here.
  var words = new Uint32Array(4);
  window.crypto.getRandomValues(words);
  var token = Array.prototype.map.call(words, function (word) { return word.toString(16); }).join('-');
  Object.defineProperty(window, '__velmoraDocument', { value: token });
  // Calls go out once the desktop side has answered the announcement, in the order they came.
  var announced = handler.postMessage(stringify({ document: token, start: true })).catch(function () {});
  window.addEventListener('velmora:request', function (event) {
    if (typeof event.detail !== 'string') return;
    var id;
    try { id = parse(event.detail).id; } catch (e) { return; }
    function answer(text) {
      window.dispatchEvent(new CustomEvent('velmora:reply', { detail: text }));
    }
    // The document's token and address travel with the call, on a line before the request.
    var message = stringify({ document: token, sender: here.href }) + '\n' + event.detail;
    announced.then(function () { return handler.postMessage(message); }).then(answer, function (error) {
      answer(stringify({ id: id, ok: false, error: String(error && error.message || error) }));
    });
  });
})();)js";
// Fails the build if the script stops defining the global that BRIDGE_DOCUMENT_KEY names.
static_assert(SCRIPT.find(BRIDGE_DOCUMENT_KEY) != std::string_view::npos);
const std::string_view BRIDGE_SCRIPT = SCRIPT;

namespace {

// One page call waiting for its answer. It is answered once, on the main thread; a call that
// nobody answered is rejected when the last holder lets it go.
class PendingReply {
 public:
  // Takes its own references on the JS context and the reply; the core is held weakly, so a call
  // still waiting does not keep the core alive.
  PendingReply(DesktopCore& core, JSCValue* message, WebKitScriptMessageReply* reply,
               nlohmann::json id, std::string command)
      : core_(core.weak_from_this()),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
        reply_(webkit_script_message_reply_ref(reply)),
        id_(std::move(id)),
        command_(std::move(command)) {}

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Runs when the last holder lets go; that can be the hook's resolve/reject closures or the
  // window's announcement callback. An unanswered call is rejected with a text naming its command
  // before the references are dropped.
  ~PendingReply() {
    if (!answered_.exchange(true)) {
      send(reject_envelope(id_, fmt::format("command {} was not answered", command_)));
    }
    release();
  }

  void resolve(nlohmann::json value) {
    // exchange lets the first answer win across threads; any later resolve or reject is ignored.
    if (answered_.exchange(true)) return;
    send(resolve_envelope(id_, std::move(value)));
  }

  void reject(std::string error) {
    if (answered_.exchange(true)) return;
    send(reject_envelope(id_, std::move(error)));
  }

  bool answered() const { return answered_; }

 private:
  // Once the core is gone, nothing is sent. The closure takes its own references, so it can still
  // deliver after this object is destroyed; it runs at once on the main thread and is posted there
  // otherwise.
  void send(std::string envelope) {
    auto core = core_.lock();
    if (!core) return;
    JSCContext* context = JSC_CONTEXT(g_object_ref(context_));
    WebKitScriptMessageReply* reply = webkit_script_message_reply_ref(reply_);
    auto deliver = [context, reply, envelope = std::move(envelope)] {
      JSCValue* value = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (core->on_main_thread()) {
      deliver();
    } else {
      core->post(std::move(deliver));
    }
  }

  // Drops the constructor's references on the main thread, or directly when the core is already
  // gone and nothing can be posted.
  void release() {
    auto core = core_.lock();
    auto drop = [context = context_, reply = reply_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (!core || core->on_main_thread()) {
      drop();
    } else {
      core->post(std::move(drop));
    }
  }

  std::weak_ptr<DesktopCore> core_;
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
  nlohmann::json id_;
  std::string command_;
  // Atomic because resolve and reject may be called from worker threads.
  std::atomic<bool> answered_{false};
};

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

}  // namespace

void handle_page_message(DesktopCore& core, DesktopWindow& window, JSCValue* value,
                         WebKitScriptMessageReply* reply) {
  // A value that is not a string stays malformed; unreadable messages get WebKit's error reply
  // directly, with no PendingReply.
  Result<PageMessage> read = fail(std::string(MALFORMED_CALL));
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    read = read_page_message(text ? text : "");
    g_free(text);
  }
  if (!read) {
    webkit_script_message_reply_return_error_message(reply, read.error().text.c_str());
    return;
  }
  PageMessage& message = *read;
  // Shared so that the announcement callback or both InvokeCall closures can hold the reply; it
  // stays open as long as any of them does.
  auto pending = std::make_shared<PendingReply>(core, value, reply, message.id, message.command);
  if (message.start) {
    window.document_announced(message.document, [pending] { pending->resolve(nullptr); });
    return;
  }
  // A document that is not the window's page speaks for nobody: neither the page it left nor the
  // one that replaced it, even on the same origin. Nothing of its call runs.
  if (!window.document().is_current(message.document)) {
    pending->reject(call_from_left_page(message.command));
    return;
  }
  const std::string& window_label = window.config().label;
  // One address serves both the permission check and the invoke hook's caller_url.
  const std::string caller_url = caller_address(message.sender_url, window.committed_url());

  if (message.command.starts_with(PLUGIN_PREFIX)) {
    if (auto refusal =
            core.permissions().check(message.command, CallOrigin{window_label, caller_url})) {
      pending->reject(*refusal);
      return;
    }
    // Arguments that are not JSON reach the framework command as an empty object.
    const auto* args = std::get_if<nlohmann::json>(&message.args);
    auto result = run_framework_command(
        core, window_label, std::string_view(message.command).substr(PLUGIN_PREFIX.size()),
        args ? *args : nlohmann::json::object());
    if (result) {
      pending->resolve(std::move(*result));
    } else {
      pending->reject(std::move(result.error().text));
    }
    return;
  }

  InvokeCall call;
  call.command = message.command;
  call.args = std::move(message.args);
  call.caller_url = caller_url;
  call.window_label = window_label;
  call.resolve = [pending](nlohmann::json result) { pending->resolve(std::move(result)); };
  call.reject = [pending](std::string error) { pending->reject(std::move(error)); };

  bool handled = false;
  const auto& hook = core.hooks().on_invoke;
  if (hook) {
    App app = core.handle();
    // The hook reports whether it took the call; it may answer later through call.resolve or
    // call.reject.
    run_main_body([&] { handled = hook(app, call); });
  }
  // If the hook answered yet returned false, this reject is ignored, since the first answer wins.
  if (!handled) pending->reject(fmt::format("command {} not found", call.command));
}

}  // namespace velmora::platform::gtk
