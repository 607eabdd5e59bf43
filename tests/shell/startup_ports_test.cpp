// Start-up, setup, the tray's service items and quit on the real ports 9501 and 9502: the whole
// program as run() wires it, on the headless desktop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "os/process.hpp"
#include "shell_sandbox.hpp"
#include "state/service_state.hpp"
#include "state/tray_state.hpp"
#include "workspace/locale.hpp"
#include "workspace/provision.hpp"
#include "workspace/texts.hpp"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using platform::RunEventKind;

// A loopback TCP connect that succeeds means something is listening on the port; each probe uses a
// fresh socket and closes it at once.
bool port_answers(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A process of its own serving `dir` on the port, as a leftover of an earlier run would listen.
class Listener {
 public:
  Listener(std::uint16_t port, const fs::path& dir) {
    os::SpawnOptions options;
    // Without the usual absolute path, the name is looked up on PATH.
    options.program = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    options.args = {"-m",        "http.server", std::to_string(port), "--bind",
                    "127.0.0.1", "--directory", dir.string()};
    auto spawned = os::spawn(options);
    if (!spawned) {
      ADD_FAILURE() << "python3 could not start: " << spawned.error().text;
      return;
    }
    child_ = std::move(*spawned);
    if (!eventually([&] { return port_answers(port); })) ADD_FAILURE() << "no listener on " << port;
  }
  // Kill and wait results are ignored, since the client's port clean-up may already have ended
  // this process.
  ~Listener() {
    (void)child_.kill();
    (void)child_.wait();
  }

 private:
  os::Child child_;
};

bool has_event(const platform::App& app, RunEventKind kind) {
  // Scans every run event the headless core has recorded so far.
  for (const auto& event : platform::headless::headless_core(app).run_events()) {
    if (event.kind == kind) return true;
  }
  return false;
}

// Where the port clean-up logged ending a process on `port`, at or after `from`.
std::size_t find_killed(const std::vector<std::string>& log, std::uint16_t port,
                        std::size_t from = 0) {
  // A message counts only if it ends with this suffix: for example "killed stale pid 42 on port
  // 9501" matches 9501 but not 9502. Each miss restarts the search one past the last hit.
  const std::string suffix = " on port " + std::to_string(port);
  for (auto at = find_log(log, "killed stale pid ", from); at != std::string::npos;
       at = find_log(log, "killed stale pid ", at + 1)) {
    if (log[at].ends_with(suffix)) return at;
  }
  return std::string::npos;
}

// Unlike count_log, this counts only from `from` on; tests take `from` as the log size just before
// an action, so only that action's lines count.
std::size_t count_from(const std::vector<std::string>& log, std::size_t from,
                       std::string_view prefix) {
  std::size_t count = 0;
  for (std::size_t i = from; i < log.size(); ++i) count += log[i].starts_with(prefix) ? 1 : 0;
  return count;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale is reset so each test picks its language anew from its options.
    reset_locale_for_testing();
    // The health files give each Listener something to serve at api/health and apps/health.
    fs::create_directories(served_ / "api");
    fs::create_directories(served_ / "apps");
    std::ofstream(served_ / "api" / "health") << "ok";
    std::ofstream(served_ / "apps" / "health") << "ok";
  }
  void TearDown() override {
    // Catches any Listener or service process left listening after the test.
    EXPECT_TRUE(eventually([] { return !port_answers(9501) && !port_answers(9502); }))
        << "a listener was left on 9501 or 9502";
    fs::remove_all(served_);
  }

  // Waits until the start that setup began has ended (here always early, in its preparation).
  static void wait_for_start(const platform::App& app) {
    EXPECT_TRUE(eventually([&] { return !lock_service_state(app)->starting; }));
  }

  ShellSandbox sandbox;
  // The sandbox is declared first, so it is constructed before this initializer uses its data
  // directory; served_ sits beside that directory.
  fs::path served_ = sandbox.data_dir().parent_path() / "served";
};

