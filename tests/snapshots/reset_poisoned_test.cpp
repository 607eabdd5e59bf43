// The local data reset with the workspace refresh lock broken by an earlier fatal error. Its own
// program: the broken lock stays broken for the rest of the process. Uses the real ports.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/fatal.hpp"
#include "sandbox.hpp"
#include "service_watch.hpp"
#include "workspace/provision.hpp"
#include "workspace/reset_command.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

using testing::RecordedService;
using testing::Sandbox;

TEST(ResetPoisonedTest, FailsAfterStoppingAndStartsNothing) {
  Sandbox box;
  platform::headless::LoopThread loop{box.application()};
  ASSERT_TRUE(ensure_workspace(box.app()));
  RecordedService service{box};
  std::thread([] {
    run_thread_body([] {
      auto held = workspace_refresh_lock().lock();
      fatal("broken while refreshing");
    });
  }).join();

  auto reset = reset_local_data_command(box.app());
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().text, "workspace refresh lock poisoned");
  EXPECT_TRUE(service.ended());
  EXPECT_FALSE(RecordedService::anything_recorded(box));
  EXPECT_TRUE(std::filesystem::exists(box.workspace() / "package.json"));
  EXPECT_EQ(testing::status_position(box, SHELL_TEXTS_EN.starting_title), -1);
}

}  // namespace
}  // namespace velmora
