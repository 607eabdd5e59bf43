// Spawning and stopping the service processes, and the supervisor's decisions that start nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include "service_fixture.hpp"
#include "workspace/service_processes.hpp"
#include "workspace/supervisor.hpp"

namespace velmora::testing {
namespace {

// English shell texts; every expected status operation in these tests is built from them.
const ShellTexts& EN = SHELL_TEXTS_EN;

// Signal 0 sends nothing and only reports whether the id can be signalled, so an unreaped zombie
// still counts as running here, unlike process_alive below.
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0; }

// A child that lives for 30 seconds, longer than any test here needs; EXPECT rather than ASSERT is
// used because the function returns a value.
os::Child sleeping_child() {
  os::SpawnOptions options;
  options.program = "sleep";
  options.args = {"30"};
  auto child = os::spawn(options);
  EXPECT_TRUE(child.has_value());
  return std::move(*child);
}

using ServiceProcesses = ServiceFixture;

// One live child and one already reaped child are recorded with starting set; a single stop must
// end the live one, clear both records and starting, and raise the generation by exactly one.
TEST_F(ServiceProcesses, StopEndsWhatIsRecordedClearsStartingAndLogsEveryTime) {
  start_app();
  os::Child running = sleeping_child();
  os::Child exited = sleeping_child();
  const pid_t running_pid = running.id();
  // The second child is killed and waited for before it is recorded, so stop_services meets a
  // record whose process is already gone.
  ASSERT_TRUE(exited.kill().has_value());
  ASSERT_TRUE(exited.wait().has_value());
  {
    // The state stays locked only inside this block and is released before stop_services runs.
    auto state = lock_service_state(app());
    state->main_process = std::move(running);
    state->apps_process = std::move(exited);
    state->starting = true;
  }
  // The generation is read before the stop, so the later comparison shows exactly one increment.
  const auto before = snapshot().generation;
  stop_services(app());
  EXPECT_FALSE(process_runs(running_pid));
  auto after = snapshot();
  EXPECT_FALSE(after.starting);
  EXPECT_FALSE(after.main_pid || after.apps_pid);
  EXPECT_EQ(after.generation, before + 1);  // a start under way is overtaken

  stop_services(app());  // nothing recorded: still one line
  // Each call logs its own line, so two identical lines are expected even though the second stop
  // had nothing recorded.
  EXPECT_EQ(log(), (std::vector<std::string>{"services stopped", "services stopped"}));
}

TEST_F(ServiceProcesses, StopNeverEndsAProcessThatIsNotAnUnreapedChildByItsId) {
  // A process that is not (or no longer) our child, as an id recorded after its reaping may be.
  os::SpawnOptions options;
  options.program = "sh";
  // The shell backgrounds sleep, prints its id and exits, so sleep is not a child of this process.
  // The output is redirected so the backgrounded sleep does not hold the captured output open.
  options.args = {"-c", "sleep 30 >/dev/null 2>&1 & echo $!"};
  auto started = os::run_captured(options);
  ASSERT_TRUE(started.has_value());
  // stoi reads the leading digits and stops at the newline that echo appends.
  const pid_t stranger = std::stoi(started->out);
  ASSERT_TRUE(process_runs(stranger));

  start_app();
  {
    auto state = lock_service_state(app());
    // A Child built from a bare id stands for a record whose process is not an unreaped child of
    // ours.
    state->main_process = os::Child(stranger);
  }
  stop_services(app());
  // The stranger must survive the stop, yet its record is cleared all the same.
  EXPECT_TRUE(process_runs(stranger));
  EXPECT_FALSE(snapshot().main_pid.has_value());
  ::kill(stranger, SIGKILL);
}

// Whether the process runs; a zombie waiting for its reaper has ended.
bool process_alive(pid_t pid) {
  // /proc/<pid>/stat reads "pid (comm) S ...". rfind is used because comm may itself contain ')'.
  // The state letter sits two bytes after the last ')'. An empty read for a vanished process gives
  // npos and so false.
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(ServiceProcesses, StopEndsARecordedServerWithTheProcessesItStarted) {
  // As the tsx runner does: the recorded process starts the one that serves and waits for it.
  const fs::path pid_file = root() / "server.pid";
  os::SpawnOptions options;
  options.program = "sh";
  // $0 receives the pid-file path passed after the script. Sleep stands for the server: its id is
  // written, then the shell waits on it as a runner would.
  options.args = {"-c", "sleep 30 & echo $! > \"$0\"; wait", pid_file.string()};
  auto runner = os::spawn(options);
  ASSERT_TRUE(runner.has_value());
  // The trailing newline shows that echo has finished writing, so the id read next is complete.
  ASSERT_TRUE(eventually([&] { return read_text(pid_file).ends_with('\n'); }, 10s));
  const pid_t server = std::stoi(read_text(pid_file));
  ASSERT_TRUE(process_alive(server));

  start_app();
  {
    auto state = lock_service_state(app());
    state->main_process = std::move(*runner);
  }
  stop_services(app());  // no port is freed here
  // The server is a grandchild, so only the stop itself can end it; process_alive treats a zombie
  // as ended, so it does not matter who reaps it.
  EXPECT_TRUE(eventually([&] { return !process_alive(server); }, 10s));
}

TEST_F(ServiceProcesses, AMissingNodeFailsTheSpawnAfterItsFirstLine) {
  const fs::path resources = root() / "no-node";
  link_bundle_into(resources);
  // Without the node binary, spawning fails with the ENOENT text, and only the first "spawning"
  // line gets logged.
  fs::remove(resources / "resources" / "vendor" / "node" / "node");
  start_app(resources);

  auto spawned = spawn_services(app(), bundle_dir() / "resources" / "navo");
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().text, "No such file or directory");
  const auto lines = log();
  ASSERT_EQ(lines.size(), 1U);
  // The logged node path comes from the resources given to start_app, not from the bundle passed
  // to spawn_services.
  EXPECT_TRUE(lines[0].starts_with("spawning main service: node=" +
                                   (resources / "resources/vendor/node/node").string()));
}

TEST_F(ServiceProcesses, AnAppsLogThatCannotBeOpenedEndsTheMainServer) {
  start_app();
  // A directory at the apps log path makes opening it fail with EISDIR, after the main service has
  // already been spawned.
  fs::create_directories(data_dir() / "logs" / "server-apps.log");  // a directory: not openable

  auto spawned = spawn_services(app(), bundle_dir() / "resources" / "navo");
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().text, "Is a directory");
  const auto lines = log();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[0].starts_with("spawning main service: "));
  ASSERT_TRUE(lines[1].starts_with("main service spawned: pid="));
  // The main server's id is parsed from the log line after its fixed prefix.
  const pid_t main_pid = std::stoi(lines[1].substr(std::string("main service spawned: pid=").size()));
  // process_runs is false for a zombie too, so this shows that the main server was both ended and
  // reaped.
  EXPECT_FALSE(process_runs(main_pid));  // ended and reaped
}

