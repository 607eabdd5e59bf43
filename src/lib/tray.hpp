// The tray icon with its five-item menu (open, restart, backups, about, quit), the action behind
// each item, and the version hand-over to the about page.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/result.hpp"

namespace velmora {

inline constexpr std::string_view TRAY_TOOLTIP = "Velmora";

inline constexpr std::string_view TRAY_OPEN_ID = "open";
inline constexpr std::string_view TRAY_RESTART_ID = "restart";
inline constexpr std::string_view TRAY_BACKUP_ID = "backup";
inline constexpr std::string_view TRAY_ABOUT_ID = "about";
inline constexpr std::string_view TRAY_QUIT_ID = "quit";

// What the about page receives: {"clientVersion":"<major.minor.patch>"}.
struct AboutPayload {
  std::string client_version;
};

// The payload written compactly, or "{}" when it cannot be serialised.
std::string about_payload_text(const AboutPayload& payload);

// ABOUT_SCRIPT: calls the about page's setter with the payload when the page has defined it.
inline constexpr std::string_view ABOUT_SCRIPT_PREFIX =
    "window.__NAVO_ABOUT_SET__ && window.__NAVO_ABOUT_SET__(";
inline constexpr std::string_view ABOUT_SCRIPT_SUFFIX = ");";
std::string about_script(std::string_view payload_text);

// The menu of the current language, in menu order.
std::vector<platform::TrayMenuItem> tray_menu_items();

// Builds the tray icon with its menu and menu handler; the error of building it otherwise.
Result<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::App& app);

// Carries out the chosen menu item (ids compared exactly); any other id does nothing.
void handle_tray_menu_event(platform::App app, const std::string& id);

}  // namespace velmora
