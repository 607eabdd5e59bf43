// Reports of a start-up or rollback worker carry their start's generation: the main thread runs
// one only while that start is still current when it gets to it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lib/scripts.hpp"
#include "lib/status.hpp"
#include "lib/windows.hpp"
#include "os/file_io.hpp"
#include "platform/headless/headless.hpp"
#include "state/service_state.hpp"
#include "temp_dir.hpp"
#include "workspace/locale.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Ops = std::vector<std::string>;

struct Case {
  const char* name;
  std::function<void(const platform::App&, StartTag)> report;
  bool overtaken;  // a stop comes between the report and the main thread's turn
  Ops expected;
};

TEST(StartTags, AReportRunsOnlyWhileItsStartIsCurrentWhenTheMainThreadGetsToIt) {
  reset_locale_for_testing();
  const std::string status = "eval " + status_script(status_payload("t", "m"));
  const std::string redirect = "eval " + std::string(SERVER_REDIRECT_SCRIPT);
  const auto show = [](const platform::App& app, StartTag tag) { show_status(app, tag, "t", "m"); };
  const auto main_window = [](const platform::App& app, StartTag tag) {
    show_main_window(app, tag);
  };
  const std::vector<Case> cases = {
      {"status, current", show, false, {status, "show", "unminimize", "focus"}},
      {"status, overtaken", show, true, {}},
      {"main window, current", main_window, false, {redirect, "show", "unminimize", "focus"}},
      {"main window, overtaken", main_window, true, {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = platform::headless::make_headless_builder({});
    builder->manage(std::make_shared<ServiceStateLock>());
    auto built = builder->build({});
    ASSERT_TRUE(built.has_value());
    auto& application = platform::headless::as_headless(**built);
    const platform::App app = application.handle();
    ASSERT_NE(ensure_main_window(app), nullptr);
    application.core().window("main")->clear_operations();
    platform::headless::LoopThread loop(application);

    // The main thread is busy while the worker reports under its current tag.
    std::promise<void> busy, release;
    app.post([&] {
      busy.set_value();
      release.get_future().wait();
    });
    busy.get_future().wait();
    std::thread worker([&, tag = current_start(app)] { c.report(app, tag); });
    std::this_thread::sleep_for(100ms);  // the report is queued behind the busy main thread
    if (c.overtaken) ++lock_service_state(app)->start_generation;  // what a stop does
    release.set_value();
    worker.join();
    application.core().sync();
    EXPECT_EQ(application.core().window("main")->operations(), c.expected);
  }
}

TEST(StartTags, ASettingsWriteAskedTooLateLeavesTheOldFileAndNothingBeside) {
  for (const bool still_current : {true, false}) {
    SCOPED_TRACE(still_current ? "current" : "overtaken");
    TempDir base;
    const auto settings = locale_settings_path(base.path());
    ASSERT_TRUE(write_locale_settings(base.path(), "zh"));
    const auto old_text = os::read_file(settings);
    ASSERT_TRUE(old_text);

    int asked = 0;
    const auto written = write_locale_settings(base.path(), "en", [&] {
      ++asked;
      return still_current;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(written.has_value(), still_current);
    EXPECT_EQ(read_settings_locale(settings), still_current ? "en" : "zh");
    if (!still_current) {
      EXPECT_EQ(os::read_file(settings).value_or(""), *old_text);
    }
    // The settings file alone is left in its directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
}  // namespace velmora
