// A page's new-window request is not dropped: the about page's fallback, window.open(address,
// "_blank", "noopener,noreferrer") after a refused openUrl, reaches the system's handler. Run by
// popup.sh, which records what the handler is asked to open in $VELMORA_PROBE_OPENED and gives
// no handler for tel: addresses. Then the opener's own refusals, as a granted page gets them.
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string recorded() {
  const char* path = std::getenv("VELMORA_PROBE_OPENED");
  std::ifstream file(path ? path : "");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct OpenerCase {
  const char* key;
  const char* call;   // command and arguments, as the page passes them to invoke
  std::string error;  // the refusal, or its beginning where the system adds its reason
  bool prefix;
};

void check_opener_errors(Probe& probe) {
  auto about = probe.app().build_window(probe_window("about", "second.html"));
  probe.check(about && probe.wait_for("second").has_value(), "window about loaded its page");
  if (!about) return;
  const OpenerCase cases[] = {
      {"noPaths", "'plugin:opener|reveal_item_in_dir', { paths: [] }", "no path to reveal", false},
      {"relative", "'plugin:opener|reveal_item_in_dir', { paths: ['relative/file'] }",
       "path not found: relative/file", false},
      {"missing", "'plugin:opener|reveal_item_in_dir', { paths: ['/nonexistent/file'] }",
       "path not found: /nonexistent/file", false},
      {"unusable", "'plugin:opener|open_url', { url: 'http://[' }",
       "unsupported address for the default handler: http://[", false},
      {"noHandler", "'plugin:opener|open_url', { url: 'tel:+100' }",
       "failed to open tel:+100: ", true},
  };
  std::string body = "const results = {};\n";
  for (const OpenerCase& c : cases) {
    body += fmt::format("results.{} = await settle(api.core.invoke({}));\n", c.key, c.call);
  }
  body += "report('opener', { results });";
  run_in_page(**about, body);
  const auto answered = probe.wait_for("opener");
  probe.check(answered.has_value(), "the about page tried the opener");
  if (!answered) return;
  for (const OpenerCase& c : cases) {
    const auto& result = answered->args["results"][c.key];
    const std::string error =
        result.value("error", json()).is_string() ? result["error"].get<std::string>() : "";
    const bool matches =
        c.prefix ? error.starts_with(c.error) && error.size() > c.error.size() : error == c.error;
    probe.check(matches,
                fmt::format("{} is refused with \"{}\": {}", c.key, c.error, result.dump()));
  }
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
  check_opener_errors(probe);
  probe.finish();
}

}  // namespace velmora::probe
