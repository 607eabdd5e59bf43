// The command bridge between the pages and the desktop side.
//
// A page calls __VELMORA__.core.invoke (page API, main world), which raises a "velmora:request"
// event on its window. BRIDGE_SCRIPT, running in a script world of its own in the top-level
// document only, makes a token for its document and announces it, adds the token and the
// document's address to each request, forwards it to the window's message handler and raises the
// answer as a "velmora:reply" event. Its calls wait until the announcement is answered, by which
// time the window knows whether the document is its page (page_document.hpp). Page scripts cannot
// reach that world, so token and address name the document that posted the call
// (page_message.hpp); a call whose document is not the window's current document is refused and
// nothing of it runs. "plugin:" names go through the permission authority and the framework's own
// commands, every other name to the invoke hook.
#pragma once

#include <string>
#include <string_view>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace velmora::platform::gtk {

class DesktopCore;
class DesktopWindow;

inline constexpr const char* BRIDGE_HANDLER = "velmora";
inline constexpr const char* BRIDGE_WORLD = "velmora-bridge";
// The bridge world's global that holds its document's token.
inline constexpr std::string_view BRIDGE_DOCUMENT_KEY = "__velmoraDocument";
extern const std::string_view BRIDGE_SCRIPT;

// Main thread: one page message of `window`.
void handle_page_message(DesktopCore& core, DesktopWindow& window, JSCValue* value,
                         WebKitScriptMessageReply* reply);

}  // namespace velmora::platform::gtk
