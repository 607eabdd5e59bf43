// The GTK backend probe: one program, one scenario per run, driven by a worker thread that uses
// the application handle as the real program would. The page calls "report" and "whoami" land in
// a queue the scenario waits on. Exit code 0 when every check held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velmora::platform::gtk {
class DesktopCore;
}
typedef struct _GdkWindow GdkWindow;

namespace velmora::probe {

struct Report {
  std::string command;
  nlohmann::json args;
  std::string caller_url;
  std::string window_label;
};

class Probe {
 public:
  explicit Probe(platform::App app) : app_(std::move(app)) {}

  platform::App& app() { return app_; }
  void check(bool condition, std::string_view what);
  int failures() const { return failures_; }

  void push(Report report);
  // The next report whose args.kind (or command, for calls without a kind) equals `kind`.
  std::optional<Report> wait_for(std::string_view kind,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Ends the process: 0 when every check held.
  void finish();

 private:
  platform::App app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Report> reports_;
  int failures_ = 0;
};

// A hidden window of the probe titled "probe-<label>".
platform::WindowConfig probe_window(std::string label, std::string page, double width = 320,
                                    double height = 240);

// The page "/keys.html": a text field filling the page whose text the page's title shows as
// "[text]"; the page takes Ctrl+U itself.
std::string_view keys_page();

// Test pages served on the pages' own origin.
std::shared_ptr<const platform::PageProvider> make_probe_pages();

// Permission data: the application queries, window queries and the opener for windows "main"
// and "about", own pages only; the opener's URL scope mailto:, tel:, http:, https:.
platform::PermissionData make_probe_permissions();

// A tiny HTTP server on 127.0.0.1 (a free port) that answers every GET with `page`.
std::uint16_t start_http_server(std::string page);

// A port of 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

// GTK side (main thread): the toplevel window with this title, its visibility, and the share of its
// pixels close to the colour (r, g, b).
bool toplevel_visible(std::string_view title);
bool toplevel_exists(std::string_view title);
double share_of_colour(std::string_view title, int r, int g, int b);
double share_of_colour(GdkWindow* surface, int r, int g, int b);
void close_toplevel(std::string_view title);
struct ToplevelFacts {
  bool found = false, resizable = true, skip_taskbar = false, has_icon = false;
  int width = 0, height = 0;
};
ToplevelFacts toplevel_facts(std::string_view title);
void resize_toplevel(std::string_view title, int width, int height);
void move_toplevel(std::string_view title, int x, int y);
// Under a window manager: minimize, and whether minimized or holding the focus.
void minimize_toplevel(std::string_view title);
bool toplevel_minimized(std::string_view title);
bool toplevel_focused(std::string_view title);
// The start of the window's _NET_WM_ICON as xprop shows it, e.g. "_NET_WM_ICON(CARDINAL) = \tIcon
// (32 x 32):"
std::string toplevel_wm_icon(std::string_view title);
// A window that offers `uri` to drag (80 x 80 at the screen's top left unless placed), as the
// target `target` only: a list of addresses, or for any other target the address as its text.
struct DragSourcePlace {
  std::string title = "probe-drag-source";
  int x = 0, y = 0, size = 80;
  std::string target = "text/uri-list";
};
void show_drag_source(const std::string& uri, const DragSourcePlace& place = {});

// The GTK backend's core behind the probe's application handle.
platform::gtk::DesktopCore& desktop(Probe& probe);

// Runs `body` (an async function body with `api`, `settle` and `report` in scope) in the page of
// `window`.
void run_in_page(platform::Window& window, std::string_view body);

// Scenarios: each runs on the worker thread and ends with probe.finish().
void scenario_window(Probe& probe);
void scenario_threads(Probe& probe);
void scenario_bridge(Probe& probe);
void scenario_tray(Probe& probe);
void scenario_page_tray(Probe& probe);
void scenario_theme(Probe& probe);
void scenario_caller(Probe& probe);
void scenario_drop(Probe& probe);
void scenario_popup(Probe& probe);
void scenario_minimized(Probe& probe);
void scenario_framework_window(Probe& probe);
void scenario_framework_objects(Probe& probe);
void scenario_window_states(Probe& probe);
// Asks the application to end; the run-event hook then checks, as the exit is requested, that the
// listening page heard of it, and, at the exit, that it went on with its code.
void scenario_exit_requested(Probe& probe);
void check_exit_heard(Probe& probe, int code);
void check_exit_ends(Probe& probe, int code);
void scenario_keys(Probe& probe);
void scenario_page_life(Probe& probe);

}  // namespace velmora::probe
