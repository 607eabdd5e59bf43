// The web view family: every window holds one web view under the window's label; its place in
// the window and its size (physical pixels), and the engine's inspector.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/framework_commands.hpp"

namespace velmora::platform::gtk {
namespace {

// The web view fills its window; before it is first shown it has no allocation of its own yet.
GtkAllocation view_area(DesktopWindow& window) {
  GtkAllocation area{};
  GtkWidget* view = GTK_WIDGET(window.web_view());
  if (gtk_widget_get_realized(view)) {
    gtk_widget_get_allocation(view, &area);
  } else {
    gtk_window_get_size(GTK_WINDOW(window.toplevel()), &area.width, &area.height);
  }
  return area;
}

// Opens the inspector, or closes it when it is open. The engine offers it only with its developer
// extras on, which this switches on for the window's web view.
void toggle_inspector(DesktopWindow& window) {
  WebKitWebView* view = window.web_view();
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace

Result<nlohmann::json> run_webview_command(const FrameworkCall& call) {
  if (call.name == "get_all_webviews") {
    nlohmann::json views = nlohmann::json::array();
    for (const auto& window : call.core.all_windows()) {
      views.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    }
    return views;
  }
  if (call.name != "webview_position" && call.name != "webview_size" &&
      call.name != "internal_toggle_devtools") {
    return std::unexpected(unsupported_command(call, "webview"));
  }
  auto window = target_window(call);
  if (!window) return std::unexpected(window.error());
  if (call.name == "internal_toggle_devtools") {
    toggle_inspector(**window);
    return nlohmann::json(nullptr);
  }
  const GtkAllocation area = view_area(**window);
  const int scale = gtk_widget_get_scale_factor((*window)->toplevel());
  if (call.name == "webview_position")
    return nlohmann::json{{"x", area.x * scale}, {"y", area.y * scale}};
  return nlohmann::json{{"width", area.width * scale}, {"height", area.height * scale}};
}

}  // namespace velmora::platform::gtk
