// Whether the session bus has a StatusNotifier watcher, the host of AppIndicators. Without one a
// tray icon is an X tray icon (XEmbed) of our own.
#pragma once

namespace velmora::platform::gtk {

bool status_notifier_watcher_present();

}  // namespace velmora::platform::gtk
