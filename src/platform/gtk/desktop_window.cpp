#include "platform/gtk/desktop_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/fatal.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/window_events.hpp"
#include "platform/page_api/page_api.hpp"

namespace velmora::platform::gtk {
namespace {

void add_script(WebKitUserContentManager* manager, std::string_view source,
                WebKitUserContentInjectedFrames frames, const char* world = nullptr) {
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                     nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// GTK's window runs its shortcuts (a menu bar's accelerators) before the widget with the focus sees
// the key, so a menu bar would take Ctrl+A or Ctrl+C from a text field of the page. Here the
// focused widget comes first. The web view hands each key to its page and, when the page leaves it
// alone, gives the same key to the window once more; the web view then declines it and only now may
// a shortcut run.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // The rest of what the window's own handler does: its key bindings. That handler itself must
  // not run, since it would hand the key to the web view a second time.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

}  // namespace

DesktopWindow::DesktopWindow(DesktopCore& core, WindowConfig config)
    : core_(core.shared_from_this()), config_(std::move(config)) {}

DesktopWindow::~DesktopWindow() = default;

Result<std::shared_ptr<DesktopWindow>> DesktopWindow::create(DesktopCore& core,
                                                             const WindowConfig& config) {
  std::shared_ptr<DesktopWindow> self(new DesktopWindow(core, config));
  std::optional<PixbufPtr> icon;
  if (config.icon) {
    auto pixbuf = pixbuf_from_icon(*config.icon);
    if (!pixbuf) return std::unexpected(pixbuf.error());
    icon = std::move(*pixbuf);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, BRIDGE_HANDLER, BRIDGE_WORLD)) {
    g_object_unref(manager);
    return fail(fmt::format("failed to register the command bridge of window {}", config.label));
  }
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + BRIDGE_HANDLER).c_str(),
                   G_CALLBACK(&DesktopWindow::on_message), self.get());
  self->load_scripts(manager);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Also a window.open that follows no click reaches on_create, which never makes a window: the
  // about page opens an address that way once openUrl failed.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // A page that comes back from the back/forward cache would have lost its listeners and objects,
  // which go with every new document: going back loads the page afresh instead.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  if (std::getenv("VELMORA_WEB_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  self->view_ = view;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = window;
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width),
                              static_cast<int>(config.height));
  if (config.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_size->first);
    hints.min_height = static_cast<int>(config.min_size->second);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!config.resizable) {
    // A window that GTK itself marks as not resizable takes the natural size of its content,
    // which for a web view is not the size asked for. Equal minimum and maximum sizes keep the
    // window at exactly its size and let no one resize it.
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = static_cast<int>(config.width);
    fixed.min_height = fixed.max_height = static_cast<int>(config.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  if (config.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  }
  if (icon) gtk_window_set_icon(GTK_WINDOW(window), icon->get());
  // A box, so that a page's menu bar can go above the web view.
  self->box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(self->box_), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(self->box_);
  gtk_container_add(GTK_CONTAINER(window), self->box_);

  watch_window_events(core, *self);  // first, so that every close request is reported
  g_signal_connect(window, "delete-event", G_CALLBACK(&DesktopWindow::on_delete), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(&DesktopWindow::on_destroy), self.get());
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key_press), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopWindow::on_decide_policy), self.get());
  g_signal_connect(view, "create", G_CALLBACK(&DesktopWindow::on_create), self.get());
  g_signal_connect(view, "load-failed", G_CALLBACK(&DesktopWindow::on_load_failed), self.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&DesktopWindow::on_web_process_gone), self.get());

  gtk_widget_show(GTK_WIDGET(view));
  const std::string address = fmt::format("{}/{}", core.asset_origin(), config.page);
  g_signal_connect(view, "load-changed", G_CALLBACK(&DesktopWindow::on_load_changed), self.get());
  self->expect_load();
  webkit_web_view_load_uri(view, address.c_str());
  if (config.visible) gtk_widget_show(window);
  return self;
}

