// The command bridge between the pages and the desktop side.
//
// A page calls __VELMORA__.core.invoke (page API, main world), which raises a "velmora:request"
// event on its window. BRIDGE_SCRIPT, running in a script world of its own in the top-level
// document only, adds its document's address to the request, forwards it to the window's message
// handler and raises the answer as a "velmora:reply" event. Page scripts cannot reach that world,
// so the address names the document that posted the call (page_message.hpp); a call whose document
// is no longer the window's committed page is refused. "plugin:" names go through the permission
// authority and the framework's own commands, every other name to the invoke hook.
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

// Main thread: one page message of the window `window_label`, whose committed page is at
// `committed_url`.
void handle_page_message(DesktopCore& core, const std::string& window_label, const std::string& committed_url,
                         JSCValue* value, WebKitScriptMessageReply* reply);

}  // namespace velmora::platform::gtk
