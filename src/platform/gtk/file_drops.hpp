// The framework's file-drop handler of a window. With it on, files dragged in from outside the
// program are taken by the framework: the web view never sees them, so a dropped file cannot
// navigate the window away from its page. Drags that start inside the web view (text, links,
// elements of the page) stay the web view's own. With it off, the web view keeps its whole drag
// and drop, file drops included.
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace velmora::platform::gtk {

// Main thread, once per web view.
void take_file_drops(GtkWidget* web_view);

}  // namespace velmora::platform::gtk
