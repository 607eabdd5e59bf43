// The tray icon: the script around this scenario clicks it under trayer and picks the second
// menu item with the keyboard; its id must reach the callback.
#include <cstdio>
#include <vector>

#include "probe.hpp"

namespace velmora::probe {

using namespace std::chrono_literals;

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
  config.on_menu = [&probe](platform::App, const std::string& id) {
    probe.push({"menu", nlohmann::json{{"kind", "menu"}, {"id", id}}, "", ""});
  };
  auto tray = app.build_tray(config);
  probe.check(tray.has_value(), "tray icon built");
  std::printf("tray ready\n");
  std::fflush(stdout);
  const auto chosen = probe.wait_for("menu", 60s);
  probe.check(chosen && chosen->args["id"] == "backup",
              "the chosen item's id reaches the callback: " + (chosen ? chosen->args["id"].dump() : std::string("<none>")));
  probe.finish();
}

}  // namespace velmora::probe
