// Starts overtaken by a stop: the old worker gives way to the new start and never reports or
// stops over it. Real services on the real ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>

#include "held_answer.hpp"
#include "startup_fixture.hpp"
#include "workspace/health.hpp"
#include "workspace/locale.hpp"
#include "workspace/provision.hpp"
#include "workspace/rollback.hpp"

namespace velmora::testing {
namespace {

using Overtaken = Startup;

TEST_F(Overtaken, AStopDuringASlowStartLetsTheNewStartFinishAlone) {
  // The start script takes four seconds, long enough to stop and start again meanwhile.
  const std::string original = read_text(bundle_dir() / "resources/navo/scripts/start.ts");
  begin(template_variant(
      "scripts/start.ts",
      "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 4000);\n" + original));
  ASSERT_TRUE(wait_for_log("running navo start.ts"));
  stop_services(app());            // what a tray restart does first
  ensure_services_running(app());  // and then: a second start begins beside the first
  EXPECT_TRUE(snapshot().starting);

  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  ASSERT_TRUE(wait_for_log("start-up worker overtaken"));

  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "start-up worker overtaken"), 1);
  EXPECT_EQ(count_starting_with(lines, "running navo start.ts"), 2);
  // Overtaken during its start script, the first worker does not go on to the build.
  EXPECT_EQ(count_starting_with(lines, "running vite build"), 1);
  EXPECT_EQ(count_starting_with(lines, "main service spawned"), 1);
  EXPECT_EQ(count_starting_with(lines, "server processes spawned"), 1);
  EXPECT_EQ(count_starting_with(lines, "health check passed"), 1);
  // The first worker gave up before the second one ran its start script: never both at once.
  const auto found = positions_in_order(
      lines, {"running navo start.ts", "start-up worker overtaken", "running navo start.ts"});
  for (int position : found) EXPECT_NE(position, -1) << read_text(tray_log());

  const auto ops = main_ops();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.starting_message)),
            2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.building_frontend)),
            2);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), status_op(EN.starting_title, EN.starting_services)),
            1);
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
  begin(template_variant(
      "server/apps/index.ts",
      "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 3000);\n" + original));
  // Stopped once its wait has begun on screen: a stop that came between the record and that
  // status would rightly drop the status of the start it overtook.
  ASSERT_TRUE(wait_for_op(status_op(EN.starting_title, EN.waiting_health)));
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

// Holds the first workspace refresh inside ensure_workspace, under the refresh lock, until
// released (at the latest when it goes out of scope).
class HeldRefresh {
 public:
  HeldRefresh() {
    set_refresh_fault_hook([gate = gate_](RefreshStep step) -> Result<void> {
      if (step == RefreshStep::copy_template && !gate->entered.exchange(true)) {
        gate->inside.set_value();
        (void)gate->released.wait_for(120s);
      }
      return {};
    });
  }
  ~HeldRefresh() {
    release();
    set_refresh_fault_hook({});
  }
  bool wait_inside() {
    return gate_->inside.get_future().wait_for(240s) == std::future_status::ready;
  }
  void release() {
    if (!gate_->released_once.exchange(true)) gate_->release.set_value();
  }

 private:
  struct Gate {
    std::atomic<bool> entered{false}, released_once{false};
    std::promise<void> inside, release;
    std::shared_future<void> released = release.get_future().share();
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

bool is_status_op(const std::string& op) { return op.find("\"title\":\"") != std::string::npos; }

TEST_F(Overtaken, AStopWhileTheWorkspaceIsRefreshedEndsTheStartAtItsNextStep) {
  HeldRefresh refresh;
  begin();
  ASSERT_TRUE(refresh.wait_inside()) << read_text(tray_log());
  stop_services(app());  // the first step of a restart, a reset or a rollback
  const std::size_t after_stop = main_ops().size();
  // A rollback to a commit that does not exist: it waits for the refresh, stops again, fails
  // and starts nothing, so its failure must stay on the status page.
  ASSERT_TRUE(rollback_snapshot_command(app(), "0000000", "ROLLBACK"));
  refresh.release();

  ASSERT_TRUE(wait_for_log("start-up worker overtaken")) << read_text(tray_log());
  const auto failure_shown = [&] {
    const auto ops = main_ops();
    return std::any_of(ops.begin(), ops.end(), [](const std::string& op) {
      return is_status_op(op) && op.find(EN.rollback_failed) != std::string::npos;
    });
  };
  ASSERT_TRUE(eventually(failure_shown, 60s)) << read_text(tray_log());

  // The overtaken start showed nothing more and ran no child after the stop.
  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "running navo start.ts"), 0) << read_text(tray_log());
  EXPECT_EQ(count_starting_with(lines, "running vite build"), 0);
  EXPECT_EQ(count_starting_with(lines, "spawning main service"), 0);
  EXPECT_EQ(count_starting_with(lines, "services stopped"), 2);  // the test's and the rollback's
  const auto ops = main_ops();
  std::vector<std::string> statuses;
  std::copy_if(ops.begin() + static_cast<long>(after_stop), ops.end(), std::back_inserter(statuses),
               is_status_op);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_NE(statuses.front().find(EN.rollback_failed), std::string::npos);
  EXPECT_EQ(ops.back(), "focus");
  EXPECT_FALSE(snapshot().starting);
}

