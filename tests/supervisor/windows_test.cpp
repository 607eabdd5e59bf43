// The shell's windows on the headless desktop: how they are built, the navigation filter of
// `main`, and what show_status and show_main_window do to it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lib/scripts.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "platform/headless/headless.hpp"
#include "workspace/locale.hpp"

namespace velmora {
namespace {

using platform::headless::HeadlessApplication;
using platform::headless::HeadlessOptions;
using platform::headless::HeadlessWindow;
using Ops = std::vector<std::string>;

// Asset origin of every test app; the status page addresses expected below are built on it.
constexpr std::string_view ORIGIN = "http://velmora.localhost";
// A single RGBA pixel; the icon test compares data pointers, so the window's icon must share this
// storage.
const std::array<std::uint8_t, 4> ICON_PIXEL = {1, 2, 3, 4};

class Windows : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a locale set by one test out of the next.
  void SetUp() override { reset_locale_for_testing(); }
  void TearDown() override { reset_locale_for_testing(); }

  std::unique_ptr<HeadlessApplication> make_app(HeadlessOptions options = {}) {
    // The origin is overwritten on whatever options the caller passes.
    options.asset_origin = std::string(ORIGIN);
    return platform::headless::make_headless_application(std::move(options));
  }

  // The window `main`, built and then placed at `address` with no operation recorded.
  static std::shared_ptr<HeadlessWindow> main_at(HeadlessApplication& app, std::string address) {
    EXPECT_NE(ensure_main_window(app.handle()), nullptr);
    auto window = app.core().window("main");
    // The address is set directly and the operations are cleared, so a test sees only what the
    // call under test does.
    window->set_url(std::move(address));
    window->clear_operations();
    return window;
  }
};

TEST_F(Windows, MainIsBuiltOnceAfterItsTableAndAgainAfterAFailedBuild) {
  set_locale_once("zh");
  HeadlessOptions options;
  options.fail_build_window = true;
  auto app = make_app(std::move(options));

  // The first build fails and yields nullptr; after the failure is switched off, the window is
  // built once and later calls return the same pointer.
  EXPECT_EQ(ensure_main_window(app->handle()), nullptr);
  app->core().set_fail_build_window(false);
  const auto first = ensure_main_window(app->handle());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ensure_main_window(app->handle()), first);
  EXPECT_EQ(app->core().window_builds("main"), 1);

  const auto& config = app->core().window("main")->config();
  EXPECT_EQ(config.page, "index.html?locale=zh");
  EXPECT_EQ(config.title, "Velmora");
  EXPECT_EQ(config.width, 1400);
  EXPECT_EQ(config.height, 900);
  EXPECT_EQ(config.min_size, (std::pair<double, double>{960, 640}));
  EXPECT_TRUE(config.resizable);
  EXPECT_FALSE(config.visible);
  EXPECT_FALSE(config.skip_taskbar);
  EXPECT_FALSE(config.drag_drop);
  EXPECT_FALSE(config.icon.has_value());
  EXPECT_EQ(config.init_script, std::string(LINK_CLICK_SCRIPT));
  EXPECT_TRUE(static_cast<bool>(config.on_navigation));
}

