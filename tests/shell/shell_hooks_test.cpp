// The shell's hooks and tray actions that leave the services and ports alone: the tray menu, the
// about and backups items, close requests, second launches, the context thread and a failing build.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "context/tray_icon.hpp"
#include "lib/run.hpp"
#include "lib/tray.hpp"
#include "lib/windows.hpp"
#include "shell_sandbox.hpp"
#include "workspace/locale.hpp"

namespace velmora::testing {
namespace {

using Ops = std::vector<std::string>;

// The script that the about window should receive: the version as compact JSON inside the guarded
// call. The "eval" prefix is how the window records the operation.
const std::string ABOUT_EVAL =
    R"(eval window.__NAVO_ABOUT_SET__ && window.__NAVO_ABOUT_SET__({"clientVersion":"0.1.150"});)";

class ShellHooks : public ::testing::Test {
 protected:
  void SetUp() override { reset_locale_for_testing(); }
  ShellSandbox sandbox;
};

TEST_F(ShellHooks, TrayMenuFollowsTheLanguageAndKeepsTheProductNameAsTooltip) {
  struct Case {
    const char* locale;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"en", {"Open", "Restart", "Backups", "About", "Quit"}},
      {"zh", {"打开", "重启", "备份", "关于", "退出"}},
  };
  for (const auto& c : cases) {
    // Each case resets first, so the locale set by the previous case is not kept.
    reset_locale_for_testing();
    set_locale_once(c.locale);
    auto items = tray_menu_items();
    ASSERT_EQ(items.size(), 5u) << c.locale;
    // The ids stay the same in every language. Only the texts change.
    const std::vector<std::string> ids = {"open", "restart", "backup", "about", "quit"};
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].id, ids[i]) << c.locale;
      EXPECT_EQ(items[i].text, c.texts[i]) << c.locale;
      EXPECT_TRUE(items[i].enabled) << c.locale;
    }
  }

  // The tray is built after the loop, while zh is still the locale. That is why the menu checked
  // below ends in the Chinese text.
  auto& application = sandbox.build();
  ASSERT_TRUE(build_tray(application.handle()));
  auto tray = application.core().tray();
  ASSERT_TRUE(tray);
  const auto& config = tray->config();
  EXPECT_EQ(config.tooltip, "Velmora");
  EXPECT_EQ(config.icon.width, 64u);
  EXPECT_EQ(config.icon.height, 64u);
  // The icon is 64 × 64 pixels at 4 bytes each, which is 16384 bytes.
  EXPECT_EQ(config.icon.rgba.size(), 16384u);
  // The tray uses the embedded icon buffer itself, since the data pointers are equal.
  EXPECT_EQ(config.icon.rgba.data(), TRAY_ICON_RGBA.data());
  EXPECT_FALSE(config.icon_as_template);
  EXPECT_TRUE(config.menu_on_left_click);
  EXPECT_EQ(config.menu.back().text, "退出");  // texts of the language at build time
  EXPECT_TRUE(config.on_menu);

  // With the sandbox failing tray creation, build_tray returns an error with fixed text instead of
  // throwing.
  application.core().set_fail_build_tray(true);
  auto failed = build_tray(application.handle());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "failed to build the tray icon");
}

TEST(AboutPayload, IsCompactJsonInsideTheGuardedCall) {
  EXPECT_EQ(about_payload_text(AboutPayload{"0.1.150"}), R"({"clientVersion":"0.1.150"})");
  // The byte 0xff is not valid UTF-8, so serialisation fails and the payload falls back to an
  // empty object.
  EXPECT_EQ(about_payload_text(AboutPayload{"\xff"}), "{}");  // not serialisable
  EXPECT_EQ(about_script("{}"),
            "window.__NAVO_ABOUT_SET__ && window.__NAVO_ABOUT_SET__({});");
}

