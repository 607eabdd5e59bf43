// Asking the application to end: the page that listens for the application event exit-requested
// hears of it, with the exit code, before the program's own exit hook runs; and the exit goes on,
// with its code, even while another page's handler hangs.
#include <fmt/format.h>

#include <chrono>

#include "probe.hpp"

namespace velmora::probe {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int EXIT_CODE = 7;
std::chrono::steady_clock::time_point requested_at;

}  // namespace

void scenario_exit_requested(Probe& probe) {
  auto& app = probe.app();
  auto about = app.build_window(probe_window("about", "second.html"));
  auto backups = app.build_window(probe_window("backups", "second.html"));
  probe.check(about && backups, "windows built");
  if (!about || !backups) return probe.finish();
  for (int i = 0; i < 2; ++i)
    probe.check(probe.wait_for("second").has_value(), "a window loaded its page");
  run_in_page(**about, R"(
  await api.app.listen('exit-requested', (message) => report('exit-heard', { message }));
  report('listening', {});
)");
  // This page's handler keeps its page busy far longer than anyone would wait for an exit.
  run_in_page(**backups, R"(
  await api.app.listen('exit-requested', () => { const end = Date.now() + 4000; while (Date.now() < end); });
  report('listening', {});
)");
  for (int i = 0; i < 2; ++i)
    probe.check(probe.wait_for("listening").has_value(), "a page listens for exit-requested");
  requested_at = std::chrono::steady_clock::now();
  app.exit(EXIT_CODE);
}

void check_exit_heard(Probe& probe, int code) {
  const auto heard = probe.wait_for("exit-heard", 0ms);
  const json message = heard ? heard->args["message"] : json::object();
  probe.check(code == EXIT_CODE && message.value("event", "") == "velmora://app/exit-requested" &&
                  message["payload"] == json{{"code", EXIT_CODE}} && message["id"].is_number(),
              fmt::format("the listening page heard the exit request ({}) before the exit hook: {}",
                          code, message.dump()));
}

void check_exit_ends(Probe& probe, int code) {
  const auto waited = std::chrono::steady_clock::now() - requested_at;
  probe.check(
      code == EXIT_CODE && waited < 3s,
      fmt::format("the exit goes on with code {} after {} ms, a hung page notwithstanding", code,
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
}

}  // namespace velmora::probe