TEST_F(Windows, AuxWindowsAreBuiltHiddenOffTheTaskbarWithTheDefaultIcon) {
  HeadlessOptions options;
  options.context.default_window_icon = platform::Icon{ICON_PIXEL, 1, 1};
  options.fail_window_labels = {"backups"};
  auto app = make_app(std::move(options));

  // Backups fails by its label and precreate drops it, leaving only main and about built.
  precreate_windows(app->handle());
  EXPECT_EQ(app->core().built_windows(), (Ops{"main", "about"}));
  const auto& about = app->core().window("about")->config();
  EXPECT_EQ(about.page, "about.html?locale=en");
  EXPECT_EQ(about.title, "About");
  EXPECT_EQ(about.width, 440);
  EXPECT_EQ(about.height, 470);
  EXPECT_FALSE(about.resizable);
  EXPECT_TRUE(about.skip_taskbar);
  EXPECT_FALSE(about.visible);
  EXPECT_TRUE(about.drag_drop);
  EXPECT_FALSE(about.init_script.has_value());
  EXPECT_FALSE(static_cast<bool>(about.on_navigation));
  ASSERT_TRUE(about.icon.has_value());
  // The same pointer means the default icon's pixels were handed over without a copy.
  EXPECT_EQ(about.icon->rgba.data(), ICON_PIXEL.data());

  // An existing window is returned as it is; the other arguments are not used.
  auto again = ensure_aux_window(app->handle(), "about", "Other", "other.html", 1, 1, true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, app->handle().get_window("about"));
  EXPECT_EQ(app->core().window_builds("about"), 1);

  auto backups = ensure_aux_window(app->handle(), "backups", "Backups", "backups.html", 760, 640,
                                   true);
  ASSERT_FALSE(backups.has_value());
  EXPECT_EQ(backups.error().text, "failed to build window 'backups'");
}

TEST_F(Windows, PrecreateDiscardsFailures) {
  // Every build failing still lets precreate return, with nothing built.
  HeadlessOptions options;
  options.fail_build_window = true;
  auto app = make_app(std::move(options));
  precreate_windows(app->handle());
  EXPECT_TRUE(app->core().built_windows().empty());
}

