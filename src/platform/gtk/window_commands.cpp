// The window family: read-only queries about a window of the application (the caller's, or the
// one named by "label"), the monitors and the pointer, and the title-bar toggle of maximization.
// Positions and sizes are physical pixels: GTK's logical pixels times the scale factor.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/framework_args.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/theme.hpp"

namespace velmora::platform::gtk {
namespace {

using Json = nlohmann::json;

// Logical to physical pixels: at scale 2, x = 100 becomes 200.
Json position(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }
Json size(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}

// A null monitor becomes JSON null. An empty or missing model name falls back to "monitor
// <index>". Geometry and work area are scaled by that monitor's own factor.
Json monitor_json(GdkMonitor* monitor, int index) {
  if (!monitor) return nullptr;
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model && *model ? std::string(model) : fmt::format("monitor {}", index)},
          {"position", position(area.x, area.y, scale)},
          {"size", size(area.width, area.height, scale)},
          {"scaleFactor", scale},
          {"workArea",
           {{"position", position(work.x, work.y, scale)},
            {"size", size(work.width, work.height, scale)}}}};
}

// A monitor that is not found counts as index 0, so it is named "monitor 0".
int monitor_index(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return 0;
}

Json monitor_json(GdkDisplay* display, GdkMonitor* monitor) {
  return monitor_json(monitor, monitor_index(display, monitor));
}

// X11 may name no primary monitor; the first one is then the primary.
GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

// The point is in physical pixels and is compared with each monitor's geometry times that
// monitor's scale. The right and bottom edges are exclusive: a 1920x1080 monitor at x 1920 with
// scale 1 holds x 1920 to 3839. No match gives null, which monitor_json turns into JSON null.
GdkMonitor* monitor_at(GdkDisplay* display, double x, double y) {
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    if (x >= area.x * scale && x < (area.x + area.width) * scale && y >= area.y * scale &&
        y < (area.y + area.height) * scale) {
      return monitor;
    }
  }
  return nullptr;
}

GdkWindowState window_state(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  // A window not yet realized has no GdkWindow, so every state flag reads false.
  return surface ? gdk_window_get_state(surface) : static_cast<GdkWindowState>(0);
}

// GDK follows the window manager's _NET_WM_STATE for maximized, fullscreen and minimized, but not
// for "above": while the window is shown, that comes from the property itself; before, from what
// GDK will ask the window manager for.
bool always_on_top(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface) return false;
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // A hidden window, or a failed property read, falls back to the ABOVE flag GDK tracks. The read
  // asks for up to 1024 units of the property from offset 0 and does not delete it.
  if (!gdk_window_is_visible(surface) ||
      !gdk_property_get(surface, gdk_atom_intern_static_string("_NET_WM_STATE"),
                        gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format,
                        &length, &data)) {
    return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  const GdkAtom above = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
  // length is in bytes, so dividing by sizeof(GdkAtom) gives the number of atoms.
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  const bool found =
      std::find(atoms, atoms + length / sizeof(GdkAtom), above) != atoms + length / sizeof(GdkAtom);
  // data is freed only on this path, where the property read succeeded.
  g_free(data);
  return found;
}

// The content area's origin on the screen (logical pixels).
std::pair<int, int> inner_origin(GtkWidget* window) {
  int x = 0, y = 0;
  // Realized, this is the content's actual origin; before that it is the position GTK has for the
  // window, with no frame taken into account.
  if (GdkWindow* surface = gtk_widget_get_window(window)) {
    gdk_window_get_origin(surface, &x, &y);
  } else {
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  }
  return {x, y};
}

// The window with the frame of the window manager (logical pixels).
GdkRectangle outer_frame(GtkWidget* window) {
  GdkRectangle frame{};
  // Frame extents include the window manager's decorations; before realization there is no frame,
  // so this is the plain position and size.
  if (GdkWindow* surface = gtk_widget_get_window(window)) {
    gdk_window_get_frame_extents(surface, &frame);
    return frame;
  }
  gtk_window_get_position(GTK_WINDOW(window), &frame.x, &frame.y);
  gtk_window_get_size(GTK_WINDOW(window), &frame.width, &frame.height);
  return frame;
}

using Query = std::function<Json(DesktopWindow&, GtkWidget*, int scale)>;

