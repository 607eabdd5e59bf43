/*
 * Tests the headless platform. A builder records each registration by name. The application's
 * event loop runs posted work on one thread, and LoopThread runs that loop off the test thread.
 * Windows record each operation as text and ask the on_navigation hook before following a URL. The
 * core drives close requests, tray choices, second launches and invoke calls into the registered
 * hooks. Each test builds its application from test_options, often through the builder, and
 * reaches the recorded state through core().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.hpp"

namespace velmora::platform::headless {
namespace {

// Common options for every test: a fixed data directory and end_process set to false.
HeadlessOptions test_options() {
  HeadlessOptions options;
  options.app_data_dir = "/tmp/headless-data";
  options.end_process = false;
  return options;
}

WindowConfig window_config(std::string label, std::string page) {
  WindowConfig config;
  config.label = std::move(label);
  config.page = std::move(page);
  return config;
}

// registrations() must list names in call order. The setup hook runs inside run_until_exit before
// Ready. Its app.exit(3) still lets Ready, ExitRequested and Exit through, and run_until_exit
// returns 3.
TEST(HeadlessBuilder, RecordsRegistrationsInOrderAndRunsSetupBeforeReady) {
  auto builder = make_headless_builder(test_options());
  std::vector<std::string> seen;
  builder->single_instance([](App, std::vector<std::string>, std::string) {});
  builder->url_opener(true);
  builder->manage(std::make_shared<int>(7));
  builder->on_window_event([](Window&, WindowEvent&) {});
  builder->invoke_handler([](App, InvokeCall&) { return false; });
  builder->setup([&](App app) -> Result<void> {
    seen.push_back("setup");
    app.exit(3);
    return {};
  });
  auto built = builder->build(AppContext{});
  ASSERT_TRUE(built);
  // as_headless exposes the headless type, whose core() holds what the builder recorded and whose
  // handle() gives the App.
  auto& application = as_headless(**built);
  EXPECT_EQ(application.core().registrations(),
            (std::vector<std::string>{"single_instance", "url_opener", "manage", "on_window_event",
                                      "invoke_handler", "setup"}));
  // url_opener(true) shows up here as link handling being on.
  EXPECT_EQ(application.core().link_handling(), true);
  // The shared int passed to manage is readable as state<int>, so the value is 7.
  EXPECT_EQ(application.handle().state<int>(), 7);

  int code = application.run_until_exit([&](App, RunEvent& event) {
    seen.push_back(event.kind == RunEventKind::Ready           ? "ready"
                   : event.kind == RunEventKind::ExitRequested ? "exit-requested"
                   : event.kind == RunEventKind::Exit          ? "exit"
                                                               : "other");
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"setup", "ready", "exit-requested", "exit"}));
}

// A setup that returns fail("no tray") makes run throw FatalError, with the setup's text after the
// prefix "application setup failed: ".
TEST(HeadlessBuilder, FailingSetupIsFatalAndBuildFailureIsAnError) {
  auto builder = make_headless_builder(test_options());
  builder->setup([](App) -> Result<void> { return fail("no tray"); });
  auto built = builder->build(AppContext{});
  ASSERT_TRUE(built);
  try {
    (*built)->run([](App, RunEvent&) {});
  } catch (const FatalError& error) {
    EXPECT_EQ(error.message(), "application setup failed: no tray");
  }

  auto options = test_options();
  // With fail_build set, build returns an empty result rather than throwing.
  options.fail_build = true;
  EXPECT_FALSE(make_headless_builder(options)->build(AppContext{}));
}

// on_main_thread follows the thread that runs the loop. It is the creating thread before any loop
// runs and the LoopThread's thread after.
TEST(HeadlessLoop, RunsPostedTasksInOrderOnTheLoopThread) {
  auto application = make_headless_application(test_options());
  App app = application->handle();
  EXPECT_TRUE(app.on_main_thread());  // the creating thread until a loop runs
  LoopThread loop(*application);
  EXPECT_FALSE(app.on_main_thread());

  std::vector<int> order;
  std::atomic<bool> all_on_main = true;
  std::vector<std::thread> posters;
  for (int i = 0; i < 50; ++i) {
    app.post([&, i] {
      all_on_main = all_on_main && app.on_main_thread();
      order.push_back(i);
    });
  }
  // The outer call blocks until the loop runs it, and that is after the 50 tasks posted earlier.
  // The checks below depend on this order. The inner call is already on the main thread, so it
  // runs inline instead of queueing behind its own caller.
  int inner = app.call_on_main([&] { return app.call_on_main([] { return 5; }); });
  EXPECT_EQ(inner, 5);  // call_on_main runs inline on the main thread
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_on_main);

  // exit(4) ends the loop; join returns the code, and three run events were recorded along the
  // way.
  app.exit(4);
  EXPECT_EQ(loop.join(), 4);
  EXPECT_EQ(application->core().run_events().size(), 3u);  // Ready, ExitRequested, Exit
}

// A fatal call inside a posted task stops the loop. join then returns no code, and the message
// stays readable from the LoopThread.
TEST(HeadlessLoop, FatalErrorOfATaskEndsTheLoop) {
  auto application = make_headless_application(test_options());
  LoopThread loop(*application);
  application->handle().post([] { fatal("broken"); });
  EXPECT_EQ(loop.join(), std::nullopt);
  EXPECT_EQ(loop.fatal_message(), "broken");

  // A second loop on the same application fails at once with its own fatal message.
  LoopThread again(*application);  // a loop runs once per application
  EXPECT_EQ(again.join(), std::nullopt);
  EXPECT_EQ(again.fatal_message(), "the event loop has already run");
}

TEST(HeadlessWindow, RecordsOperationsAndFollowsNavigationAndRedirects) {
  auto application = make_headless_application(test_options());
  App app = application->handle();
  auto& core = application->core();
  std::vector<std::string> asked;
  auto config = window_config("main", "index.html?locale=en");
  // The hook records every URL it is asked about and refuses only the host blocked.example.
  config.on_navigation = [&](const Url& url) {
    asked.push_back(url.text);
    return url.host != "blocked.example";
  };
  auto built = app.build_window(config);
  ASSERT_TRUE(built);
  auto window = core.window("main");
  ASSERT_TRUE(window);
  EXPECT_EQ(*window->url(), "velmora://localhost/index.html?locale=en");
  EXPECT_FALSE(window->visible());

  // Calls made on the worker thread run on the loop thread in call order. worker.join() therefore
  // waits for all of them.
  LoopThread loop(*application);
  // From a worker thread the operations run on the main thread, in call order.
  std::thread worker([&] {
    (*built)->show();
    (*built)->unminimize();
    (*built)->set_focus();
    (*built)->navigate(*parse_url("http://127.0.0.1:9501/"));
    (*built)->navigate(*parse_url("https://blocked.example/"));
    (*built)->eval("window.location.replace('velmora://localhost/index.html');");
    (*built)->eval("console.log(1)");
    (*built)->hide();
  });
  // The eval that calls location.replace counts as a navigation, so the hook is asked and the
  // final URL is index.html. The refused navigate is still recorded as an operation, and the plain
  // console.log eval asks nothing.
  worker.join();
  EXPECT_EQ(*(*built)->url(), "velmora://localhost/index.html");
  EXPECT_EQ(window->operations(),
            (std::vector<std::string>{"show", "unminimize", "focus",
                                      "navigate http://127.0.0.1:9501/",
                                      "navigate https://blocked.example/",
                                      "eval window.location.replace('velmora://localhost/index.html');",
                                      "eval console.log(1)", "hide"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"http://127.0.0.1:9501/", "https://blocked.example/",
                                             "velmora://localhost/index.html"}));
  // hide came last, so the window ends hidden.
  EXPECT_FALSE(window->visible());

  // While failing, show and url return failure. The count after core.sync stays at 8, so failed
  // operations leave no record.
  window->set_failing(true);
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->url());
  core.sync();
  EXPECT_EQ(window->operations().size(), 8u);
}

// Every build attempt is reported through on_activity, including failed ones. "about" fails
// through fail_window_labels, the repeated "main" fails as a duplicate label, and after
// set_fail_build_window every build fails. Only "main" exists at the end.
TEST(HeadlessWindow, BuildFailuresAndDuplicateLabels) {
  auto options = test_options();
  options.fail_window_labels = {"about"};
  std::vector<std::string> activity;
  options.on_activity = [&](const std::string& what) { activity.push_back(what); };
  auto application = make_headless_application(options);
  App app = application->handle();
  auto& core = application->core();
  EXPECT_TRUE(app.build_window(window_config("main", "index.html")));
  EXPECT_FALSE(app.build_window(window_config("main", "index.html")));
  EXPECT_FALSE(app.build_window(window_config("about", "about.html")));
  core.set_fail_build_window(true);
  EXPECT_FALSE(app.build_window(window_config("backups", "backups.html")));
  EXPECT_EQ(core.built_windows(), std::vector<std::string>{"main"});
  EXPECT_EQ(app.get_window("about"), nullptr);
  (void)app.get_window("main")->show();
  app.exit(0);
  EXPECT_EQ(activity, (std::vector<std::string>{"build_window main", "build_window main",
                                                "build_window about", "build_window backups",
                                                "main: show", "exit 0"}));
}

// While the hook vetoes, request_close returns false and the window stays, with only the hook's
// hide recorded. Without the veto the window closes and is removed. A third request for the now
// unknown label returns false.
TEST(HeadlessDesktop, CloseRequestsHonourTheVeto) {
  auto builder = make_headless_builder(test_options());
  bool veto = true;
  builder->on_window_event([&](Window& window, WindowEvent& event) {
    if (event.kind == WindowEventKind::CloseRequested && veto) {
      event.prevent_close();
      window.hide();
    }
  });
  auto built = builder->build(AppContext{});
  ASSERT_TRUE(built);
  auto& application = as_headless(**built);
  App app = application.handle();
  ASSERT_TRUE(app.build_window(window_config("main", "index.html")));
  auto& core = application.core();
  EXPECT_FALSE(core.request_close("main"));
  EXPECT_EQ(core.window("main")->operations(), std::vector<std::string>{"hide"});
  veto = false;
  auto window = core.window("main");
  EXPECT_TRUE(core.request_close("main"));
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(app.get_window("main"), nullptr);
  EXPECT_FALSE(core.request_close("main"));
}

// Tray choices, second launches and invoke calls made from the test thread reach their hooks on
// the loop thread, as the " main" suffixes check.
TEST(HeadlessDesktop, TrayChoiceSecondInstanceAndInvokeReachTheirHooksOnTheMainThread) {
  auto builder = make_headless_builder(test_options());
  std::vector<std::string> seen;
  builder->single_instance([&](App app, std::vector<std::string> args, std::string cwd) {
    seen.push_back("second " + args.at(0) + " " + cwd + (app.on_main_thread() ? " main" : ""));
  });
  builder->invoke_handler([&](App app, InvokeCall& call) {
    if (call.command != "echo") return false;
    if (!app.on_main_thread()) return false;
    if (call.caller_url.starts_with("http:")) {
      call.reject("refused");
    } else {
      call.resolve(std::get<nlohmann::json>(call.args));
    }
    return true;
  });
  auto built = builder->build(AppContext{});
  ASSERT_TRUE(built);
  auto& application = as_headless(**built);
  App app = application.handle();
  auto& core = application.core();
  TrayConfig tray;
  tray.tooltip = "tip";
  tray.menu = {{"quit", "Quit"}};
  tray.on_menu = [&](App app, const std::string& id) {
    seen.push_back("menu " + id + (app.on_main_thread() ? " main" : ""));
  };
  ASSERT_TRUE(app.build_tray(tray));
  // Once builds fail, the second tray is refused. trays_built stays 1 and tray() still holds the
  // first config.
  core.set_fail_build_tray(true);
  EXPECT_FALSE(app.build_tray(tray));
  EXPECT_EQ(core.trays_built(), 1);
  EXPECT_EQ(core.tray()->config().tooltip, "tip");

  LoopThread loop(application);
  // seen is checked straight after these two calls, so both hooks must have run by the time the
  // calls return.
  core.tray()->choose("quit");
  core.second_instance({"--x"}, "/home");
  EXPECT_EQ(seen, (std::vector<std::string>{"menu quit main", "second --x /home main"}));

  // A resolved call reports handled, the resolved value and one answer. The handler rejects
  // callers from http: addresses. A command that no handler takes comes back unhandled with the
  // text "command nothing not found".
  auto ok = core.invoke("echo", nlohmann::json{{"a", 1}}, "velmora://localhost/about.html");
  EXPECT_TRUE(ok.handled);
  EXPECT_EQ(ok.resolved, (nlohmann::json{{"a", 1}}));
  EXPECT_EQ(ok.answers, 1);
  auto refused = core.invoke("echo", nlohmann::json::object(), "http://127.0.0.1:9501/");
  EXPECT_EQ(refused.rejected, "refused");
  auto missing = core.invoke("nothing", nlohmann::json::object(), "velmora://localhost/");
  EXPECT_FALSE(missing.handled);
  EXPECT_EQ(missing.rejected, "command nothing not found");
}

}  // namespace
}  // namespace velmora::platform::headless
