// The command bridge between the pages and the desktop side.
//
// A page calls __VELMORA__.core.invoke (page API, main world), which raises a "velmora:request"
// event on its window. BRIDGE_SCRIPT, running in a script world of its own in the top-level
// document only, makes a token for its document and announces it, adds the token and the
// document's address to each request, forwards it to the window's message handler and raises the
// answer as a "velmora:reply" event. Page scripts cannot reach that world, so token and address
// name the document that posted the call (page_message.hpp); a call whose document is no longer the
// window's current document is refused and nothing of it runs (page_document.hpp). "plugin:" names
// go through the permission authority and the framework's own commands, every other name to the
// invoke hook.
#pragma once

#include <string>
#include <string_view>

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace velmora::platform {
class PageDocument;
}

namespace velmora::platform::gtk {

class DesktopCore;

inline constexpr const char* BRIDGE_HANDLER = "velmora";
inline constexpr const char* BRIDGE_WORLD = "velmora-bridge";
// The bridge world's global that holds its document's token.
inline constexpr std::string_view BRIDGE_DOCUMENT_KEY = "__velmoraDocument";
extern const std::string_view BRIDGE_SCRIPT;

// Main thread: one page message of the window `window_label`, whose committed page is at
// `committed_url` and whose current document is `document`.
void handle_page_message(DesktopCore& core, const std::string& window_label,
                         const std::string& committed_url, PageDocument& document, JSCValue* value,
                         WebKitScriptMessageReply* reply);

}  // namespace velmora::platform::gtk