TEST_F(ShellHooks, AboutSendsTheVersionAndBringsTheSameWindowForwardEachTime) {
  auto& application = sandbox.build();
  auto& core = application.core();
  ASSERT_TRUE(build_tray(application.handle()));
  core.tray()->choose("about");
  auto about = core.window("about");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->config().title, "About");
  EXPECT_EQ(about->config().page, "about.html?locale=en");
  EXPECT_EQ(about->config().width, 440);
  EXPECT_EQ(about->config().height, 470);
  EXPECT_FALSE(about->config().resizable);
  // On the first choice the version script runs before the window is shown, unminimized and
  // focused.
  EXPECT_EQ(about->operations(), (Ops{ABOUT_EVAL, "show", "unminimize", "focus"}));

  // request_close returns false, which keeps the window open. Closing the about window only hides
  // it, as the "hide" operation below shows.
  EXPECT_FALSE(core.request_close("about"));  // closing only hides it
  about->set_minimized(true);
  core.tray()->choose("about");
  // The second choice reuses the same window, so there is one build and the same four steps
  // repeat.
  EXPECT_EQ(core.window_builds("about"), 1);
  EXPECT_EQ(about->operations(), (Ops{ABOUT_EVAL, "show", "unminimize", "focus", "hide",
                                      ABOUT_EVAL, "show", "unminimize", "focus"}));
  EXPECT_TRUE(about->visible());
  EXPECT_FALSE(about->minimized());
}

TEST_F(ShellHooks, BackupShowsAndFocusesButDoesNotUnminimize) {
  auto& application = sandbox.build();
  auto& core = application.core();
  ASSERT_TRUE(build_tray(application.handle()));
  core.tray()->choose("backup");
  auto backups = core.window("backups");
  ASSERT_TRUE(backups);
  EXPECT_EQ(backups->config().title, "Backups");
  EXPECT_EQ(backups->config().page, "backups.html?locale=en");
  EXPECT_EQ(backups->config().width, 760);
  EXPECT_EQ(backups->config().height, 640);
  EXPECT_TRUE(backups->config().resizable);
  backups->set_minimized(true);
  core.tray()->choose("backup");
  EXPECT_EQ(core.window_builds("backups"), 1);
  // The backups item only shows and focuses. A minimized backups window stays minimized.
  EXPECT_EQ(backups->operations(), (Ops{"show", "focus", "show", "focus"}));
  EXPECT_TRUE(backups->minimized());
}

TEST_F(ShellHooks, AWindowThatCannotBeBuiltEndsTheItemQuietly) {
  auto& application = sandbox.build([](auto& options) { options.fail_build_window = true; });
  auto& core = application.core();
  ASSERT_TRUE(build_tray(application.handle()));
  core.tray()->choose("about");
  core.tray()->choose("backup");
  // When the window build fails, nothing is built and no run event, such as an exit, is raised.
  EXPECT_TRUE(core.built_windows().empty());
  EXPECT_TRUE(core.run_events().empty());
}

TEST_F(ShellHooks, OtherIdsDoNothing) {
  auto& application = sandbox.build();
  auto& core = application.core();
  ASSERT_TRUE(build_tray(application.handle()));
  // Ids are matched exactly. A change in case, a plural, or padding with a space or newline does
  // nothing.
  for (const char* id : {"Open", "QUIT", "About", "backups", "open ", "", "quit\n"}) {
    core.tray()->choose(id);
  }
  EXPECT_TRUE(core.built_windows().empty());
  EXPECT_TRUE(core.run_events().empty());
  EXPECT_TRUE(core.opened_urls().empty());
  // Only the tray build itself was logged.
  EXPECT_EQ(sandbox.log(), std::vector<std::string>{"desktop: build_tray"});
}

TEST_F(ShellHooks, RunEventsOtherThanTheExitDoNothing) {
  auto& application = sandbox.build();
  for (auto kind : {platform::RunEventKind::Ready, platform::RunEventKind::Other}) {
    platform::RunEvent event{kind};
    handle_run_event(application.handle(), event);
  }
  // Ready and Other events are ignored: nothing reaches the sandbox log.
  EXPECT_TRUE(sandbox.log().empty());
}

TEST_F(ShellHooks, CloseRequestsOnlyHide) {
  auto& application = sandbox.build();
  auto& core = application.core();
  precreate_windows(application.handle());
  ASSERT_TRUE(ensure_aux_window(application.handle(), "backups", "Backups", "backups.html", 760,
                                640, true));
  for (const char* label : {"main", "about", "backups"}) {
    auto window = core.window(label);
    ASSERT_TRUE(window) << label;
    (void)window->show();
    // For each label, a close request is refused and the window is hidden, not closed. The handle
    // still returns the same window object.
    EXPECT_FALSE(core.request_close(label)) << label;
    EXPECT_FALSE(window->closed()) << label;
    EXPECT_FALSE(window->visible()) << label;
    EXPECT_EQ(window->operations(), (Ops{"show", "hide"})) << label;
    EXPECT_EQ(application.handle().get_window(label), window) << label;
  }
}

