// The real desktop backend: GTK 3 windows with WebKitGTK web views, an Ayatana tray icon and a
// Unix-socket single-instance service. The event loop runs on the thread that calls build() and
// run(), which must be the process main thread.
#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace velmora::platform {

std::unique_ptr<Builder> make_gtk_builder();

}  // namespace velmora::platform
