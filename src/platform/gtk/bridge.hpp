// The command bridge between the pages and the desktop side.
//
// A page calls __VELMORA__.core.invoke (page API, main world), which raises a "velmora:request"
// event on its window. BRIDGE_SCRIPT, running in a script world of its own in the top-level
// document only, forwards the request to the window's message handler and raises the answer as a
// "velmora:reply" event. The desktop side takes the calling page's address from the web view, never
// from the message: "plugin:" names go through the permission authority and the framework's own
// commands, every other name to the invoke hook.
#pragma once

#include <string>
#include <string_view>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace velmora::platform::gtk {

class DesktopCore;

inline constexpr const char* BRIDGE_HANDLER = "velmora";
inline constexpr const char* BRIDGE_WORLD = "velmora-bridge";
extern const std::string_view BRIDGE_SCRIPT;

// Main thread: one page message of the window `window_label` whose web view shows `page_url`.
void handle_page_message(DesktopCore& core, const std::string& window_label, const std::string& page_url,
                         JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace velmora::platform::gtk
