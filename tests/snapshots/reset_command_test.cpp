// The local data reset command: stops the services, frees the ports, deletes the workspace and
// refresh leftovers, keeps the logs, starts again. Uses the real ports 9501 and 9502.
#include "workspace/reset_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sandbox.hpp"
#include "service_watch.hpp"
#include "workspace/git.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::RecordedService;
using testing::Sandbox;

// Records a sleeping process as the main service. Then fills the data directory with workspace
// data, two directories named like refresh leftovers, three near-miss names and a plain file with
// a leftover's name. The reset must delete only the workspace data and the two leftover
// directories.
TEST(ResetCommandTest, DeletesLocalDataKeepsLogsAndStartsAgain) {
  Sandbox box;
  platform::headless::LoopThread loop{box.application()};
  RecordedService service{box};
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  box.write("database/user.db", "user data\n");
  const fs::path data = box.data_dir();
  const std::vector<fs::path> leftovers = {data / ".workspace-staging-1700000000000000000",
                                           data / ".workspace-preserve-123"};
  for (const auto& dir : leftovers) fs::create_directories(dir / "apps");
  // Each look-alike differs from a leftover in one way: no numeric suffix, an underscore instead
  // of a dash, or no leading dot. The test expects all three to be kept.
  const std::vector<fs::path> look_alikes = {
      data / ".workspace-preserve", data / ".workspace-staging_1", data / "workspace-preserve-1"};
  for (const auto& dir : look_alikes) fs::create_directories(dir);
  // This name matches the leftover pattern but is a file, and the test expects the reset to leave
  // it in place.
  const fs::path leftover_file = data / ".workspace-preserve-9";
  std::ofstream(leftover_file) << "a file, not a leftover";
  std::ofstream(data / "logs" / "server-main.log") << "service output\n";
  // The tray log is captured first, so the later check can require the reset to add to it, not
  // replace it.
  const std::string log_before = box.tray_log();

  auto reset = reset_local_data_command(box.app());
  ASSERT_TRUE(reset.has_value()) << reset.error().text;

  EXPECT_FALSE(fs::exists(box.workspace() / "database" / "user.db"));
  for (const auto& dir : leftovers) EXPECT_FALSE(fs::exists(dir)) << dir;
  for (const auto& dir : look_alikes) EXPECT_TRUE(fs::is_directory(dir)) << dir;
  EXPECT_TRUE(fs::is_regular_file(leftover_file));
  EXPECT_EQ(testing::read_file(data / "logs" / "server-main.log"), "service output\n");
  const std::string log = box.tray_log();
  EXPECT_TRUE(log.starts_with(log_before));
  EXPECT_NE(log.find("] workspace data reset requested\n"), std::string::npos) << log;
  EXPECT_TRUE(service.ended());
  EXPECT_FALSE(service.recorded(box));
  // Started again: the start-up status was shown before the command returned.
  EXPECT_GE(testing::status_position(box, SHELL_TEXTS_EN.starting_title), 0);
}

}  // namespace
}  // namespace velmora