TEST_F(Startup, SetupBringsTheShellUpInItsOrder) {
  // Both ports are taken before start-up, so setup must kill these processes; they are optional so
  // they can be reset once the order has been checked.
  std::optional<Listener> stale_main(std::in_place, 9501, served_);
  std::optional<Listener> stale_apps(std::in_place, 9502, served_);
  auto options = sandbox.options();
  options.preferred_languages = {"zh-CN"};
  RunningShell shell(options);
  auto app = shell.app();
  ASSERT_TRUE(app);
  auto& core = platform::headless::headless_core(*app);
  // The Ready event means run() has got past setup into the event loop.
  ASSERT_TRUE(eventually([&] { return has_event(*app, RunEventKind::Ready); }));
  EXPECT_TRUE(core.setup_ran());
  EXPECT_EQ(core.registrations(),
            (std::vector<std::string>{"single_instance", "url_opener", "manage", "manage",
                                      "on_window_event", "invoke_handler", "setup"}));
  EXPECT_EQ(core.link_handling(), true);
  wait_for_start(*app);

  const auto log = sandbox.log();
  const auto stopped = find_log(log, "services stopped");
  const auto freed_main = find_killed(log, 9501);
  const auto freed_apps = find_killed(log, 9502);
  const auto main_built = find_log(log, "desktop: build_window main");
  const auto about_built = find_log(log, "desktop: build_window about");
  const auto tray_built = find_log(log, "desktop: build_tray");
  const auto started = find_log(log, "service initialization started");
  ASSERT_NE(started, std::string::npos) << "no start began";
  // The chain proves this order: stop, free 9501, free 9502, main window, about window, tray, then
  // the start. A missing message is npos, the largest value, so it fails the comparison where it
  // stands on the left.
  EXPECT_LT(stopped, freed_main);
  EXPECT_LT(freed_main, freed_apps);
  EXPECT_LT(freed_apps, main_built);
  EXPECT_LT(main_built, about_built);
  EXPECT_LT(about_built, tray_built);
  EXPECT_LT(tray_built, started);
  // The two searches agree only if no "desktop: main: " line comes before the tray was built, or
  // if there is none at all.
  EXPECT_EQ(find_log(log, "desktop: main: ", 0), find_log(log, "desktop: main: ", tray_built))
      << "main was touched before the tray existed";
  stale_main.reset();
  stale_apps.reset();

  // The locale was fixed first: pages and menu are Chinese; both windows were built hidden.
  auto main = core.window("main");
  auto about = core.window("about");
  ASSERT_TRUE(main && about);
  // The preferred "zh-CN" shows up as locale=zh on the page, and the tray menu's first item is in
  // Chinese as well.
  EXPECT_EQ(main->config().page, "index.html?locale=zh");
  EXPECT_FALSE(main->config().visible);
  EXPECT_FALSE(about->config().visible);
  EXPECT_FALSE(about->visible());
  ASSERT_TRUE(core.tray());
  EXPECT_EQ(core.tray()->config().menu.front().text, "打开");
  // The tray state holds the very tray the core built.
  EXPECT_EQ(app->state<TrayStateLock>().lock_or_fatal("poisoned")->tray, core.tray());

  app->exit(0);
  // The exit(0) asked of the loop comes back from run() as exit code 0.
  EXPECT_EQ(shell.wait().exit_code, 0);
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The names of the staging directories beside the workspace.
std::set<std::string> staging_dirs(const fs::path& data) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overloads turn a missing or unreadable directory into an empty set. Only
  // directories named with the dashed prefix count, so the directory ".workspace-staging" and the
  // file ".workspace-staging-400" are left out.
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".workspace-staging-") && it->is_directory(ec)) names.insert(name);
  }
  return names;
}

