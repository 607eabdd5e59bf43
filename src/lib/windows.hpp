// The shell's three windows and the two operations through which the workspace and service code
// reaches the user: `show_status` (a title and a message on the status page of `main`) and
// `show_main_window` (`main` switched to the main service).
//
// Every window and script operation discards its errors; only `ensure_aux_window` returns the
// error of building a window. `show_status` and `show_main_window` may be called from any thread;
// each runs as one piece on the main thread (nothing else reaches the window between its steps)
// and the caller waits for it, so no caller holds a lock that the main thread takes.
//
// A start-up or rollback worker passes its start's tag: the main thread drops the operation when,
// at the moment it would run there, a stop or a newer start has overtaken that start.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/result.hpp"
#include "platform/url.hpp"
#include "state/service_state.hpp"

namespace velmora {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view ABOUT_WINDOW_LABEL = "about";
inline constexpr std::string_view BACKUPS_WINDOW_LABEL = "backups";

inline constexpr std::string_view STATUS_PAGE = "index.html";
inline constexpr std::string_view ABOUT_PAGE = "about.html";
inline constexpr std::string_view BACKUPS_PAGE = "backups.html";

inline constexpr double MAIN_WINDOW_WIDTH = 1400;
inline constexpr double MAIN_WINDOW_HEIGHT = 900;
inline constexpr double MAIN_WINDOW_MIN_WIDTH = 960;
inline constexpr double MAIN_WINDOW_MIN_HEIGHT = 640;
inline constexpr double ABOUT_WINDOW_WIDTH = 440;
inline constexpr double ABOUT_WINDOW_HEIGHT = 470;
inline constexpr double BACKUPS_WINDOW_WIDTH = 760;
inline constexpr double BACKUPS_WINDOW_HEIGHT = 640;

// "<page>?locale=<locale>" with the process locale ("en" while unset).
std::string page_with_locale(std::string_view page);

// The status page on the pages' own origin: "<asset origin>/index.html?locale=<locale>".
std::string status_page_url(const platform::App& app);

// Whether the address's first 21 bytes are "http://127.0.0.1:9501", whatever follows.
bool on_main_server(std::string_view address);

// The window `main`, built hidden on the status page when it is missing; nothing when building
// fails (the next use tries again).
std::shared_ptr<platform::Window> ensure_main_window(const platform::App& app);

// The window with this label, built hidden (and hidden from the taskbar) with the page and the
// application's default window icon when it is missing. The other arguments are not used when
// the window exists.
Result<std::shared_ptr<platform::Window>> ensure_aux_window(const platform::App& app,
                                                            std::string_view label,
                                                            std::string_view title,
                                                            std::string_view page, double width,
                                                            double height, bool resizable);

// Builds `main` and `about`, hidden, discarding failures. Called once by the setup hook.
void precreate_windows(const platform::App& app);

// Puts the title and message on the status page of `main` (sending the window back there first
// when it shows the main service), then shows, unminimizes and focuses it.
void show_status(const platform::App& app, std::string_view title, std::string_view message);

// Sends `main` to the main service unless it is there already, then shows, unminimizes and
// focuses it.
void show_main_window(const platform::App& app);

// The same for a worker's start `start`: nothing happens once `start` is no longer current when
// the main thread gets to it.
void show_status(const platform::App& app, StartTag start, std::string_view title,
                 std::string_view message);
void show_main_window(const platform::App& app, StartTag start);

// The navigation handler of `main`: other schemes than http and https, the pages' own host,
// 127.0.0.1 and localhost stay in the window; any other web address goes to the system's default
// handler and the navigation is refused.
bool filter_navigation(const platform::App& app, const platform::Url& address);

}  // namespace velmora
