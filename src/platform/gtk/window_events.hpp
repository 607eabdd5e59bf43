// The framework's own events of a window, sent through the event channel to that window's page:
// "velmora://focus", "velmora://blur", "velmora://resize" {width, height}, "velmora://move" {x, y}
// (physical pixels) and "velmora://close-requested"; and to every window when the desktop's theme
// changes: "velmora://theme-changed" and the application event "velmora://app/theme-changed",
// both with "light" or "dark". With the framework's drop handler on, its file-drop events too
// (drop_events.hpp).
#pragma once

#include <string>

namespace velmora::platform::gtk {

class DesktopCore;
class DesktopWindow;

// Main thread, while the window is built: before any other handler of its close request.
void watch_window_events(DesktopCore& core, DesktopWindow& window);

}  // namespace velmora::platform::gtk