TEST_F(ServiceProcesses, ARequestDuringAStartOrWhileServicesAreRecordedStartsNothing) {
  start_app();
  {
    auto state = lock_service_state(app());
    state->starting = true;
  }
  const auto generation = snapshot().generation;
  // While starting is set, a request only shows the init_in_progress status.
  ensure_services_running(app());
  EXPECT_EQ(main_ops(), (std::vector<std::string>{status_op(EN.starting_title, EN.init_in_progress),
                                                  "show", "unminimize", "focus"}));
  {
    auto state = lock_service_state(app());
    state->starting = false;
    // With both services recorded and no start under way, a request shows waiting_ready. The
    // unchanged generation and empty log below show that nothing was started or stopped.
    state->main_process = sleeping_child();
    state->apps_process = sleeping_child();
  }
  // Clearing the operations lets the next expectation see only what the second request did.
  headless().core().window("main")->clear_operations();
  ensure_services_running(app());
  EXPECT_EQ(main_ops(), (std::vector<std::string>{status_op(EN.starting_title, EN.waiting_ready),
                                                  "show", "unminimize", "focus"}));
  EXPECT_EQ(snapshot().generation, generation);
  EXPECT_TRUE(log().empty());
  // Ends the two sleeping children recorded above.
  stop_services(app());
}

TEST_F(ServiceProcesses, APreparationErrorIsReportedAsAFailedStart) {
  const fs::path resources = root() / "no-modules";
  link_bundle_into(resources);
  // Removing node_modules from the template makes workspace preparation fail on the worker; the
  // failure must surface as a failed-start status with the state cleared.
  fs::remove_all(resources / "resources" / "navo" / "node_modules");
  start_app(resources);
  ensure_services_running(app());

  const std::string error = "workspace node_modules missing (" +
                            (data_dir() / "workspace" / "node_modules").string() + ")";
  const std::string failed = status_op(EN.startup_failed_title, "Startup failed: " + error);
  // The start runs on a worker, so the test polls for up to 120 seconds and prints the tray log if
  // the status never arrives.
  ASSERT_TRUE(wait_for_op(failed, 120s)) << read_text(tray_log());
  EXPECT_EQ(main_ops().front(), status_op(EN.starting_title, EN.starting_message));
  EXPECT_EQ(log().back(), "service initialization failed: " + error);
  const auto state = snapshot();
  EXPECT_FALSE(state.starting);
  EXPECT_FALSE(state.main_pid || state.apps_pid);
}

}  // namespace
}  // namespace velmora::testing
