// The setup hook: brings the shell up once the event loop is ready.
#pragma once

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

// Deletes the staging directories that an earlier run left (on a thread of its own), fixes the
// locale, stops recorded services and frees ports 9501 and 9502, creates the windows
// `main` and `about` hidden, builds the tray icon and keeps it in TrayState, pings the services
// and lets the supervisor bring them up. Returns the error of building the tray icon, at which
// point nothing further has been done.
Result<void> setup_app(platform::App app);

}  // namespace velmora
