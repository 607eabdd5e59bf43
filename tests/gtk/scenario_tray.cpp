// Tray icons under trayer. `tray`: the program's tray icon, with its menu on a left click unless
// $VELMORA_PROBE_TRAY_LEFT_CLICK is "none"; the script around it clicks the icon and picks the
// second menu item with the keyboard, whose id must reach the callback.
// `page_tray`: a page-made tray icon on this X tray host; real clicks on it (xdotool) reach the
// page as tray events, and its menu opens on a left click only while the page wants it to.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/page_tray.hpp"
#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* PAGE_TRAY_ID = "clicked";

// Where the page's tray icon is on the screen, once the tray host has embedded it.
std::optional<platform::gtk::PageTray::Area> page_tray_area(Probe& probe) {
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms)) {
    const auto area = probe.app().call_on_main([&] {
      auto tray = desktop(probe).objects().tray_by_id(PAGE_TRAY_ID);
      return tray && tray->embedded() ? tray->icon_area() : std::nullopt;
    });
    if (area && area->width > 0) return area;
  }
  return std::nullopt;
}

// Whether the page tray's menu is on screen; `close` takes it down.
bool page_tray_menu_shown(Probe& probe, bool close) {
  return probe.app().call_on_main([&] {
    auto tray = desktop(probe).objects().tray_by_id(PAGE_TRAY_ID);
    GtkWidget* menu = tray ? tray->menu_widget() : nullptr;
    const bool shown = menu && gtk_widget_get_mapped(menu);
    if (shown && close) gtk_menu_popdown(GTK_MENU(menu));
    return shown;
  });
}

struct ClickCase {
  const char* what;
  const char* buttons;                     // what xdotool does at the icon
  std::optional<bool> menu_on_left_click;  // set by the page before the click
  std::vector<json> events;                // {kind, button} of each tray event, in order
  bool menu_opens;
};

}  // namespace

void scenario_tray(Probe& probe) {
  auto& app = probe.app();
  static std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> out(64 * 64 * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      out[i] = 230, out[i + 1] = 40, out[i + 2] = 160, out[i + 3] = 255;
    }
    return out;
  }();
  platform::TrayConfig config;
  config.tooltip = "Probe";
  config.icon = {pixels, 64, 64};
  config.menu = {{"open", "Open"}, {"backup", "Backups"}, {"quit", "Quit"}};
  const char* left_click = std::getenv("VELMORA_PROBE_TRAY_LEFT_CLICK");
  config.menu_on_left_click = !left_click || std::string_view(left_click) != "none";
  config.on_menu = [&probe](platform::App, const std::string& id) {
    probe.push({"menu", nlohmann::json{{"kind", "menu"}, {"id", id}}, "", ""});
  };
  auto tray = app.build_tray(config);
  probe.check(tray.has_value(), "tray icon built");
  std::printf("tray ready\n");
  std::fflush(stdout);
  const auto chosen = probe.wait_for("menu", 60s);
  probe.check(chosen && chosen->args["id"] == "backup",
              "the chosen item's id reaches the callback: " +
                  (chosen ? chosen->args["id"].dump() : std::string("<none>")));
  probe.finish();
}

void scenario_page_tray(Probe& probe) {
  auto& app = probe.app();
  auto backups = app.build_window(probe_window("backups", "second.html"));
  probe.check(backups && probe.wait_for("second").has_value(), "window backups loaded its page");
  if (!backups) return probe.finish();
  run_in_page(**backups, fmt::format(R"(
  const inv = (command, args) => api.core.invoke('plugin:' + command, args);
  const menu = await inv('menu|new', {{ kind: 'menu', items: [{{ kind: 'item', id: 'only', text: 'Only' }}] }});
  const tray = await inv('tray|new', {{ id: '{}', menu: menu.rid, showMenuOnLeftClick: false }});
  window.__trayRid = tray.rid;
  await api.event.listen('velmora://tray', (message) => report('tray-event', {{ payload: message.payload }}));
  report('tray-made', {{}});
)",
                                     PAGE_TRAY_ID));
  probe.check(probe.wait_for("tray-made").has_value(), "the page made its tray icon");
  const auto area = page_tray_area(probe);
  probe.check(area.has_value(), "trayer embedded the page's icon");
  if (!area) return probe.finish();
  const int x = area->x + area->width / 2, y = area->y + area->height / 2;

  const auto event = [](const char* kind, const char* button) {
    return json{{"kind", kind}, {"button", button}};
  };
  const ClickCase cases[] = {
      {"a left click", "click 1", std::nullopt, {event("click", "left")}, false},
      {"a double click",
       "click --repeat 2 --delay 80 1",
       std::nullopt,
       {event("click", "left"), event("click", "left"), event("double-click", "left")},
       false},
      {"a middle click", "click 2", std::nullopt, {event("click", "middle")}, false},
      {"a right click", "click 3", std::nullopt, {event("click", "right")}, true},
      {"a left click with the menu on a left click",
       "click 1",
       true,
       {event("click", "left")},
       true},
  };
  for (const ClickCase& c : cases) {
    if (c.menu_on_left_click) {
      run_in_page(**backups, fmt::format(R"(
  await api.core.invoke('plugin:tray|set_show_menu_on_left_click', {{ rid: window.__trayRid, enable: {} }});
  report('flag-set', {{}});
)",
                                         *c.menu_on_left_click));
      probe.check(probe.wait_for("flag-set").has_value(), "the page set the left-click flag");
    }
    const std::string command = fmt::format("xdotool mousemove {} {} {}", x, y, c.buttons);
    probe.check(std::system(command.c_str()) == 0, fmt::format("{}: xdotool clicked", c.what));
    std::vector<json> seen;
    while (seen.size() < c.events.size()) {
      const auto got = probe.wait_for("tray-event", 3s);
      if (!got) break;
      seen.push_back(got->args["payload"]);
    }
    // Nothing more: a single click is no double click.
    if (const auto extra = probe.wait_for("tray-event", 400ms))
      seen.push_back(extra->args["payload"]);
    bool as_expected = seen.size() == c.events.size();
    for (std::size_t i = 0; as_expected && i < seen.size(); ++i) {
      as_expected = seen[i]["id"] == PAGE_TRAY_ID && seen[i]["kind"] == c.events[i]["kind"] &&
                    seen[i]["button"] == c.events[i]["button"] &&
                    seen[i]["position"] == json{{"x", x}, {"y", y}};
    }
    probe.check(as_expected, fmt::format("{} reaches the page as {} at {},{}: {}", c.what,
                                         json(c.events).dump(), x, y, json(seen).dump()));
    bool shown = page_tray_menu_shown(probe, true);
    for (int i = 0; i < 20 && c.menu_opens && !shown; ++i) {
      std::this_thread::sleep_for(100ms);
      shown = page_tray_menu_shown(probe, true);
    }
    probe.check(shown == c.menu_opens,
                fmt::format("{} {} the menu", c.what, c.menu_opens ? "opens" : "does not open"));
    // Past the double-click time, so that the next case's first click stands alone.
    std::this_thread::sleep_for(600ms);
  }
  probe.finish();
}

}  // namespace velmora::probe
