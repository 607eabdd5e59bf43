// Accepted rollbacks: the worker stops the services, frees the ports, resets the workspace and
// either starts again or reports the failure. Uses the real ports 9501 and 9502.
#include <gtest/gtest.h>

#include <memory>

#include "os/process.hpp"
#include "sandbox.hpp"
#include "service_watch.hpp"
#include "workspace/git.hpp"
#include "workspace/rollback.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

using testing::RecordedService;
using testing::Sandbox;
using testing::status_position;
using testing::status_shown;

class RollbackWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_workspace_repo(box.app())); }

  // git's own trimmed error output for a run in the workspace.
  std::string git_error(const std::vector<std::string>& args) {
    os::SpawnOptions options;
    options.program = VELMORA_TEST_GIT;
    options.args = args;
    options.cwd = box.workspace();
    auto run = os::run_captured(options);
    EXPECT_TRUE(run && !run->status.success());
    std::string err = run ? run->err : "";
    while (!err.empty() && err.back() == '\n') err.pop_back();
    return err;
  }

  Sandbox box;
  platform::headless::LoopThread loop{box.application()};
  RecordedService service{box};
};

TEST_F(RollbackWorkerTest, UnknownCommitLeavesTheServicesStopped) {
  box.commit("base");
  box.write(".gitignore", "user edit\n");
  ASSERT_TRUE(rollback_snapshot_command(box.app(), "0000000", "  ROLLBACK\n"));

  ASSERT_TRUE(testing::eventually([&] { return status_position(box, "Rollback Failed") >= 0; }))
      << box.tray_log();
  // git's own text for an id that names nothing, as the exact `reset --hard <hash>` run gives it.
  const std::string expected = git_error({"reset", "--hard", "0000000"});
  EXPECT_TRUE(
      expected.starts_with("fatal: ambiguous argument '0000000': unknown revision or path "
                           "not in the working tree."))
      << expected;
  EXPECT_TRUE(status_shown(box, "Rollback Failed", expected));
  EXPECT_TRUE(service.ended());
  EXPECT_FALSE(RecordedService::anything_recorded(box));
  EXPECT_EQ(status_position(box, SHELL_TEXTS_EN.starting_title), -1);
  EXPECT_EQ(testing::read_file(box.workspace() / ".gitignore"), WORKSPACE_GITIGNORE);
  EXPECT_NE(box.tray_log().find("running git reset --hard 0000000 in "), std::string::npos);
}

TEST_F(RollbackWorkerTest, SuccessRestoresTheSnapshotAndStartsAgain) {
  box.write("apps/app.txt", "one\n");
  const std::string first = box.commit("first state");
  box.write("apps/app.txt", "two\n");
  box.commit("second state");
  const std::string hash = first.substr(0, first.find(' '));

  ASSERT_TRUE(rollback_snapshot_command(box.app(), hash, "ROLLBACK"));
  ASSERT_TRUE(testing::eventually([&] { return status_position(box, "Rollback Backup") >= 0; }))
      << box.tray_log();
  EXPECT_TRUE(status_shown(box, "Rollback Backup",
                           "Rolled back workspace.\n" + first + "\nRestarting NAVO..."));
  EXPECT_EQ(testing::read_file(box.workspace() / "apps" / "app.txt"), "one\n");
  EXPECT_TRUE(service.ended());
  EXPECT_FALSE(service.recorded(box));
  // The new start announced itself before the notice.
  const int starting = status_position(box, SHELL_TEXTS_EN.starting_title);
  EXPECT_GE(starting, 0);
  EXPECT_LT(starting, status_position(box, "Rollback Backup"));
}

}  // namespace
}  // namespace velmora
