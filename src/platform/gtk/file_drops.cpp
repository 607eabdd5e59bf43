#include "platform/gtk/file_drops.hpp"

#include <gtk/gtk.h>

namespace velmora::platform::gtk {
namespace {

// A drag of files that did not start in this web view: a list of addresses from elsewhere.
bool external_file_drag(GtkWidget* web_view, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) == web_view) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == gdk_atom_intern_static_string("text/uri-list"))
      return true;
  }
  return false;
}

// Connected before the web view's own class handlers: returning TRUE ends the signal there.
gboolean on_motion(GtkWidget* web_view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!external_file_drag(web_view, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drop(GtkWidget* web_view, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!external_file_drag(web_view, context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

}  // namespace

void take_file_drops(GtkWidget* web_view) {
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drop), nullptr);
}

}  // namespace velmora::platform::gtk