// What runs of the client that were killed left beside the workspace: a reset's parked
// workspace and a refresh's template copy go at start-up, in the background; the start's own
// refresh, held with its staging directory made until they have gone, keeps that directory; a
// killed refresh's preserve directory is brought back, and names that are not staging
// directories stay.
TEST_F(Startup, StagingLeftoversOfAKilledRunGoWhileTheStartKeepsItsOwn) {
  const fs::path data = sandbox.data_dir();
  const std::set<std::string> planted = {".workspace-staging-100", ".workspace-staging-200"};
  // The numbers lay 2000 files out over 20 subdirectories (i / 100 runs from 0 to 19), giving the
  // background clean-up a large tree to remove.
  for (int i = 0; i < 2000; ++i) {
    write_file(data / ".workspace-staging-100/workspace/files" / std::to_string(i / 100) /
                   ("user-" + std::to_string(i)),
               "the user's");
  }
  write_file(data / ".workspace-staging-200/package.json", "{}");
  write_file(data / ".workspace-preserve-300/apps/kept.json", "{}");
  fs::create_directories(data / ".workspace-staging");
  write_file(data / ".workspace-staging-400", "a file");

  struct Seen {
    std::atomic<bool> held{false}, own_kept{false};
  };
  auto seen = std::make_shared<Seen>();
  // The hook acts only on the first copy_template step, since exchange returns the earlier value
  // and later calls pass straight through. own() lists the staging directories that were not
  // planted. The hook waits until both planted ones are gone, waits 200 ms more, then records
  // whether exactly one own directory existed and is still there.
  set_refresh_fault_hook([seen, data, planted](RefreshStep step) -> Result<void> {
    if (step != RefreshStep::copy_template || seen->held.exchange(true)) return {};
    const auto own = [&] {
      std::set<std::string> names = staging_dirs(data);
      for (const auto& name : planted) names.erase(name);
      return names;
    };
    const auto before = own();
    (void)eventually([&] {
      return !fs::exists(data / ".workspace-staging-100") &&
             !fs::exists(data / ".workspace-staging-200");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    seen->own_kept = before.size() == 1 && own() == before;
    // Returning an empty result lets the refresh go on.
    return {};
  });
  RunningShell shell(sandbox.options());
  auto app = shell.app();
  ASSERT_TRUE(app);
  // The start ends early, in its preparation (the sandbox's template has no Node).
  EXPECT_TRUE(eventually([&] {
    return find_log(sandbox.log(), "service initialization failed") != std::string::npos;
  }));
  // The hook is cleared so that no later code runs into it.
  set_refresh_fault_hook({});

  EXPECT_TRUE(seen->held);
  EXPECT_TRUE(seen->own_kept) << "the start's own staging directory was touched";
  EXPECT_NE(find_log(sandbox.log(), "workspace refreshed from template in "), std::string::npos);
  // Once the refresh has finished, no staging directory is left at all, not even the start's own.
  EXPECT_EQ(staging_dirs(data), std::set<std::string>{});
  // The killed refresh's preserve directory was brought back into the workspace.
  EXPECT_TRUE(fs::exists(sandbox.workspace() / "apps/kept.json"));
  EXPECT_TRUE(fs::is_directory(data / ".workspace-staging"));
  EXPECT_TRUE(fs::is_regular_file(data / ".workspace-staging-400"));

  app->exit(0);
  EXPECT_EQ(shell.wait().exit_code, 0);
}

TEST_F(Startup, ATrayThatCannotBeBuiltEndsStartUpBeforeAnyServiceStarts) {
  auto options = sandbox.options();
  // The headless desktop is told to fail the tray's build, which setup reports as fatal.
  options.fail_build_tray = true;
  RunningShell shell(options);
  auto outcome = shell.wait();
  EXPECT_EQ(outcome.fatal, "application setup failed: failed to build the tray icon");
  auto app = shell.app();
  ASSERT_TRUE(app);
  auto& core = platform::headless::headless_core(*app);
  // Both windows were built before the tray failed, and neither the main window's visibility nor
  // its operations were ever touched.
  EXPECT_EQ(core.built_windows(), (std::vector<std::string>{"main", "about"}));
  EXPECT_FALSE(core.window("main")->visible());
  EXPECT_EQ(core.trays_built(), 0);
  EXPECT_FALSE(has_event(*app, RunEventKind::Ready));
  EXPECT_EQ(sandbox.count_log("service initialization started"), 0u);
  EXPECT_EQ(sandbox.count_log("spawning"), 0u);
  EXPECT_EQ(sandbox.count_log("services stopped"), 1u);  // setup's own stop, before the windows
  EXPECT_FALSE(lock_service_state(*app)->starting);
  EXPECT_TRUE(core.window("main")->operations().empty());
}

TEST_F(Startup, QuitStopsAndFreesThreeTimesAndExitsWithZero) {
  RunningShell shell(sandbox.options());
  auto app = shell.app();
  ASSERT_TRUE(app);
  auto& core = platform::headless::headless_core(*app);
  ASSERT_TRUE(eventually([&] { return has_event(*app, RunEventKind::Ready); }));
  wait_for_start(*app);
  // This listener starts only after the start has ended, so only quit's clean-up can free the
  // port.
  Listener stale(9501, served_);
  const auto mark = sandbox.log().size();

  core.tray()->choose("quit");
  auto outcome = shell.wait();
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(outcome.fatal);

  const auto log = sandbox.log();
  // Exactly three stops follow the quit: one before the port is freed and two after the exit
  // request.
  EXPECT_EQ(count_from(log, mark, "services stopped"), 3u);
  const auto first_stop = find_log(log, "services stopped", mark);
  const auto freed = find_killed(log, 9501, mark);
  const auto exit_asked = find_log(log, "desktop: exit 0", mark);
  EXPECT_LT(first_stop, freed);
  EXPECT_LT(freed, exit_asked);
  EXPECT_EQ(count_from(log, exit_asked, "services stopped"), 2u);  // exit request, final exit
  auto events = core.run_events();
  // Ready was awaited above, and events 1 and 2 are not Ready, so events[0] is the Ready event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].kind, RunEventKind::ExitRequested);
  EXPECT_EQ(events[2].kind, RunEventKind::Exit);
  EXPECT_EQ(events[2].exit_code, 0);
}

TEST_F(Startup, OpenAndRestartGoThroughTheSupervisor) {
  // build() registers no setup hook, so the test makes the windows and the tray itself, and
  // LoopThread runs the event loop.
  auto& application = sandbox.build();
  auto app = application.handle();
  auto& core = application.core();
  platform::headless::LoopThread loop(application);
  precreate_windows(app);
  ASSERT_TRUE(build_tray(app));
  auto main = core.window("main");

  // Healthy services: open only brings the main service forward.
  {
    // These listeners live only in this block; leaving it kills them, so the next part finds the
    // services down.
    Listener main_service(9501, served_);
    Listener apps_service(9502, served_);
    const auto mark = sandbox.log().size();
    core.tray()->choose("open");
    core.sync();
    EXPECT_EQ(main->current_url(), "http://127.0.0.1:9501");
    EXPECT_TRUE(main->visible());
    EXPECT_EQ(count_from(sandbox.log(), mark, "services stopped"), 0u);
    EXPECT_EQ(count_from(sandbox.log(), mark, "service initialization started"), 0u);
  }

  // Services down: open begins a start and the status page comes back.
  ASSERT_TRUE(eventually([] { return !port_answers(9501); }));
  auto mark = sandbox.log().size();
  core.tray()->choose("open");
  core.sync();
  EXPECT_TRUE(eventually(
      [&] { return count_from(sandbox.log(), mark, "service initialization started") == 1; }));
  EXPECT_EQ(count_from(sandbox.log(), mark, "services stopped"), 0u);
  // The main window is shown the status page rather than the service.
  EXPECT_TRUE(main->current_url().starts_with("velmora://localhost/index.html"));
  wait_for_start(app);

  // Restart: stop and free first, then a new start.
  Listener stale(9502, served_);
  mark = sandbox.log().size();
  core.tray()->choose("restart");
  core.sync();
  auto log = sandbox.log();
  const auto stopped = find_log(log, "services stopped", mark);
  const auto freed = find_killed(log, 9502, mark);
  EXPECT_LT(stopped, freed);
  EXPECT_TRUE(eventually(
      [&] { return count_from(sandbox.log(), mark, "service initialization started") == 1; }));
  wait_for_start(app);
}

TEST_F(Startup, ResetAndRollbackFromThePagesResolveWithNull) {
  auto& application = sandbox.build();
  auto& core = application.core();
  platform::headless::LoopThread loop(application);
  const std::string page = "velmora://localhost/backups.html?locale=en";
  ASSERT_TRUE(core.invoke("list_snapshots_command", nlohmann::json::object(), page).resolved);
  // A change in the workspace gives the snapshot something to record.
  std::ofstream(sandbox.workspace() / "file.txt") << "1";
  auto created = core.invoke("create_snapshot_command", nlohmann::json::object(), page);
  ASSERT_TRUE(created.resolved);
  auto listed = core.invoke("list_snapshots_command", nlohmann::json::object(), page);
  ASSERT_TRUE(listed.resolved && !listed.resolved->empty());
  // The newest snapshot is listed first here, and its hash is what rollback takes.
  const std::string hash = listed.resolved->at(0).at("hash");

  auto rolled = core.invoke("rollback_snapshot_command",
                            nlohmann::json{{"hash", hash}, {"confirmation", " ROLLBACK "}}, page);
  EXPECT_EQ(rolled.resolved, nlohmann::json(nullptr)) << rolled.rejected.value_or("");
  // The rollback's stop runs in the background, hence the polling.
  EXPECT_TRUE(eventually([&] { return sandbox.count_log("services stopped") >= 2; }));

  auto reset = core.invoke("reset_local_data_command", nlohmann::json::object(),
                           "velmora://localhost/about.html?locale=en");
  EXPECT_EQ(reset.resolved, nlohmann::json(nullptr)) << reset.rejected.value_or("");
  // The reset call was answered exactly once.
  EXPECT_EQ(reset.answers, 1);
  wait_for_start(application.handle());
}

}  // namespace
}  // namespace velmora::testing
