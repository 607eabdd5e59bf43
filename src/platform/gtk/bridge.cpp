#include "platform/gtk/bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/fatal.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {

const std::string_view BRIDGE_SCRIPT = R"js((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmora;
  if (!handler) return;
  window.addEventListener('velmora:request', function (event) {
    if (typeof event.detail !== 'string') return;
    var id;
    try { id = JSON.parse(event.detail).id; } catch (e) { return; }
    function answer(text) {
      window.dispatchEvent(new CustomEvent('velmora:reply', { detail: text }));
    }
    handler.postMessage(event.detail).then(answer, function (error) {
      answer(JSON.stringify({ id: id, ok: false, error: String(error && error.message || error) }));
    });
  });
})();)js";

namespace {

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One page call waiting for its answer. It is answered once, on the main thread; a call that
// nobody answered is rejected when the last holder lets it go.
class PendingReply {
 public:
  PendingReply(DesktopCore& core, JSCValue* message, WebKitScriptMessageReply* reply, nlohmann::json id,
               std::string command)
      : core_(core.weak_from_this()),
        context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
        reply_(webkit_script_message_reply_ref(reply)),
        id_(std::move(id)),
        command_(std::move(command)) {}

  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    if (!answered_.exchange(true)) {
      send(dump({{"id", id_}, {"ok", false}, {"error", fmt::format("command {} was not answered", command_)}}));
    }
    release();
  }

  void resolve(nlohmann::json value) {
    if (answered_.exchange(true)) return;
    send(dump({{"id", id_}, {"ok", true}, {"value", std::move(value)}}));
  }

  void reject(std::string error) {
    if (answered_.exchange(true)) return;
    send(dump({{"id", id_}, {"ok", false}, {"error", std::move(error)}}));
  }

  bool answered() const { return answered_; }

 private:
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
  std::atomic<bool> answered_{false};
};

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

}  // namespace

void handle_page_message(DesktopCore& core, const std::string& window_label, const std::string& page_url,
                         JSCValue* message, WebKitScriptMessageReply* reply) {
  nlohmann::json request;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    request = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
  }
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command call");
    return;
  }
  const std::string command = request["cmd"].get<std::string>();
  auto pending = std::make_shared<PendingReply>(core, message, reply,
                                                request.value("id", nlohmann::json()), command);

  if (command.starts_with(PLUGIN_PREFIX)) {
    if (auto refusal = core.permissions().check(command, CallOrigin{window_label, page_url})) {
      pending->reject(*refusal);
      return;
    }
    const nlohmann::json args = request.value("args", nlohmann::json::object());
    auto result = run_framework_command(core, window_label, std::string_view(command).substr(PLUGIN_PREFIX.size()), args);
    if (result) {
      pending->resolve(std::move(*result));
    } else {
      pending->reject(std::move(result.error().text));
    }
    return;
  }

  InvokeCall call;
  call.command = command;
  if (request.contains("raw") && request["raw"].is_array()) {
    std::vector<std::uint8_t> bytes;
    for (const auto& byte : request["raw"]) {
      bytes.push_back(byte.is_number_unsigned() ? static_cast<std::uint8_t>(byte.get<unsigned>()) : 0);
    }
    call.args = std::move(bytes);
  } else {
    call.args = request.value("args", nlohmann::json::object());
  }
  call.caller_url = page_url;
  call.window_label = window_label;
  call.resolve = [pending](nlohmann::json value) { pending->resolve(std::move(value)); };
  call.reject = [pending](std::string error) { pending->reject(std::move(error)); };

  bool handled = false;
  const auto& hook = core.hooks().on_invoke;
  if (hook) {
    App app = core.handle();
    run_main_body([&] { handled = hook(app, call); });
  }
  if (!handled) pending->reject(fmt::format("command {} not found", command));
}

}  // namespace velmora::platform::gtk
