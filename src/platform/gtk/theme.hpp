// The theme the windows are drawn with, "light" or "dark". GTK_THEME may override the desktop's
// theme setting, so the answer comes from the colours the theme gives windows, not from the
// setting's name alone.
#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace velmora::platform::gtk {

// Main thread. "dark" when the background the theme draws `window` with (any window when null)
// is dark; for a theme that names no background colour, when the theme's name or the desktop's
// preference says dark. Else "light".
std::string current_theme(GtkWidget* window = nullptr);

}  // namespace velmora::platform::gtk
