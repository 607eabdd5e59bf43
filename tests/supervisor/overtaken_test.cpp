// Starts overtaken by a stop: the old worker gives way to the new start and never reports or
// stops over it. Real services on the real ports.
#include <gtest/gtest.h>

#include <algorithm>

#include "startup_fixture.hpp"
#include "workspace/health.hpp"

namespace velmora::testing {
namespace {

using Overtaken = Startup;

TEST_F(Overtaken, AStopDuringASlowStartLetsTheNewStartFinishAlone) {
  // The start script takes four seconds, long enough to stop and start again meanwhile.
  const std::string original = read_text(bundle_dir() / "resources/navo/scripts/start.ts");
  begin(template_variant("scripts/start.ts",
                         "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 4000);\n" +
                             original));
  ASSERT_TRUE(wait_for_log("running navo start.ts"));
  stop_services(app());          // what a tray restart does first
  ensure_services_running(app());  // and then: a second start begins beside the first
  EXPECT_TRUE(snapshot().starting);

  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  ASSERT_TRUE(wait_for_log("start-up worker overtaken"));

  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "start-up worker overtaken"), 1);
  EXPECT_EQ(count_starting_with(lines, "running navo start.ts"), 2);
  EXPECT_EQ(count_starting_with(lines, "main service spawned"), 1);
  EXPECT_EQ(count_starting_with(lines, "server processes spawned"), 1);
  EXPECT_EQ(count_starting_with(lines, "health check passed"), 1);
  // The first worker gave up before the second one ran its start script: never both at once.
  const auto found = positions_in_order(
      lines, {"running navo start.ts", "start-up worker overtaken", "running navo start.ts"});
  for (int position : found) EXPECT_NE(position, -1) << read_text(tray_log());

  const auto ops = main_ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.starting_message)), 2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.starting_services)), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.waiting_health)), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), REDIRECT_OP), 1);
  EXPECT_EQ(ops.back(), "focus");
  EXPECT_TRUE(services_healthy(app()));
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  EXPECT_TRUE(state.main_pid && state.apps_pid);
}

TEST_F(Overtaken, AStopDuringTheHealthWaitEndsTheOldWaitWithoutReporting) {
  // The apps service takes three seconds before it listens, so the first wait is still polling.
  const std::string original = read_text(bundle_dir() / "resources/navo/server/apps/index.ts");
  begin(template_variant("server/apps/index.ts",
                         "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 3000);\n" +
                             original));
  ASSERT_TRUE(wait_for_log("server processes spawned"));
  stop_services(app());
  ensure_services_running(app());

  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_log("start-up worker overtaken"));
  ASSERT_TRUE(wait_for_main_service());

  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "server processes spawned"), 2);
  EXPECT_EQ(count_starting_with(lines, "start-up worker overtaken"), 1);
  EXPECT_EQ(count_starting_with(lines, "health check passed"), 1);
  EXPECT_EQ(count_starting_with(lines, "health check timed out"), 0);
  const auto ops = main_ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.waiting_health)), 2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), REDIRECT_OP), 1);
  EXPECT_TRUE(services_healthy(app()));
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  EXPECT_TRUE(state.main_pid && state.apps_pid);
}

}  // namespace
}  // namespace velmora::testing