TEST_F(ShellHooks, SecondLaunchBringsMainForwardAndNeverCreatesIt) {
  auto& application = sandbox.build();
  auto& core = application.core();
  // Before windows exist, a second launch creates nothing.
  core.second_instance({"--anything"}, "/");
  EXPECT_TRUE(core.built_windows().empty());

  precreate_windows(application.handle());
  auto main = core.window("main");
  ASSERT_TRUE(main);
  main->set_url("http://127.0.0.1:9501/dashboard");  // also when it shows the main service
  main->set_minimized(true);
  core.second_instance({"--anything"}, "/");
  EXPECT_EQ(main->operations(), (Ops{"show", "unminimize", "focus"}));
  EXPECT_TRUE(main->visible());
  EXPECT_FALSE(main->minimized());
  EXPECT_TRUE(main->focused());
  // Bringing the window forward does not navigate, so the service URL it showed is kept.
  EXPECT_EQ(main->current_url(), "http://127.0.0.1:9501/dashboard");
  EXPECT_TRUE(core.window("about")->operations().empty());

  main->set_failing(true);  // every step fails; the hand-over still ends quietly
  core.second_instance({}, "/");
  // Even when every step fails, the hand-over raises nothing and builds no second main window.
  EXPECT_EQ(core.window_builds("main"), 1);
}

// Reads the calling thread's stack size through the GNU pthread_getattr_np. The attributes are
// destroyed after the read.
std::size_t current_stack_size() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

TEST(ContextThread, RunsOnAnEightMebibyteStackAndReportsAFailure) {
  std::size_t stack = 0;
  // Linux thread names hold at most 15 characters plus the terminating NUL, so 16 bytes are
  // enough.
  std::string name(16, '\0');
  auto context = run_on_context_thread([&] {
    stack = current_stack_size();
    pthread_getname_np(pthread_self(), name.data(), name.size());
    platform::AppContext built;
    built.config.identifier = "made on the thread";
    return built;
  });
  ASSERT_TRUE(context);
  EXPECT_EQ(context->config.identifier, "made on the thread");
  // 8388608 is 8 × 1024 × 1024 bytes.
  EXPECT_GE(stack, 8388608u);
  EXPECT_EQ(name.c_str(), std::string("velmora-context"));

  // fatal inside the closure gives an empty result here instead of ending the process. Compare the
  // death test below.
  EXPECT_FALSE(run_on_context_thread([]() -> platform::AppContext { fatal("no pages"); }));

  auto real = build_context_on_thread();
  EXPECT_FALSE(real.config.identifier.empty());
  // A patch of 150 matches the "0.1.150" that the about window receives.
  EXPECT_EQ(real.identity.version.patch, 150u);
}

TEST(ContextThreadDeathTest, AFailedContextWritesOneLineAndExitsWith101) {
  // The threadsafe style re-runs the test binary for the child, instead of forking a process that
  // already started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this form, a failed context writes exactly one line to stderr, with the fatal message
  // appended, and exits with code 101.
  EXPECT_EXIT(build_context_on_thread([]() -> platform::AppContext { fatal("no pages"); }),
              ::testing::ExitedWithCode(101),
              "^the generated application context failed during creation: no pages\n$");
}

TEST_F(ShellHooks, AFailingBuildIsFatalBeforeAnythingRuns) {
  auto options = sandbox.options();
  options.fail_build = true;
  RunningShell shell(options);
  // When the build fails, no app exists. The outcome carries the fatal text, and nothing was
  // logged before it.
  EXPECT_FALSE(shell.app());
  auto outcome = shell.wait();
  EXPECT_EQ(outcome.fatal, "error while building Velmora: failed to build the application");
  EXPECT_TRUE(sandbox.log().empty());
}

}  // namespace
}  // namespace velmora::testing
