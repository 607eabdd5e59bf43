// A local data reset killed (kill -9) at any moment: the next start brings back nothing of what
// the reset was removing.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "os/file_io.hpp"
#include "workspace/reset.hpp"
#include "workspace/staging_leftovers.hpp"
#include "workspace_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::steady_clock;

constexpr int FILES_PER_DIR = 100;
constexpr int DIRS_PER_ENTRY = 10;  // 1,000 files in each preserved entry filled below

// Fills `dir` with empty files named "<tag>-…", spread over subdirectories.
void fill(const fs::path& dir, std::string_view tag) {
  for (int d = 0; d < DIRS_PER_ENTRY; ++d) {
    const fs::path sub = dir / fmt::format("{}-{}", tag, d);
    fs::create_directories(sub);
    for (int i = 0; i < FILES_PER_DIR; ++i) {
      const int fd = ::open((sub / fmt::format("{}-{}-{}", tag, d, i)).c_str(),
                            O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
}

// How many regular files below `root` have names beginning with `tag`.
std::size_t files_tagged(const fs::path& root, std::string_view tag) {
  std::size_t n = 0;
  if (!fs::exists(root)) return 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().filename().string().starts_with(tag)) ++n;
  }
  return n;
}

class ResetKill : public testing::WorkspaceTest {
 protected:
  // A provisioned workspace full of user files ("ws-…") and the leftover of a killed refresh
  // holding the user's old entries ("pl-…"), which the next start would bring back.
  void prepare() {
    for (const auto& entry : fs::directory_iterator(data())) fs::remove_all(entry.path());
    ASSERT_TRUE(ensure());
    for (const char* entry : {"files", "database", "apps"}) fill(workspace() / entry, "ws");
    const fs::path leftover = data_ / ".workspace-preserve-1700000000000000000";
    for (const char* entry : {".git", "database", "apps"}) fill(leftover / entry, "pl");
  }

  struct Run {
    bool killed = false;
    steady_clock::duration took{};
  };

  // Runs a reset in a child process and kills it `delay` after it begins (never: it runs out).
  Run reset_in_child(std::optional<microseconds> delay) {
    if (!delay) return reset_in_child(std::function<void()>{});
    return reset_in_child([delay] { std::this_thread::sleep_for(*delay); });
  }

  // Runs a reset in a child process and kills it once `wait` returns (never: it runs out).
  Run reset_in_child(const std::function<void()>& wait) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      std::_Exit(reset_workspace_data(app_) ? 0 : 1);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    const auto began = steady_clock::now();
    if (wait) {
      wait();
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    run.took = steady_clock::now() - began;
    run.killed = WIFSIGNALED(status);
    if (!run.killed) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    return run;
  }
};

TEST_F(ResetKill, AResetKilledAtAnyMomentBringsNothingBack) {
  const std::size_t all = 3u * DIRS_PER_ENTRY * FILES_PER_DIR;
  prepare();
  ASSERT_EQ(files_tagged(workspace(), "ws"), all);
  const auto whole = duration_cast<microseconds>(reset_in_child(std::nullopt).took);

  // Kills spread over the whole reset, in a fixed pseudo-random series. A reset that runs out
  // before its kill shows how long a reset takes now (a loaded machine's speed changes), and the
  // series then aims within that; it goes on until at least half of its runs were kills.
  std::mt19937 series(18);
  long bound = whole.count();
  int killed = 0;
  int runs = 0;
  for (; runs < 20 || (killed * 2 < runs && runs < 60); ++runs) {
    prepare();
    const microseconds delay(runs == 0 ? 0 : std::uniform_int_distribution<long>(0, bound)(series));
    const Run reset = reset_in_child(delay);
    const bool was_killed = reset.killed;
    killed += was_killed ? 1 : 0;
    if (!was_killed) bound = duration_cast<microseconds>(reset.took).count() * 9 / 10;

    ASSERT_TRUE(ensure());
    // Either the reset had not yet reached an entry, which is then whole, or nothing of it is
    // back; the old workspace never goes while the leftover can still come back.
    const std::size_t ws = files_tagged(workspace(), "ws");
    const std::size_t pl = files_tagged(workspace(), "pl");
    EXPECT_TRUE(ws == all || ws == 0)
        << ws << " of the workspace's files after a kill at " << delay.count() << " us";
    EXPECT_TRUE(pl == all || pl == 0)
        << pl << " of the leftover's files after a kill at " << delay.count() << " us";
    EXPECT_TRUE(ws == all || pl == 0)
        << "the leftover came back after a kill at " << delay.count() << " us";
    if (!was_killed) {
      EXPECT_EQ(ws + pl, 0u) << "after a whole reset";
    }
    EXPECT_EQ(testing::names_with_prefix(data(), ".workspace-preserve"), std::set<std::string>{});
  }
  EXPECT_GE(killed * 2, runs) << "the resets (" << whole.count() << " us at first) ended before "
                              << "most kills";
}

// Whether the workspace has been parked: it sits in a staging directory of its own.
bool workspace_parked(const fs::path& data) {
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(".workspace-staging-") &&
        fs::exists(it->path() / "workspace", ec)) {
      return true;
    }
  }
  return false;
}

// A reset killed once it has parked the workspace leaves the user's files in staging
// directories, where nothing ever restores them from; the next start deletes them all in the
// background, while its own refresh goes on.
TEST_F(ResetKill, TheNextStartDeletesWhatAKilledResetHadParked) {
  std::size_t parked = 0;
  for (int attempt = 0; attempt < 10 && parked == 0; ++attempt) {
    prepare();
    const Run reset = reset_in_child([this] {
      const auto deadline = steady_clock::now() + std::chrono::seconds(30);
      while (!workspace_parked(data()) && steady_clock::now() < deadline) {
      }
    });
    ASSERT_TRUE(reset.killed);
    parked = files_tagged(data(), "ws") + files_tagged(data(), "pl");
  }
  ASSERT_GT(parked, 0u) << "every reset had deleted all it parked before it was killed";
  ASSERT_FALSE(os::entry_exists(workspace()));

  remove_staging_leftovers(app_);
  ASSERT_TRUE(ensure());  // the start's own refresh, beside the deletion
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while (!testing::names_with_prefix(data(), ".workspace-staging").empty() &&
         steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::names_with_prefix(data(), ".workspace-staging"), std::set<std::string>{});
  EXPECT_EQ(files_tagged(data(), "ws") + files_tagged(data(), "pl"), 0u);
  EXPECT_TRUE(os::entry_exists(workspace() / "package.json"));
}

}  // namespace
}  // namespace velmora
