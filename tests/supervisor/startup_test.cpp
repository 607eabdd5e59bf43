// Starts with the real NAVO stand-in: real node, tsx and vite, real ports 9501 and 9502.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "lib/windows.hpp"
#include "startup_fixture.hpp"
#include "workspace/health.hpp"
#include "workspace/port_listeners.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace velmora::testing {
namespace {

// The variables of a running process, from /proc.
std::map<std::string, std::string> environment_of(pid_t pid) {
  // Entries in /proc/<pid>/environ are NUL-separated KEY=VALUE items. Each is split at its first
  // '=', so values may contain '='. Items without '=' are skipped, and a later duplicate key
  // overwrites an earlier one.
  std::map<std::string, std::string> env;
  const std::string raw = read_text("/proc/" + std::to_string(pid) + "/environ");
  std::size_t at = 0;
  while (at < raw.size()) {
    const auto end = raw.find('\0', at);
    const std::string item = raw.substr(at, end - at);
    if (const auto eq = item.find('='); eq != std::string::npos) {
      env[item.substr(0, eq)] = item.substr(eq + 1);
    }
    // A last entry with no trailing NUL gives npos. substr then takes it to the end, and at jumps
    // to the size, which ends the loop.
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  return env;
}

TEST_F(Startup, FirstStartFromAnEmptyDataDirectoryEndsOnTheMainService) {
  begin();
  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  EXPECT_TRUE(health_ok(MAIN_HEALTH_URL));
  EXPECT_TRUE(health_ok(APPS_HEALTH_URL));

  const auto lines = log();
  const std::string logs = (data_dir() / "logs").string();
  const std::string workspace = (data_dir() / "workspace").string();
  const std::string node = (bundle_dir() / "resources" / "vendor" / "node" / "node").string();
  const std::string tsx = workspace + "/node_modules/tsx/dist/cli.mjs";
  // Each entry is a prefix matched in order by positions_in_order. "services stopped" comes before
  // spawning because a start first stops whatever is recorded.
  const std::vector<std::string> expected = {
      "service initialization started (logs=" + logs,
      "workspace ready: " + workspace,
      "applying locale overrides: en",
      "overrides applied from ",
      "running navo start.ts in " + workspace,
      "navo start.ts completed",
      "running vite build in " + workspace,
      "vite build completed",
      "services stopped",
      "spawning main service: node=" + node + ", tsx=" + tsx + ", entry=" + workspace +
          "/server/main/index.ts, port=9501, log=" + logs + "/server-main.log",
      "main service spawned: pid=",
      "spawning apps service: node=" + node + ", tsx=" + tsx + ", entry=" + workspace +
          "/server/apps/index.ts, port=9502, log=" + logs + "/server-apps.log",
      "apps service spawned: pid=",
      "server processes spawned",
      "health check passed",
  };
  const auto found = positions_in_order(lines, expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(found[i], -1) << "missing in order: " << expected[i] << "\n" << read_text(tray_log());
  }
  // Exactly one spawn and no failure, so the start was neither repeated nor retried.
  EXPECT_EQ(count_starting_with(lines, "server processes spawned"), 1);
  EXPECT_EQ(count_starting_with(lines, "service initialization failed"), 0);

  // The window went through the statuses of a start and then to the main service.
  const auto ops = main_ops();
  // The start's statuses must reach the window in this order and end with the redirect to the main
  // service.
  const auto ops_found = positions_in_order(
      ops, {status_op(EN.starting_title, EN.starting_message),
            status_op(EN.starting_title, EN.building_frontend),
            status_op(EN.starting_title, EN.starting_services),
            status_op(EN.starting_title, EN.waiting_health), REDIRECT_OP});
  for (int position : ops_found) EXPECT_NE(position, -1);
  EXPECT_EQ(headless().core().window("main")->current_url(), "http://127.0.0.1:9501");

  // Both services are recorded with all three port variables.
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  ASSERT_TRUE(state.main_pid && state.apps_pid);
  // Both recorded processes must carry all three port variables; env.at throws if one is absent.
  for (pid_t pid : {*state.main_pid, *state.apps_pid}) {
    const auto env = environment_of(pid);
    EXPECT_EQ(env.at("NAVO_SERVER_PORT"), "9501");
    EXPECT_EQ(env.at("NAVO_PORT"), "9501");
    EXPECT_EQ(env.at("NAVO_APPS_PORT"), "9502");
  }
  // The health request reached the main server, since its log records the /api/health path.
  EXPECT_NE(read_text(data_dir() / "logs" / "server-main.log").find("/api/health"),
            std::string::npos);

  // Running, healthy and current: the next request only shows the main window.
  headless().core().window("main")->clear_operations();
  // A running, healthy and current service makes the request show the window only, with no status
  // and no new generation.
  ensure_services_running(app());
  EXPECT_EQ(main_ops(), (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_EQ(snapshot().generation, state.generation);

  // Healthy services from a stale workspace are stopped, their ports freed, and started anew.
  replace_file(data_dir() / "workspace" / ".template-version", "0.1.149\n");
  headless().core().window("main")->clear_operations();
  ensure_services_running(app());
  ASSERT_TRUE(eventually([&] { return count_starting_with(log(), "health check passed") == 2; },
                         240s))
      << read_text(tray_log());
  const auto restarted = log();
  const auto stale = positions_in_order(
      restarted, {"health check passed",
                  "stale workspace detected on active service; restarting local services",
                  "services stopped", "service initialization started", "health check passed"});
  for (int position : stale) EXPECT_NE(position, -1) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  // Position 0 means the marker file now begins with the template's version again.
  EXPECT_EQ(read_text(data_dir() / "workspace" / ".template-version").find("0.1.150"), 0U);

  // A request while services are recorded but not answering reports waiting_ready.
  kill_port_listeners(app(), 9502);
  headless().core().window("main")->clear_operations();
  ensure_services_running(app());
  EXPECT_EQ(main_ops(), (std::vector<std::string>{
                            "navigate velmora://localhost/index.html?locale=en",
                            status_op(EN.starting_title, EN.waiting_ready), "show", "unminimize",
                            "focus"}));

  // Stopping ends the recorded services with the servers their runners started.
  stop_services(app());
  // The main health check failing after the stop shows that the server behind its runner has ended
  // too.
  EXPECT_FALSE(health_ok(MAIN_HEALTH_URL));
  EXPECT_EQ(snapshot().main_pid, std::nullopt);
  EXPECT_EQ(log().back(), "services stopped");
}

TEST_F(Startup, AFailingStartScriptIsReportedAndNothingIsStopped) {
  // A start script that exits with code 3 fails preparation: no build runs, nothing is spawned,
  // and so nothing is stopped.
  begin(template_variant("scripts/start.ts", "console.error('cannot prepare'); process.exit(3);\n"));
  const std::string failed_op =
      status_op(EN.startup_failed_title, "Startup failed: navo start.ts failed");
  ASSERT_TRUE(wait_for_op(failed_op, 240s)) << read_text(tray_log());

  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "service initialization failed: navo start.ts failed"), 1);
  EXPECT_EQ(count_starting_with(lines, "services stopped"), 0);
  EXPECT_EQ(count_starting_with(lines, "running vite build"), 0);
  // The script's stderr lands in navo-start.log.
  EXPECT_NE(read_text(data_dir() / "logs" / "navo-start.log").find("cannot prepare"),
            std::string::npos);
  const auto ops = main_ops();
  const auto found = positions_in_order(ops, {status_op(EN.starting_title, EN.starting_message),
                                              status_op(EN.starting_title, EN.building_frontend),
                                              failed_op});
  for (int position : found) EXPECT_NE(position, -1);
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  EXPECT_FALSE(state.main_pid || state.apps_pid);
}

TEST_F(Startup, AServerThatExitsDuringTheWaitIsReportedOnceAndTheStartTimesOut) {
  // An apps server that exits with code 1 at once is reported a single time, while the health wait
  // goes on to its 60-second time-out and then stops the services.
  begin(template_variant("server/apps/index.ts", "console.error('apps down'); process.exit(1);\n"));
  const std::string timeout_op = status_op(EN.startup_failed_title, EN.health_timeout);
  // 360 seconds covers preparation, the build and the full health wait.
  ASSERT_TRUE(wait_for_op(timeout_op, 360s)) << read_text(tray_log());

  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "apps service exited before health check passed: "), 1);
  EXPECT_EQ(count_starting_with(
                lines, "apps service exited before health check passed: exit code: 1"),
            1);
  const auto found = positions_in_order(
      lines, {"server processes spawned", "waiting for health check: elapsed=0s",
              "apps service exited before health check passed",
              "health check timed out after 60s: ",
              "health check timed out", "services stopped"});
  for (int position : found) EXPECT_NE(position, -1) << read_text(tray_log());
  EXPECT_EQ(log().back(), "services stopped");
  // The time-out stop ended the main server with its runner; the ports were not freed apart
  // from that.
  EXPECT_FALSE(health_ok(MAIN_HEALTH_URL));
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  EXPECT_FALSE(state.main_pid || state.apps_pid);
  // A final focus shows that the time-out status reached the window.
  EXPECT_TRUE(eventually([&] { return main_ops().back() == "focus"; }, 10s));
}

}  // namespace
}  // namespace velmora::testing
