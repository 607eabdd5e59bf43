// A page's new-window request is not dropped: the about page's fallback, window.open(address,
// "_blank", "noopener,noreferrer") after a refused openUrl, reaches the system's handler. Run by
// popup.sh, which records what the handler is asked to open in $VELMORA_PROBE_OPENED.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;

std::string recorded() {
  const char* path = std::getenv("VELMORA_PROBE_OPENED");
  std::ifstream file(path ? path : "");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

void scenario_popup(Probe& probe) {
  auto& app = probe.app();
  // A window outside the grant: its openUrl is refused, so the fallback runs.
  probe.check(app.build_window(probe_window("stranger", "popup.html")).has_value(), "window built");
  const auto done = probe.wait_for("popup", 20s);
  probe.check(done && done->args["refused"] == 2,
              "both openUrl calls were refused: " + (done ? done->args.dump() : ""));
  std::string opened;
  for (int i = 0; i < 50 && opened.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    opened = recorded();
  }
  std::this_thread::sleep_for(500ms);
  opened = recorded();
  probe.check(opened == "https://example.org/fallback\n",
              "the web address went to the system's handler, nothing else: " + opened);
  probe.finish();
}

}  // namespace velmora::probe
