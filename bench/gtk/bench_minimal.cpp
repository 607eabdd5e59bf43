// The baseline: the least a WebKitGTK program does to show the same page from a custom scheme
// (secure and CORS-enabled so that its module script loads), with the same paint signal.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "context/app_context.hpp"
#include "paint_signal.hpp"

namespace {

// Global because serve is registered as a plain callback with null user data. main fills it before
// the scheme is registered, so every request finds it set.
std::shared_ptr<const velmora::platform::PageProvider> pages;

// Picks the type from the suffix alone: "/brand-icon.png" gives "image/png", and anything
// unlisted, such as "/data.json", gives "application/octet-stream".
const char* content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  auto data = pages->lookup(path);
  if (!data) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the page data, so the stream stays valid after the lookup result goes away.
  // The local references are dropped once finish has been called.
  GBytes* bytes = g_bytes_new(data->data(), data->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(data->size()), content_type(path));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("painted\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  pages = velmora::build_app_context(velmora::page_table_descriptor()).pages;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  // The scheme and its security flags are set on the default context before any view exists, so
  // the view created below uses them.
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The name must match both the detailed signal "script-message-received::painted" and
  // window.webkit.messageHandlers.painted in the injected script.
  webkit_user_content_manager_register_script_message_handler(manager, "painted");
  g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  const std::string signal =
      velmora::bench::paint_signal_script("window.webkit.messageHandlers.painted.postMessage('');");
  // Injected at document start in the top frame, so the load listener is in place before the
  // page's load event can fire.
  WebKitUserScript* script = webkit_user_script_new(signal.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html?locale=en");
  gtk_main();
}