// Name-to-query table that run_window_command searches in order. Each query gets the window, its
// toplevel and the toplevel's scale factor. It is built on the first call and reused.
const std::vector<std::pair<std::string_view, Query>>& window_queries() {
  static const std::vector<std::pair<std::string_view, Query>> QUERIES = {
      {"scale_factor", [](DesktopWindow&, GtkWidget*, int scale) { return Json(scale); }},
      {"inner_position",
       [](DesktopWindow&, GtkWidget* w, int scale) {
         const auto [x, y] = inner_origin(w);
         return position(x, y, scale);
       }},
      {"outer_position",
       [](DesktopWindow&, GtkWidget* w, int scale) {
         const GdkRectangle frame = outer_frame(w);
         return position(frame.x, frame.y, scale);
       }},
      {"inner_size",
       [](DesktopWindow&, GtkWidget* w, int scale) {
         int width = 0, height = 0;
         // The content's logical size, without the frame.
         gtk_window_get_size(GTK_WINDOW(w), &width, &height);
         return size(width, height, scale);
       }},
      {"outer_size",
       [](DesktopWindow&, GtkWidget* w, int scale) {
         const GdkRectangle frame = outer_frame(w);
         return size(frame.width, frame.height, scale);
       }},
      {"is_fullscreen",
       [](DesktopWindow&, GtkWidget* w, int) {
         return Json((window_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
       }},
      {"is_minimized",
       [](DesktopWindow&, GtkWidget* w, int) {
         return Json((window_state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0);
       }},
      {"is_maximized", [](DesktopWindow&, GtkWidget* w,
                          int) { return Json(gtk_window_is_maximized(GTK_WINDOW(w)) != FALSE); }},
      {"is_focused", [](DesktopWindow&, GtkWidget* w,
                        int) { return Json(gtk_window_is_active(GTK_WINDOW(w)) != FALSE); }},
      {"is_decorated", [](DesktopWindow&, GtkWidget* w,
                          int) { return Json(gtk_window_get_decorated(GTK_WINDOW(w)) != FALSE); }},
      // A window of fixed size can neither be resized nor maximized.
      {"is_resizable",
       [](DesktopWindow& d, GtkWidget*, int) { return Json(d.config().resizable); }},
      {"is_maximizable",
       [](DesktopWindow& d, GtkWidget*, int) { return Json(d.config().resizable); }},
      // Every window of this desktop has its minimize button; GTK cannot take it away.
      {"is_minimizable", [](DesktopWindow&, GtkWidget*, int) { return Json(true); }},
      {"is_closable", [](DesktopWindow&, GtkWidget* w,
                         int) { return Json(gtk_window_get_deletable(GTK_WINDOW(w)) != FALSE); }},
      {"is_visible",
       [](DesktopWindow&, GtkWidget* w, int) { return Json(gtk_widget_get_visible(w) != FALSE); }},
      {"is_enabled",
       [](DesktopWindow&, GtkWidget* w, int) { return Json(gtk_widget_is_sensitive(w) != FALSE); }},
      {"title",
       [](DesktopWindow&, GtkWidget* w, int) {
         const char* title = gtk_window_get_title(GTK_WINDOW(w));
         return Json(title ? title : "");
       }},
      {"theme", [](DesktopWindow&, GtkWidget* w, int) { return Json(current_theme(w)); }},
      {"is_always_on_top",
       [](DesktopWindow&, GtkWidget* w, int) { return Json(always_on_top(w)); }},
      {"current_monitor",
       [](DesktopWindow&, GtkWidget* w, int) {
         GdkDisplay* display = gtk_widget_get_display(w);
         // Realized: the monitor GDK finds for the window. Otherwise: the monitor at the window's
         // logical position.
         if (GdkWindow* surface = gtk_widget_get_window(w)) {
           return monitor_json(display, gdk_display_get_monitor_at_window(display, surface));
         }
         int x = 0, y = 0;
         gtk_window_get_position(GTK_WINDOW(w), &x, &y);
         return monitor_json(display, gdk_display_get_monitor_at_point(display, x, y));
       }},
      {"internal_toggle_maximize",
       [](DesktopWindow& d, GtkWidget* w, int) {
         // As a double click on the title bar: a window of fixed size stays as it is.
         if (d.config().resizable) {
           // Flips the state GTK reports now; the window manager carries out the change later.
           if (gtk_window_is_maximized(GTK_WINDOW(w))) {
             gtk_window_unmaximize(GTK_WINDOW(w));
           } else {
             gtk_window_maximize(GTK_WINDOW(w));
           }
         }
         return Json(nullptr);
       }},
  };
  return QUERIES;
}

// Queries that need no window. Any name not matched here is handled as cursor_position, since
// run_window_command sends only these four names.
Result<Json> desktop_query(const FrameworkCall& call) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail(fmt::format("command {}: no display", call.name));
  if (call.name == "primary_monitor") return monitor_json(display, primary_monitor(display));
  if (call.name == "available_monitors") {
    Json all = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      all.push_back(monitor_json(gdk_display_get_monitor(display, i), i));
    }
    return all;
  }
  if (call.name == "monitor_from_point") {
    auto point = read_point_args(call.name, call.args);
    if (!point) return std::unexpected(point.error());
    return monitor_json(display, monitor_at(display, point->x, point->y));
  }
  // cursor_position
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return fail(fmt::format("command {}: no pointer", call.name));
  int x = 0, y = 0;
  // The pointer position is logical and relative to the screen. It is scaled by the monitor under
  // it, or by 1 when there is none.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  return position(x, y, monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

}  // namespace

// Checks get_all_windows first, then the four display queries, then the window query table. A
// window is looked up only for a name in that table, so an unknown name reports "unsupported"
// rather than a window error.
Result<nlohmann::json> run_window_command(const FrameworkCall& call) {
  if (call.name == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& window : call.core.all_windows()) labels.push_back(window->label());
    return labels;
  }
  for (const std::string_view name :
       {"primary_monitor", "available_monitors", "monitor_from_point", "cursor_position"}) {
    if (name == call.name) return desktop_query(call);
  }
  for (const auto& [name, query] : window_queries()) {
    if (name != call.name) continue;
    auto window = target_window(call);
    if (!window) return std::unexpected(window.error());
    GtkWidget* toplevel = (*window)->toplevel();
    // Every query uses the toplevel's scale factor, not the factor of the monitor it is on.
    return query(**window, toplevel, gtk_widget_get_scale_factor(toplevel));
  }
  return std::unexpected(unsupported_command(call, "window"));
}

}  // namespace velmora::platform::gtk
