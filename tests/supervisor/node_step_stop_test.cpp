// A stop in the middle of a start's Node step ends the step with every process it started before
// the stop returns, so nothing of the old start writes into the workspace afterwards. Real Node
// steps from the bundle's template, real services on the real ports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "os/proc_stat.hpp"
#include "startup_fixture.hpp"
#include "workspace/reset_command.hpp"
#include "workspace/rollback.hpp"

namespace velmora::testing {
namespace {

// The start script that stands for a slow step: it never ends, and it and a child process of its
// own write a file "<process id>-<count>" into the workspace's ticks/ every 50 ms.
const fs::path ENDLESS_START_SCRIPT =
    fs::path(VELMORA_TEST_SUPPORT_DIR) / "endless_start_script.ts";

// The names of the files in `ticks`, each "<writer's process id>-<count>".
std::set<std::string> tick_files(const fs::path& ticks) {
  std::set<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(ticks, ec), end; !ec && it != end; it.increment(ec)) {
    files.insert(it->path().filename().string());
  }
  return files;
}

std::string writer_of(const std::string& file) { return file.substr(0, file.find('-')); }

// The process ids that have written into `ticks`.
std::set<std::string> writers(const fs::path& ticks) {
  std::set<std::string> ids;
  for (const std::string& file : tick_files(ticks)) ids.insert(writer_of(file));
  return ids;
}

// The files in `ticks` written by one of `ids`.
std::set<std::string> written_by(const fs::path& ticks, const std::set<std::string>& ids) {
  std::set<std::string> files;
  for (const std::string& file : tick_files(ticks)) {
    if (ids.contains(writer_of(file))) files.insert(file);
  }
  return files;
}

// Processes that still run (not ended, not waiting to be collected) with their working
// directory under `root`.
std::vector<pid_t> running_under(const fs::path& root) {
  std::vector<pid_t> found;
  for (pid_t pid : os::process_ids()) {
    if (pid == ::getpid()) continue;
    std::error_code ec;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec || !cwd.string().starts_with(root.string())) continue;
    const auto stat = os::read_proc_stat(pid);
    if (stat && stat->state != 'Z' && stat->state != 'X') found.push_back(pid);
  }
  return found;
}

class NodeStepStop : public Startup {
 public:
  using Startup::app;
  // Waits until an operation on `main` contains `text`.
  bool wait_for_op_containing(std::string_view text) {
    return eventually(
        [&] {
          const auto ops = main_ops();
          return std::any_of(ops.begin(), ops.end(), [&](const std::string& op) {
            return op.find(text) != std::string::npos;
          });
        },
        60s);
  }

 protected:
  fs::path ticks() const { return data_dir() / "workspace" / "ticks"; }

  // Starts with the ticking start script; returns the ids of its two writers once both write.
  std::set<std::string> begin_ticking() {
    begin(template_variant("scripts/start.ts", read_text(ENDLESS_START_SCRIPT)));
    std::set<std::string> ids;
    EXPECT_TRUE(eventually([&] { return (ids = writers(ticks())).size() == 2; }, 240s))
        << read_text(tray_log());
    return ids;
  }

  // Half a second later, no file of the `old` writers has come into `ticks` beyond `before`.
  void expect_no_new_files(const std::set<std::string>& old, const std::set<std::string>& before) {
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(written_by(ticks(), old), before);
  }
};

// How a stop comes: the first step of a tray restart, or a rollback's worker (here to a commit
// that does not exist, which fails after the stop). Each returns once the stop has been made.
struct StopCase {
  const char* name;
  std::function<void(NodeStepStop&)> stop;
};

class StopsDuringTheStep : public NodeStepStop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsDuringTheStep, EndTheStepAndWhatItStartedBeforeTheyGoOn) {
  const auto old = begin_ticking();
  GetParam().stop(*this);
  EXPECT_EQ(running_under(root()), std::vector<pid_t>{});
  expect_no_new_files(old, written_by(ticks(), old));

  // The overtaken worker shows nothing more and starts no build.
  ASSERT_TRUE(wait_for_log("start-up worker overtaken")) << read_text(tray_log());
  const auto lines = log();
  EXPECT_EQ(count_starting_with(lines, "running vite build"), 0);
  EXPECT_EQ(count_starting_with(lines, "service initialization failed"), 0);
  const auto ops = main_ops();
  EXPECT_TRUE(std::none_of(ops.begin(), ops.end(), [](const std::string& op) {
    return op.find(std::string(EN.startup_failed_title)) != std::string::npos;
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopsDuringTheStep,
    ::testing::Values(StopCase{"restart", [](NodeStepStop& test) { stop_services(test.app()); }},
                      StopCase{"rollback",
                               [](NodeStepStop& test) {
                                 ASSERT_TRUE(
                                     rollback_snapshot_command(test.app(), "0000000", "ROLLBACK"));
                                 ASSERT_TRUE(test.wait_for_op_containing(EN.rollback_failed));
                               }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(NodeStepStop, AResetWritesNothingOfTheOldStepIntoTheNewWorkspace) {
  const auto old = begin_ticking();
  ASSERT_TRUE(reset_local_data_command(app())) << read_text(tray_log());
  for (const std::string& pid : old) {
    const auto stat = os::read_proc_stat(std::stoi(pid));
    EXPECT_TRUE(!stat || stat->state == 'Z') << "writer " << pid << " still runs";
  }
  // The new start runs the same script in the new workspace; the old writers add nothing there.
  std::set<std::string> now;
  ASSERT_TRUE(eventually(
      [&] {
        now = writers(ticks());
        return std::any_of(now.begin(), now.end(),
                           [&](const std::string& pid) { return !old.contains(pid); });
      },
      240s))
      << read_text(tray_log());
  expect_no_new_files(old, {});
}

}  // namespace
}  // namespace velmora::testing
