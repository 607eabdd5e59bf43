// The event channel between pages and the desktop side: an event goes to the listeners that the
// pages registered, in every window or in the window with one label.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform::gtk {

class DesktopCore;

// Main thread. `target` absent: every window; otherwise the window with that label.
void emit_event(DesktopCore& core, const std::optional<std::string>& target, std::string_view event,
                const nlohmann::json& payload);

// As above; `delivered` runs on the main thread once every page the event went to has run its
// handlers (at once when no page listens).
void emit_event(DesktopCore& core, const std::optional<std::string>& target, std::string_view event,
                const nlohmann::json& payload, std::function<void()> delivered);

// The application events a page can register for (app register_listener), and the event name each
// is delivered under.
inline constexpr std::string_view APP_EVENTS[] = {"exit-requested", "theme-changed"};
inline constexpr std::string_view APP_EVENT_PREFIX = "velmora://app/";

}  // namespace velmora::platform::gtk