void DesktopWindow::load_scripts(WebKitUserContentManager* manager) {
  auto core = core_.lock();
  // The bridge lives in a world of its own, in the top-level document only: page scripts and
  // subframes cannot reach the message handler.
  add_script(manager, BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, BRIDGE_WORLD);
  if (core) {
    for (const std::string_view script : core->context().page_api_scripts) {
      add_script(manager, script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
    if (core->hooks().link_handling) {
      add_script(manager, link_opener_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
  }
  if (config_.init_script) {
    add_script(manager, *config_.init_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  }
}

Result<void> DesktopWindow::require_open() const {
  if (!window_) return fail(fmt::format("window {} is closed", config_.label));
  return {};
}

Result<void> DesktopWindow::on_main(void (*op)(DesktopWindow&, const std::string&), std::string arg) {
  auto core = core_.lock();
  if (!core) return fail("the application has ended");
  if (core->on_main_thread()) {
    if (auto open = require_open(); !open) return open;
    op(*this, arg);
    return {};
  }
  core->post([self = shared_from_this(), op, arg = std::move(arg)] {
    if (self->window_) op(*self, arg);
  });
  return {};
}

Result<void> DesktopWindow::show() {
  return on_main([](DesktopWindow& w, const std::string&) { gtk_widget_show(w.window_); });
}

Result<void> DesktopWindow::unminimize() {
  return on_main([](DesktopWindow& w, const std::string&) {
    w.restoring_ = true;
    gtk_window_deiconify(GTK_WINDOW(w.window_));
  });
}

Result<void> DesktopWindow::set_focus() {
  return on_main([](DesktopWindow& w, const std::string&) {
    // Under X a minimized window cannot take the focus without being restored, and raising it
    // restores it: a window that is minimized, and not being restored, stays as it is.
    const bool restoring = std::exchange(w.restoring_, false);
    GdkWindow* surface = gtk_widget_get_window(w.window_);
    const bool minimized =
        surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (minimized && !restoring) return;
    gtk_window_present(GTK_WINDOW(w.window_));
  });
}

Result<void> DesktopWindow::hide() {
  return on_main([](DesktopWindow& w, const std::string&) { gtk_widget_hide(w.window_); });
}

Result<void> DesktopWindow::navigate(const Url& url) {
  return on_main(
      [](DesktopWindow& w, const std::string& address) {
        w.expect_load();
        webkit_web_view_load_uri(w.view_, address.c_str());
      },
      url.text);
}

Result<void> DesktopWindow::eval(const std::string& script) {
  return on_main(
      [](DesktopWindow& w, const std::string& source) {
        if (w.load_pending_) {
          w.deferred_scripts_.push_back(source);
          return;
        }
        webkit_web_view_evaluate_javascript(w.view_, source.c_str(), static_cast<gssize>(source.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
      },
      script);
}

Result<std::string> DesktopWindow::url() {
  auto core = core_.lock();
  if (!core) return fail("the application has ended");
  return App(core).call_on_main([self = shared_from_this()]() -> Result<std::string> {
    if (auto open = self->require_open(); !open) return std::unexpected(open.error());
    return self->current_uri();
  });
}

std::string DesktopWindow::current_uri() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

int DesktopWindow::on_delete(GtkWidget*, void*, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  auto core = window.core_.lock();
  if (!core || !core->hooks().on_window_event) return FALSE;
  WindowEvent event;
  event.kind = WindowEventKind::CloseRequested;
  auto keep = window.shared_from_this();
  run_main_body([&] { core->hooks().on_window_event(window, event); });
  return event.close_vetoed ? TRUE : FALSE;
}

void DesktopWindow::on_destroy(GtkWidget*, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  auto keep = window.shared_from_this();
  if (window.view_) {
    g_signal_handlers_disconnect_by_data(window.view_, self);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window.view_), self);
  }
  window.window_ = nullptr;
  window.view_ = nullptr;
  window.box_ = window.menu_bar_ = nullptr;
  if (window.menu_accel_) g_object_unref(window.menu_accel_);
  window.menu_accel_ = nullptr;
  if (auto core = window.core_.lock()) core->forget_window(window.config_.label);
}

namespace {

// Addresses the engine fetches and answers with a response: their navigations are judged when the
// response arrives, where the engine tells the top-level document from a subframe.
bool answered_by_response(const Url& url) {
  return url.scheme == "http" || url.scheme == "https" || url.scheme == ASSET_SCHEME || url.scheme == "file";
}

}  // namespace

bool DesktopWindow::navigation_allowed(const char* uri) {
  const auto parsed = parse_url(uri ? uri : "");
  if (!parsed || !config_.on_navigation) return true;
  bool allowed = true;
  run_main_body([&] { allowed = config_.on_navigation(*parsed); });
  return allowed;
}

int DesktopWindow::on_decide_policy(WebKitWebView*, void* decision, int type, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    window.open_elsewhere(webkit_navigation_policy_decision_get_navigation_action(navigation));
    webkit_policy_decision_ignore(policy);
    return TRUE;
  }
  if (!window.config_.on_navigation) return FALSE;
  const char* uri = nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A navigation action may be the top-level document's or a subframe's; the engine does not say
    // which. Fetched addresses wait for their response; the rest never load in a frame, so they
    // are judged here.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const auto parsed = parse_url(uri ? uri : "");
    if (!parsed || answered_by_response(*parsed)) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  } else {
    return FALSE;
  }
  if (window.navigation_allowed(uri)) return FALSE;
  webkit_policy_decision_ignore(policy);
  return TRUE;
}

void DesktopWindow::open_elsewhere(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (auto core = core_.lock(); core && uri) (void)core->open_url(uri);
}

GtkWidget* DesktopWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, void* self) {
  static_cast<DesktopWindow*>(self)->open_elsewhere(action);
  return nullptr;
}

int DesktopWindow::on_load_failed(WebKitWebView*, int, const char* uri, GError* error, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  // A top-level load that never got a response (an unreachable host) was not judged yet: when the
  // handler refuses it, the page stays instead of the engine's error page.
  if (!window.config_.on_navigation || !error || error->domain == WEBKIT_POLICY_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  return window.navigation_allowed(uri) ? FALSE : TRUE;
}

void DesktopWindow::expect_load() {
  load_pending_ = true;
  // A load that never began (refused before it started) holds the scripts back only until the
  // next look finds the view idle.
  auto* weak = new std::weak_ptr<DesktopWindow>(shared_from_this());
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 5,
      [](void* data) -> gboolean {
        auto window = static_cast<std::weak_ptr<DesktopWindow>*>(data)->lock();
        if (!window || !window->load_pending_ || !window->view_) return G_SOURCE_REMOVE;
        if (webkit_web_view_is_loading(window->view_)) return G_SOURCE_CONTINUE;
        window->run_deferred_scripts();
        return G_SOURCE_REMOVE;
      },
      weak, [](void* data) { delete static_cast<std::weak_ptr<DesktopWindow>*>(data); });
}

void DesktopWindow::run_deferred_scripts() {
  load_pending_ = false;
  auto scripts = std::move(deferred_scripts_);
  deferred_scripts_.clear();
  for (const std::string& source : scripts) {
    if (!view_) return;
    webkit_web_view_evaluate_javascript(view_, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

void DesktopWindow::on_load_changed(WebKitWebView*, int event, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The engine's address switches to a navigation's target when the load starts; the page only
    // changes here.
    window.committed_url_ = window.current_uri();
    window.document_.committed();
    window.forget_page();
  }
  if (event == WEBKIT_LOAD_FINISHED) window.run_deferred_scripts();
}

void DesktopWindow::forget_page() {
  if (auto core = core_.lock()) {
    core->event_listeners().forget_window(config_.label);
    core->objects().page_gone(*core, config_.label);
  }
}

namespace {

// A question to the engine about a window's top-level document, while it is under way.
struct DocumentQuestion {
  std::weak_ptr<DesktopWindow> window;
  std::uint64_t number;
  std::string announced;
  std::function<void()> settled;
};

}  // namespace

void DesktopWindow::document_announced(std::string token, std::function<void()> settled) {
  if (!view_) return settled();
  auto* question = new DocumentQuestion{weak_from_this(), document_.ask(), std::move(token),
                                        std::move(settled)};
  const std::string script = fmt::format("window.{}", BRIDGE_DOCUMENT_KEY);
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), BRIDGE_WORLD, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, void* data) {
        std::unique_ptr<DocumentQuestion> question(static_cast<DocumentQuestion*>(data));
        std::string found;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
          if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            found = text ? text : "";
            g_free(text);
          }
          g_object_unref(value);
        }
        if (auto window = question->window.lock()) {
          window->document_found(question->number, question->announced, found);
        }
        question->settled();
      },
      question);
}

