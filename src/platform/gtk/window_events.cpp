/*
 * Reports a GTK window's focus, blur, resize, move and close requests, and desktop theme changes,
 * to pages as framework events. watch_window_events gives each window one heap Watch holding a
 * weak reference to the core and the window's label. The four signal handlers share that Watch and
 * forward through send to emit_event. The theme watch is connected on the first call only and
 * sends to all windows at once, with last_theme dropping notifications that leave the resolved
 * theme unchanged.
 */
#include "platform/gtk/window_events.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/drop_events.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/theme.hpp"

namespace velmora::platform::gtk {
namespace {

// What the signal handlers of one window share; freed with the window.
struct Watch {
  // Weak, so a window that outlives the core sends nothing and does not keep the core alive.
  std::weak_ptr<DesktopCore> core;
  std::string label;
  // Starts at -1 in every field, so the first configure event reports both a resize and a move.
  GdkRectangle last{-1, -1, -1, -1};
};

void send(Watch& watch, std::string_view event, const nlohmann::json& payload) {
  // Once the core is gone the event is dropped.
  if (auto core = watch.core.lock()) emit_event(*core, watch.label, event, payload);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  send(*static_cast<Watch*>(data), "velmora://focus", nullptr);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  send(*static_cast<Watch*>(data), "velmora://blur", nullptr);
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  // Configure sizes are logical pixels; multiplying by the scale factor gives physical ones, e.g.
  // 800x600 at scale 2 is sent as 1600x1200.
  const int scale = gtk_widget_get_scale_factor(widget);
  if (event->width != watch.last.width || event->height != watch.last.height) {
    send(watch, "velmora://resize",
         {{"width", event->width * scale}, {"height", event->height * scale}});
  }
  if (event->x != watch.last.x || event->y != watch.last.y) {
    send(watch, "velmora://move", {{"x", event->x * scale}, {"y", event->y * scale}});
  }
  // Stored unscaled, to compare with the next event's raw fields.
  watch.last = {event->x, event->y, event->width, event->height};
  return FALSE;
}

gboolean on_close_requested(GtkWidget*, GdkEvent*, gpointer data) {
  send(*static_cast<Watch*>(data), "velmora://close-requested", nullptr);
  // Returning FALSE lets later handlers and the default handling run, so this only reports the
  // request and never stops the close.
  return FALSE;
}

// The theme the pages were last told of (main thread).
std::string last_theme;

void on_theme_setting(GObject*, GParamSpec*, gpointer core) {
  const std::string theme = current_theme();
  // Both watched settings can notify for one change; comparing the resolved theme sends it once.
  if (theme == last_theme) return;
  last_theme = theme;
  auto& desktop = *static_cast<DesktopCore*>(core);
  emit_event(desktop, std::nullopt, "velmora://theme-changed", theme);
  emit_event(desktop, std::nullopt, fmt::format("{}theme-changed", APP_EVENT_PREFIX), theme);
}

}  // namespace

void watch_window_events(DesktopCore& core, DesktopWindow& window) {
  GtkWidget* toplevel = window.toplevel();
  // Only the destroy notify of the configure-event connection frees this Watch; the other three
  // connections use the same pointer without owning it.
  auto* watch = new Watch{core.weak_from_this(), window.label()};
  g_signal_connect_data(
      toplevel, "configure-event", G_CALLBACK(&on_configure), watch,
      [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); },
      static_cast<GConnectFlags>(0));
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(&on_focus_in), watch);
  g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(&on_focus_out), watch);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(&on_close_requested), watch);
  if (window.config().drag_drop) watch_file_drops(core, window);

  // The theme is the desktop's: watched once, for as long as the process (and its core) lives.
  static bool theme_watched = false;
  if (!theme_watched) {
    theme_watched = true;
    last_theme = current_theme();
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&on_theme_setting), &core);
      g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                       G_CALLBACK(&on_theme_setting), &core);
    }
  }
}

}  // namespace velmora::platform::gtk
