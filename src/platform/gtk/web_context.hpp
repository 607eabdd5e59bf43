// The web context of every web view of the process. The engine keeps what pages store (local
// storage, IndexedDB, cookies, ...) in the machine-local state directory $XDG_STATE_HOME/<identifier>
// and its caches in the application cache directory, $XDG_CACHE_HOME/<identifier>; its own default
// would be directories named after the program. The application data directory holds only the
// program's own files (the workspace and the logs).
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace velmora::platform::gtk {

// Main thread, before the first web view; only the first call counts. Without an identifier the
// engine's default context.
void make_web_context(const std::string& identifier);

// The context that make_web_context made (the engine's default one before it).
WebKitWebContext* web_context();

}  // namespace velmora::platform::gtk
