/*
 * Creates and drives the shell's windows: `main` is built hidden on the localised status page,
 * with the link-click script injected and a navigation handler that keeps local addresses inside
 * and sends other web addresses to the system. Every lookup or build of `main` goes through the
 * main thread, and each public show operation runs its whole sequence there, the tagged variants
 * checking is_current only at that moment. A status update first takes `main` back from the main
 * server to the status page, then evaluates the status script and brings the window forward;
 * switching to the main service redirects only when `main` is elsewhere.
 */
#include "lib/windows.hpp"

#include "lib/scripts.hpp"
#include "lib/status.hpp"
#include "workspace/locale.hpp"
#include "workspace/ports.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

// A handle on the same application that does not keep it alive. The window `main` keeps its
// navigation handler for as long as the application exists, so an owning handle inside the
// handler would keep the application alive through its own window.
platform::App unowned_handle(const platform::App& app) {
  // The aliasing constructor pairs an empty owner with the core's address: the handle points at
  // the core but adds no reference to it.
  return platform::App(std::shared_ptr<platform::AppCore>(std::shared_ptr<void>(), &app.core()));
}

// Show, unminimize and focus, in this order; each step runs even when the one before failed.
void bring_forward(platform::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
}

platform::WindowConfig main_window_config(const platform::App& app) {
  platform::WindowConfig config;
  config.label = std::string(MAIN_WINDOW_LABEL);
  // For example "index.html?locale=en" while the locale is unset.
  config.page = page_with_locale(STATUS_PAGE);
  config.title = std::string(current_texts().app_name);
  config.width = MAIN_WINDOW_WIDTH;
  config.height = MAIN_WINDOW_HEIGHT;
  config.min_size = std::pair{MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT};
  config.resizable = true;
  config.visible = false;
  config.drag_drop = false;
  config.init_script = std::string(LINK_CLICK_SCRIPT);
  config.on_navigation = [handle = unowned_handle(app)](const platform::Url& address) {
    return filter_navigation(handle, address);
  };
  return config;
}

// Main thread: the steps of show_status.
void put_status(const platform::App& app, std::string_view title, std::string_view message) {
  const auto window = ensure_main_window(app);
  if (!window) return;
  // Navigation back happens only when the address can be read and starts with the main server;
  // otherwise the script runs on whatever page is showing, where the status script retries its
  // setter every 50 ms for up to 60 tries.
  if (const auto address = window->url(); address && on_main_server(*address)) {
    if (const auto status_page = platform::parse_url(status_page_url(app))) {
      (void)window->navigate(*status_page);
    }
  }
  (void)window->eval(status_script(status_payload(title, message)));
  bring_forward(*window);
}

// Main thread: the steps of show_main_window.
void switch_to_main_service(const platform::App& app) {
  const auto window = ensure_main_window(app);
  if (!window) return;
  const auto address = window->url();
  // An address that cannot be read counts as not on the main server, so the redirect is evaluated.
  if (!address || !on_main_server(*address)) {
    (void)window->eval(std::string(SERVER_REDIRECT_SCRIPT));
  }
  bring_forward(*window);
}

}  // namespace

std::string page_with_locale(std::string_view page) {
  std::string address(page);
  address += "?locale=";
  // For example page "about.html" with locale "en" gives "about.html?locale=en".
  address += locale();
  return address;
}

std::string status_page_url(const platform::App& app) {
  return app.asset_origin() + "/" + page_with_locale(STATUS_PAGE);
}

bool on_main_server(std::string_view address) { return address.starts_with(MAIN_SERVER_URL); }

std::shared_ptr<platform::Window> ensure_main_window(const platform::App& app) {
  // Looked up and built on the main thread, so that a worker's status and a tray action never
  // build the window twice.
  return app.call_on_main([&app]() -> std::shared_ptr<platform::Window> {
    // Capturing `app` by reference relies on call_on_main having run this lambda before it
    // returns, as the caller waits for it.
    if (auto window = app.get_window(MAIN_WINDOW_LABEL)) return window;
    auto built = app.build_window(main_window_config(app));
    if (!built) return nullptr;
    return *built;
  });
}

Result<std::shared_ptr<platform::Window>> ensure_aux_window(const platform::App& app,
                                                            std::string_view label,
                                                            std::string_view title,
                                                            std::string_view page, double width,
                                                            double height, bool resizable) {
  // Unlike ensure_main_window, this lookup and build run on the caller's thread.
  if (auto window = app.get_window(label)) return window;
  platform::WindowConfig config;
  config.label = std::string(label);
  config.page = page_with_locale(page);
  config.title = std::string(title);
  config.width = width;
  config.height = height;
  config.resizable = resizable;
  config.skip_taskbar = true;
  config.visible = false;
  config.icon = app.default_window_icon();
  // The build error is returned as it is; precreate_windows and the tray actions discard it.
  return app.build_window(config);
}

void precreate_windows(const platform::App& app) {
  (void)ensure_main_window(app);
  (void)ensure_aux_window(app, ABOUT_WINDOW_LABEL, current_texts().about_label, ABOUT_PAGE,
                          ABOUT_WINDOW_WIDTH, ABOUT_WINDOW_HEIGHT, false);
}

void show_status(const platform::App& app, std::string_view title, std::string_view message) {
  app.call_on_main([&] { put_status(app, title, message); });
}

void show_main_window(const platform::App& app) {
  app.call_on_main([&] { switch_to_main_service(app); });
}

void show_status(const platform::App& app, StartTag start, std::string_view title,
                 std::string_view message) {
  app.call_on_main([&] {
    // The check and the steps run in one main-thread call, so no stop or newer start can come
    // between them.
    if (is_current(app, start)) put_status(app, title, message);
  });
}

void show_main_window(const platform::App& app, StartTag start) {
  app.call_on_main([&] {
    if (is_current(app, start)) switch_to_main_service(app);
  });
}

bool filter_navigation(const platform::App& app, const platform::Url& address) {
  // Any scheme but http and https, such as about:blank, stays in the window without a host check.
  if (address.scheme != "http" && address.scheme != "https") return true;
  const auto origin = platform::parse_url(app.asset_origin());
  if ((origin && address.host == origin->host) || address.host == "127.0.0.1" ||
      address.host == "localhost") {
    return true;
  }
  (void)app.open_url(address.text);
  return false;
}

}  // namespace velmora
