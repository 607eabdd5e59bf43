/*
 * Builds the tray icon from the current language's texts and sends each menu choice, by its id, to
 * one of five actions that work on the application handle they are given. Opening shows the main
 * window only while the services report healthy; otherwise it asks the supervisor to bring them up
 * instead. Restart stops the recorded services and frees the ports before asking for a fresh
 * start, and quit does the same stop before exiting with 0. The about action hands the
 * application's version to the about page through a script evaluated before the window is shown.
 */
#include "lib/tray.hpp"

#include <nlohmann/json.hpp>

#include "context/tray_icon.hpp"
#include "lib/run_events.hpp"
#include "workspace/service_processes.hpp"
#include "lib/windows.hpp"
#include "workspace/health.hpp"
#include "workspace/supervisor.hpp"
#include "workspace/texts.hpp"

namespace velmora {

namespace {

void open_main(const platform::App& app) {
  // While the services are unhealthy the window is not touched here; only the supervisor is asked
  // to start them.
  if (services_healthy(app)) {
    show_main_window(app);
  } else {
    ensure_services_running(app);
  }
}

void restart(const platform::App& app) {
  platform::App handle = app;
  stop_services_and_free_ports(handle);
  ensure_services_running(handle);
}

void open_backups(const platform::App& app) {
  auto window = ensure_aux_window(app, BACKUPS_WINDOW_LABEL, current_texts().backups_label,
                                  BACKUPS_PAGE, BACKUPS_WINDOW_WIDTH, BACKUPS_WINDOW_HEIGHT, true);
  // When the window can neither be found nor built, nothing is shown and the error is dropped.
  if (!window) return;
  (void)(*window)->show();
  (void)(*window)->set_focus();
}

void open_about(const platform::App& app) {
  // With version "1.2.3" the evaluated script is window.__NAVO_ABOUT_SET__ &&
  // window.__NAVO_ABOUT_SET__({"clientVersion":"1.2.3"});
  std::string version = app.version();
  auto window = ensure_aux_window(app, ABOUT_WINDOW_LABEL, current_texts().about_label, ABOUT_PAGE,
                                  ABOUT_WINDOW_WIDTH, ABOUT_WINDOW_HEIGHT, false);
  if (!window) return;
  (void)(*window)->eval(about_script(about_payload_text(AboutPayload{std::move(version)})));
  (void)(*window)->show();
  (void)(*window)->unminimize();
  (void)(*window)->set_focus();
}

void quit(const platform::App& app) {
  stop_services_and_free_ports(app);
  app.exit(0);
}

}  // namespace

std::string about_payload_text(const AboutPayload& payload) {
  try {
    return nlohmann::json{{"clientVersion", payload.client_version}}.dump();
  } catch (const nlohmann::json::exception&) {
    // The dump can throw, for example on text that is not valid UTF-8; the page then receives the
    // empty object.
    return "{}";
  }
}

std::string about_script(std::string_view payload_text) {
  std::string script(ABOUT_SCRIPT_PREFIX);
  script += payload_text;
  script += ABOUT_SCRIPT_SUFFIX;
  return script;
}

std::vector<platform::TrayMenuItem> tray_menu_items() {
  const ShellTexts& texts = current_texts();
  return {
      {std::string(TRAY_OPEN_ID), std::string(texts.open_label), true},
      {std::string(TRAY_RESTART_ID), std::string(texts.restart_label), true},
      {std::string(TRAY_BACKUP_ID), std::string(texts.backups_label), true},
      {std::string(TRAY_ABOUT_ID), std::string(texts.about_label), true},
      {std::string(TRAY_QUIT_ID), std::string(texts.quit_label), true},
  };
}

Result<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::App& app) {
  platform::TrayConfig config;
  config.tooltip = TRAY_TOOLTIP;
  config.icon = platform::Icon{TRAY_ICON_RGBA, TRAY_ICON_SIZE, TRAY_ICON_SIZE};
  config.icon_as_template = false;
  // The menu opens on a left click as well as through the usual gesture.
  config.menu_on_left_click = true;
  config.menu = tray_menu_items();
  config.on_menu = handle_tray_menu_event;
  return app.build_tray(config);
}

void handle_tray_menu_event(platform::App app, const std::string& id) {
  if (id == TRAY_OPEN_ID) {
    open_main(app);
  } else if (id == TRAY_RESTART_ID) {
    restart(app);
  } else if (id == TRAY_BACKUP_ID) {
    open_backups(app);
  } else if (id == TRAY_ABOUT_ID) {
    open_about(app);
  } else if (id == TRAY_QUIT_ID) {
    quit(app);
  }
}

}  // namespace velmora