void DesktopWindow::document_found(std::uint64_t question, const std::string& announced,
                                   const std::string& found) {
  // A document that replaced the page without a load leaves no commit behind: the page it
  // replaced is gone only now.
  const bool replacing = !document_.token().empty();
  if (document_.answered(question, announced, found) && replacing) forget_page();
}

void DesktopWindow::set_menu_bar(GtkWidget* bar, GtkAccelGroup* accel) {
  if (!window_) {
    if (bar) gtk_widget_destroy(GTK_WIDGET(g_object_ref_sink(bar)));
    if (bar) g_object_unref(bar);
    return;
  }
  if (menu_bar_) gtk_widget_destroy(menu_bar_);
  if (menu_accel_) {
    gtk_window_remove_accel_group(GTK_WINDOW(window_), menu_accel_);
    g_object_unref(menu_accel_);
  }
  menu_bar_ = bar;
  menu_accel_ = bar && accel ? GTK_ACCEL_GROUP(g_object_ref(accel)) : nullptr;
  if (menu_accel_) gtk_window_add_accel_group(GTK_WINDOW(window_), menu_accel_);
  if (bar) {
    gtk_box_pack_start(GTK_BOX(box_), bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
  }
}

void DesktopWindow::on_web_process_gone(WebKitWebView* view, int reason, void*) {
  // A crashed or killed page process leaves an empty view: load the page again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  webkit_web_view_reload(view);
}

int DesktopWindow::on_message(WebKitUserContentManager*, void* value, void* reply, void* self) {
  auto& window = *static_cast<DesktopWindow*>(self);
  auto core = window.core_.lock();
  if (!core) return FALSE;
  handle_page_message(*core, window, static_cast<JSCValue*>(value),
                      static_cast<WebKitScriptMessageReply*>(reply));
  return TRUE;
}

}  // namespace velmora::platform::gtk
