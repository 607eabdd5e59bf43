// Refreshes and resets with a clock that stands still, so that every transient directory would
// get the same name: nothing of an earlier directory may end up in a new workspace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ordinary_user.hpp"
#include "os/clock.hpp"
#include "workspace/reset.hpp"
#include "workspace_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::write;

// A clock reading: nanoseconds since 1970 (before it for negative values).
class TransientNames : public testing::WorkspaceTest,
                       public ::testing::WithParamInterface<std::int64_t> {};

// Whether the workspace holds none of the names; reports those it holds.
bool holds_none_of(const fs::path& workspace, std::initializer_list<const char*> names) {
  bool none = true;
  for (const char* name : names) {
    if (fs::exists(fs::symlink_status(workspace / name))) {
      std::fprintf(stderr, "%s came back\n", name);
      none = false;
    }
  }
  return none;
}

template <typename T>
bool succeeded(const Result<T>& result, const char* what) {
  if (!result) std::fprintf(stderr, "%s failed: %s\n", what, result.error().text.c_str());
  return result.has_value();
}

TEST_P(TransientNames, NothingOfAnEarlierDirectoryEndsUpInTheNewWorkspace) {
  const std::int64_t nanos = GetParam();
  os::ScopedClock clock([nanos] {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(nanos)));
  });
  const std::string count = nanos < 0 ? "0" : std::to_string(nanos);
  ASSERT_TRUE(ensure());
  // A refresh killed earlier, at this very clock reading, left the user's old entries aside, and
  // part of them cannot be deleted.
  const fs::path leftover = data_ / (".workspace-preserve-" + count);
  write(leftover / ".git/HEAD", "ref: refs/heads/old");
  write(leftover / ".git/objects/pack/old.pack", "old objects");
  write(leftover / "database/old.db", "old rows");
  // And a staging directory of that reading that cannot be deleted either.
  write(data_ / (".workspace-staging-" + count) / "gui/old/stale.ts", "stale");
  EXPECT_EXIT(
      {
        if (!testing::run_as_ordinary_user({data(), res_.path()})) std::_Exit(2);
        fs::permissions(leftover / ".git/objects/pack",
                        fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(data_ / (".workspace-staging-" + count) / "gui/old",
                        fs::perms::owner_read | fs::perms::owner_exec);
        bool ok = succeeded(reset_workspace_data(app_), "the first reset") &&
                  succeeded(ensure(), "provisioning after it") &&
                  holds_none_of(workspace(), {".git", "database/old.db", "gui/old/stale.ts"});

        // A refresh with the user's data, beside the leftover of another refresh killed at this
        // reading, which the recovery cannot take back (a file where the workspace has a
        // directory): only the user's entries and the template's files.
        write(workspace() / "apps/mine/app.js", "user app");
        write(leftover / ".navo", "an old settings file");
        write(workspace() / ".template-version", "0.1.149");
        ok = ok && succeeded(ensure(), "the refresh") &&
             read(workspace() / "apps/mine/app.js") == "user app" &&
             fs::is_directory(workspace() / ".navo") &&
             holds_none_of(workspace(), {".git", "database/old.db", "gui/old/stale.ts"});

        // Another reset, and nothing of either earlier workspace is back.
        ok = ok && succeeded(reset_workspace_data(app_), "the second reset") &&
             succeeded(ensure(), "provisioning after it") &&
             holds_none_of(workspace(),
                           {".git", "database/old.db", "gui/old/stale.ts", "apps/mine"}) &&
             read(workspace() / ".navo/settings.json") == "template settings";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(StoppedClock, TransientNames,
                         ::testing::Values(std::int64_t{-1'000'000'000}, std::int64_t{0},
                                           std::int64_t{1'700'000'000'000'000'042}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace velmora
