// The framework's drop handler of a window: every drag from elsewhere is the framework's, not the
// page's, whatever it offers, so a drop never replaces the page. A drag that offers a list of
// addresses (files from a file manager) is heard of through the event channel:
//   "velmora://drag-enter" {paths, position}, "velmora://drag-over" {position},
//   "velmora://drag-drop" {paths, position}, "velmora://drag-leave" null
// with the local files among the addresses as paths and the position in the web view in physical
// pixels; any other drag (an address as _NETSCAPE_URL or as text, ...) finds no drop target and is
// no event. Drags that begin in the page itself stay the web view's own.
#pragma once

namespace velmora::platform::gtk {

class DesktopCore;
class DesktopWindow;

// Main thread, while the window is built.
void watch_file_drops(DesktopCore& core, DesktopWindow& window);

}  // namespace velmora::platform::gtk