TEST_F(Windows, NavigationFilterKeepsLocalHostsAndHandsOtherWebHostsToTheSystem) {
  struct Case {
    std::string address;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:3000/app", true},
      {"https://127.0.0.1/", true},
      {"http://127.0.0.1:9501/apps?x=1#y", true},
      {"http://velmora.localhost/backups.html?locale=en", true},
      {"file:///tmp/page.html", true},
      {"data:text/html,<p>hi</p>", true},
      {"mailto:someone@example.com", true},
      {"about:blank", true},
      {"http://[::1]:9501/", false},
      {"https://example.com/docs", false},
      {"HTTPS://Example.COM/Docs", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com/", false},
      {"http://velmora.localhost.example.com/", false},
  };
  auto app = make_app();
  Ops expected_opened;
  for (const auto& c : cases) {
    const auto address = platform::parse_url(c.address);
    ASSERT_TRUE(address.has_value()) << c.address;
    EXPECT_EQ(filter_navigation(app->handle(), *address), c.allowed) << c.address;
    if (!c.allowed) expected_opened.push_back(c.address);
  }
  // Each refused address goes to the system opener in the order it was filtered.
  EXPECT_EQ(app->core().opened_urls(), expected_opened);

  // A failing opener changes nothing: the navigation is refused all the same.
  app->core().set_fail_open_url(true);
  // A failing opener still leaves the navigation refused.
  EXPECT_FALSE(filter_navigation(app->handle(), *platform::parse_url("https://example.org/")));
}

TEST_F(Windows, MainWindowAsksTheFilterBeforeEveryNavigation) {
  auto app = make_app();
  auto window = main_at(*app, "http://velmora.localhost/index.html?locale=en");
  // The refused address leaves the window where it was and is opened outside; the local one is
  // followed.
  ASSERT_TRUE(window->navigate(*platform::parse_url("https://example.com/")).has_value());
  EXPECT_EQ(window->current_url(), "http://velmora.localhost/index.html?locale=en");
  EXPECT_EQ(app->core().opened_urls(), Ops{"https://example.com/"});
  ASSERT_TRUE(window->navigate(*platform::parse_url("http://localhost:3000/")).has_value());
  EXPECT_EQ(window->current_url(), "http://localhost:3000/");
}

TEST_F(Windows, ShowStatusGoesBackToTheStatusPageOnlyFromTheMainService) {
  struct Case {
    std::string address;
    bool back;
  };
  const Case cases[] = {
      {"http://velmora.localhost/index.html?locale=en", false},
      {"http://127.0.0.1:9501", true},
      {"http://127.0.0.1:9501/apps/editor?id=3", true},
      {"http://127.0.0.1:95010/", true},  // a plain prefix test on the first 21 bytes
      {"http://localhost:9501/", false},
      {"http://127.0.0.1:950", false},
      {"", false},
  };
  const std::string status_page = "http://velmora.localhost/index.html?locale=en";
  const std::string eval = "eval " + status_script(status_payload("Starting Velmora", "a\n\"b\""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto app = make_app();
    auto window = main_at(*app, c.address);
    // The window starts minimized so the unminimize step has an effect to check.
    window->set_minimized(true);
    show_status(app->handle(), "Starting Velmora", "a\n\"b\"");
    Ops expected{eval, "show", "unminimize", "focus"};
    // The navigation back to the status page comes before the eval, so the script runs on that
    // page.
    if (c.back) expected.insert(expected.begin(), "navigate " + status_page);
    EXPECT_EQ(window->operations(), expected);
    EXPECT_EQ(window->current_url(), c.back ? status_page : c.address);
    EXPECT_TRUE(window->visible());
    EXPECT_FALSE(window->minimized());
    EXPECT_TRUE(window->focused());
  }
}

TEST_F(Windows, ShowMainWindowRedirectsUnlessAlreadyOnTheMainService) {
  struct Case {
    std::string address;
    bool redirect;
  };
  const Case cases[] = {
      {"http://velmora.localhost/index.html?locale=en", true},
      {"http://127.0.0.1:9501", false},
      {"http://127.0.0.1:9501/apps/editor", false},
      {"http://127.0.0.1:95010/", false},
      {"http://localhost:9501/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto app = make_app();
    auto window = main_at(*app, c.address);
    show_main_window(app->handle());
    Ops expected{"show", "unminimize", "focus"};
    if (c.redirect) expected.insert(expected.begin(), "eval " + std::string(SERVER_REDIRECT_SCRIPT));
    EXPECT_EQ(window->operations(), expected);
    // In the headless window the redirect script leaves the address at the main service.
    EXPECT_EQ(window->current_url(), c.redirect ? "http://127.0.0.1:9501" : c.address);
  }
}

TEST_F(Windows, WithoutAMainWindowNothingIsShownAndTheNextCallBuildsIt) {
  HeadlessOptions options;
  options.fail_build_window = true;
  auto app = make_app(std::move(options));
  // Without a main window, both calls show nothing and build nothing; the next call, after the
  // failure is switched off, builds the window and records its four operations.
  show_status(app->handle(), "title", "message");
  show_main_window(app->handle());
  EXPECT_TRUE(app->core().built_windows().empty());

  app->core().set_fail_build_window(false);
  show_status(app->handle(), "title", "message");
  auto window = app->core().window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->operations().size(), 4U);
}

TEST_F(Windows, ReportsFromAWorkerReachTheWindowInCallOrder) {
  set_locale_once("zh");
  auto app = make_app();
  platform::headless::LoopThread loop(*app);
  std::thread worker([&] {
    // Reports from another thread are queued to the loop; sync waits for them, and they arrive in
    // call order.
    show_status(app->handle(), "正在启动 Velmora", "正在构建前端...");
    show_main_window(app->handle());
    show_status(app->handle(), "t", "m");
  });
  worker.join();
  app->core().sync();

  const std::string status_page = "http://velmora.localhost/index.html?locale=zh";
  auto window = app->core().window("main");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->config().page, "index.html?locale=zh");
  EXPECT_EQ(window->operations(),
            (Ops{"eval " + status_script(R"({"message":"正在构建前端...","title":"正在启动 Velmora"})"),
                 "show", "unminimize", "focus", "eval " + std::string(SERVER_REDIRECT_SCRIPT),
                 "show", "unminimize", "focus", "navigate " + status_page,
                 "eval " + status_script(R"({"message":"m","title":"t"})"), "show", "unminimize",
                 "focus"}));
  // The last status navigated back because the redirect before it had put the window on the main
  // service.
  EXPECT_EQ(window->current_url(), status_page);
}

}  // namespace
}  // namespace velmora
