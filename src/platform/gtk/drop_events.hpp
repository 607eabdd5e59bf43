// The framework's file-drop handler of a window: files dragged over the web view are the
// framework's, not the page's (a dropped file never replaces the page); the page hears of them
// through the event channel:
//   "velmora://drag-enter" {paths, position}, "velmora://drag-over" {position},
//   "velmora://drag-drop" {paths, position}, "velmora://drag-leave" null
// with the position in the web view in physical pixels. Drags that begin in the page itself stay
// the web view's own.
#pragma once

namespace velmora::platform::gtk {

class DesktopCore;
class DesktopWindow;

// Main thread, while the window is built.
void watch_file_drops(DesktopCore& core, DesktopWindow& window);

}  // namespace velmora::platform::gtk