// Fails the first template copy with `error`, once the test has been told and lets it go on.
class FirstCopyFails {
 public:
  explicit FirstCopyFails(std::string error) {
    set_refresh_fault_hook(
        [gate = gate_, error = std::move(error)](RefreshStep step) -> Result<void> {
          if (step != RefreshStep::copy_template || gate->entered.exchange(true)) return {};
          gate->reached.set_value();
          (void)gate->go_on.wait_for(120s);
          return fail(error);
        });
  }
  ~FirstCopyFails() {
    go_on();
    set_refresh_fault_hook({});
  }
  bool wait_reached() {
    return gate_->reached.get_future().wait_for(240s) == std::future_status::ready;
  }
  void go_on() {
    if (!gate_->went_on.exchange(true)) gate_->release.set_value();
  }

 private:
  struct Gate {
    std::atomic<bool> entered{false}, went_on{false};
    std::promise<void> reached, release;
    std::shared_future<void> go_on = release.get_future().share();
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

std::vector<std::string> statuses_from(const std::vector<std::string>& ops, std::size_t from) {
  std::vector<std::string> statuses;
  std::copy_if(ops.begin() + static_cast<long>(from), ops.end(), std::back_inserter(statuses),
               is_status_op);
  return statuses;
}

TEST_F(Overtaken, AFailureHeldUpInAHealthRequestIsNotShownOverTheNewStart) {
  HeldAnswer main_health(9501);
  FirstCopyFails first_copy("template copy interrupted");
  begin();
  ASSERT_TRUE(first_copy.wait_reached()) << read_text(tray_log());
  ASSERT_TRUE(main_health.listen());
  first_copy.go_on();
  // The failed start has found itself current and now waits for the main service's health.
  ASSERT_TRUE(main_health.wait_held(120s)) << read_text(tray_log());
  stop_services(app());  // a tray restart: stop, then start again
  ensure_services_running(app());
  const std::size_t new_start = main_ops().size();
  ASSERT_EQ(statuses_from(main_ops(), 0).back(), status_op(EN.starting_title, EN.starting_message));
  main_health.release();

  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "service initialization failed: template copy interrupted"),
            1);
  // After the new start's first status only the new start's own reports reach the window.
  const auto ops = main_ops();
  EXPECT_EQ(statuses_from(ops, new_start),
            (std::vector<std::string>{status_op(EN.starting_title, EN.building_frontend),
                                      status_op(EN.starting_title, EN.starting_services),
                                      status_op(EN.starting_title, EN.waiting_health)}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), REDIRECT_OP), 1);
  EXPECT_EQ(ops.back(), "focus");
}

// Holds every read of the settings file, once it has read the file, until the test lets that
// read go on (all of them at the latest when it goes out of scope).
class HeldSettingsReads {
 public:
  HeldSettingsReads() {
    set_settings_read_hook([gate = gate_] {
      std::unique_lock hold(gate->mutex);
      const int index = ++gate->arrived;
      gate->changed.notify_all();
      gate->changed.wait_for(hold, 120s, [&] { return gate->allowed >= index; });
    });
  }
  ~HeldSettingsReads() {
    let_all_go();
    set_settings_read_hook({});
  }
  // Waits until the `count`th read is held.
  bool wait_held(int count) {
    std::unique_lock hold(gate_->mutex);
    return gate_->changed.wait_for(hold, 240s, [&] { return gate_->arrived >= count; });
  }
  // Lets the first `count` reads go on.
  void let_go(int count) {
    std::lock_guard hold(gate_->mutex);
    gate_->allowed = count;
    gate_->changed.notify_all();
  }
  // Lets every read go on, and every later one pass.
  void let_all_go() { let_go(std::numeric_limits<int>::max()); }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int allowed = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(Overtaken, AStartOvertakenWhileItReadsTheLocaleSettingWritesNoFile) {
  launch();
  const auto workspace = ensure_workspace(app());
  ASSERT_TRUE(workspace) << workspace.error().text;
  // No settings file: each start that reads none stores the locale, unless it has been
  // overtaken by then.
  const fs::path settings = locale_settings_path(*workspace);
  fs::remove(settings);
  HeldSettingsReads reads;
  ensure_services_running(app());
  ASSERT_TRUE(reads.wait_held(1)) << read_text(tray_log());
  stop_services(app());  // a tray restart: the new start waits for the old worker to end
  ensure_services_running(app());
  reads.let_go(1);  // the old start has read no locale

  // The new start prepares only once the old worker has ended, and then reads the settings file
  // in turn: the old one has ended without storing a locale or copying the overrides.
  ASSERT_TRUE(reads.wait_held(2)) << read_text(tray_log());
  EXPECT_FALSE(fs::exists(fs::symlink_status(settings)));
  auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "workspace ready: "), 2);
  EXPECT_EQ(count_starting_with(lines, "start-up worker overtaken"), 1);
  EXPECT_EQ(count_starting_with(lines, "applying locale overrides: "), 0);

  // The new start stores the locale.
  reads.let_all_go();
  ASSERT_TRUE(wait_for_log("health check passed")) << read_text(tray_log());
  ASSERT_TRUE(wait_for_main_service());
  EXPECT_EQ(read_settings_locale(settings), "en");
  lines = log();
  EXPECT_EQ(count_starting_with(lines, "applying locale overrides: "), 1);
  EXPECT_EQ(count_starting_with(lines, "overrides applied from "), 1);
}

}  // namespace
}  // namespace velmora::testing
