#include "platform/gtk/drop_events.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/desktop_window.hpp"
#include "platform/gtk/event_channel.hpp"

namespace velmora::platform::gtk {
namespace {

// One window's drag in progress; owned by the web view's signal handlers.
struct DropWatch : std::enable_shared_from_this<DropWatch> {
  DropWatch(std::weak_ptr<DesktopCore> core, std::string label)
      : core(std::move(core)), label(std::move(label)) {}

  std::weak_ptr<DesktopCore> core;
  std::string label;
  bool inside = false;         // a file drag is over the web view
  bool leave_pending = false;  // GTK reports a leave before every drop: it waits for the loop
  bool dropping = false;
  int awaited = 0;  // file lists asked for and not received yet
  int x = 0, y = 0;
};

void send(DropWatch& watch, std::string_view event, const nlohmann::json& payload) {
  if (auto core = watch.core.lock()) emit_event(*core, watch.label, event, payload);
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag that began in the web view itself (a link, a selection): the page's own. Every other drag
// is the framework's, whatever it offers, so that none reaches the engine, which would load an
// address dropped on it.
bool from_the_page(GtkWidget* view, GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == view;
}

// Whether the drag offers a list of addresses, where the dropped files are named.
bool offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

nlohmann::json position(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

void ask_for_files(GtkWidget* widget, GdkDragContext* context, guint time, DropWatch& watch) {
  ++watch.awaited;
  gtk_drag_get_data(widget, context, uri_list(), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (from_the_page(widget, context)) return FALSE;
  if (!offers_files(context)) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);  // nothing to drop here
    return TRUE;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  watch.leave_pending = false;
  if (!watch.inside) {
    watch.inside = true;
    watch.x = x;
    watch.y = y;
    ask_for_files(widget, context, time, watch);  // drag-enter goes out with the paths
  } else if (x != watch.x || y != watch.y) {
    watch.x = x;
    watch.y = y;
    send(watch, "velmora://drag-over", {{"position", position(widget, x, y)}});
  }
  return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (!watch.inside) return;
  watch.inside = false;
  watch.leave_pending = true;
  // The idle call keeps the watch alive should the window go away before it runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer held) -> gboolean {
        auto& watch = **static_cast<std::shared_ptr<DropWatch>*>(held);
        if (watch.leave_pending) {
          watch.leave_pending = false;
          send(watch, "velmora://drag-leave", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<DropWatch>(watch.shared_from_this()),
      [](gpointer held) { delete static_cast<std::shared_ptr<DropWatch>*>(held); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (from_the_page(widget, context)) return FALSE;
  watch.leave_pending = false;
  watch.inside = false;
  if (!offers_files(context)) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  watch.dropping = true;
  watch.x = x;
  watch.y = y;
  ask_for_files(widget, context, time, watch);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
             GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& watch = *static_cast<DropWatch*>(data);
  if (watch.awaited == 0 || gtk_selection_data_get_target(selection) != uri_list()) return;
  --watch.awaited;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::json paths = nlohmann::json::array();
  gchar** uris = gtk_selection_data_get_uris(selection);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  if (watch.dropping) {
    watch.dropping = false;
    send(watch, "velmora://drag-drop", {{"paths", paths}, {"position", position(widget, x, y)}});
    gtk_drag_finish(context, TRUE, FALSE, time);
    return;
  }
  send(watch, "velmora://drag-enter",
       {{"paths", paths}, {"position", position(widget, watch.x, watch.y)}});
}

}  // namespace

void watch_file_drops(DesktopCore& core, DesktopWindow& window) {
  GtkWidget* view = GTK_WIDGET(window.web_view());
  auto watch = std::make_shared<DropWatch>(core.weak_from_this(), window.label());
  // The handlers see the plain pointer; the web view holds a reference until it is finalized.
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_motion), watch.get());
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_leave), watch.get());
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), watch.get());
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_data), watch.get());
  g_object_set_data_full(
      G_OBJECT(view), "velmora-drop-watch", new std::shared_ptr<DropWatch>(watch),
      [](gpointer held) { delete static_cast<std::shared_ptr<DropWatch>*>(held); });
}

}  // namespace velmora::platform::gtk
