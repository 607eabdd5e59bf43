// The theme the windows are drawn with, as a page reads it: the script around this scenario runs
// it with GTK_THEME set to a dark variant and without, and names the expected answer in
// $VELMORA_PROBE_THEME. The page also stores something, so that the web engine writes its data.
#include <cstdlib>

#include "probe.hpp"

namespace velmora::probe {

using namespace std::chrono_literals;

void scenario_theme(Probe& probe) {
  auto& app = probe.app();
  auto about = app.build_window(probe_window("about", "second.html"));
  probe.check(about && probe.wait_for("second").has_value(), "window about loaded its page");
  if (!about) return probe.finish();
  (void)(*about)->show();
  run_in_page(**about, R"(
  localStorage.setItem('probe', 'kept');
  report('theme', await settle(api.core.invoke('plugin:window|theme')));
)");
  const char* expected = std::getenv("VELMORA_PROBE_THEME");
  const auto theme = probe.wait_for("theme");
  probe.check(theme && expected && theme->args["value"] == expected,
              std::string("theme answers ") + (expected ? expected : "<unset>") + ": " +
                  (theme ? theme->args.dump() : std::string("<nothing>")));
  probe.finish();
}

}  // namespace velmora::probe
