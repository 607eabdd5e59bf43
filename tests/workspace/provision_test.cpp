/*
 * Exercises ensure_workspace through the WorkspaceTest fixture: ensure() provisions the workspace
 * from template_, transient() lists staging and preserve directories left in the data directory,
 * and log() returns the tray log. A refresh creates a staging directory, copies the template into
 * it, moves the user's entries out (one hook call per entry), moves staging into place and moves
 * the entries back. The hook set by set_refresh_fault_hook runs at each RefreshStep, and the tests
 * use it to observe, inject a failure, stall a caller or end the process mid-refresh.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "os/clock.hpp"
#include "platform/fatal.hpp"
#include "workspace/reset.hpp"
#include "workspace_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::GOOD_PACKAGE_JSON;
using testing::inode;
using testing::make_app;
using testing::read;
using testing::TempDir;
using testing::tree;
using testing::write;
using Provision = testing::WorkspaceTest;

// tree() lists relative paths and gives directories a trailing "/"; a first run adds empty
// database/ and files/ and the version marker.
const std::set<std::string> FIRST_RUN_TREE = {
    ".navo/", ".navo/settings.json", ".template-version", "apps/", "apps/builtin/",
    "apps/builtin/app.js", "database/", "files/", "gui/", "gui/src/", "gui/src/main.ts",
    "package.json", "server/", "server/index.ts",
};

TEST_F(Provision, FirstRunCopiesTheTemplateAndLogsIt) {
  auto result = ensure();
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(*result, workspace());
  EXPECT_EQ(tree(workspace()), FIRST_RUN_TREE);
  // The marker holds the version that template_is_current accepts, so the next ensure() leaves the
  // workspace alone.
  EXPECT_EQ(read(workspace() / ".template-version"), "0.1.150");
  EXPECT_TRUE(fs::is_empty(workspace() / "database"));
  EXPECT_TRUE(transient().empty());
  EXPECT_EQ(testing::count_of(log(), "] workspace refreshed from template in " + workspace().string() + "\n"), 1u);
  EXPECT_TRUE(template_is_current(app_));

  // A fresh workspace is left alone: nothing copied, nothing logged.
  write(workspace() / "server/index.ts", "edited by the user");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read(workspace() / "server/index.ts"), "edited by the user");
  EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), 1u);
}

TEST_F(Provision, TemplateVersionIsComparedAfterTrimming) {
  ASSERT_TRUE(ensure());
  // Only surrounding whitespace and line endings are ignored. A lower number, an extra digit, a
  // prefix, a trailing 0xFF byte or empty content all count as stale.
  const std::pair<std::string, bool> cases[] = {
      {"0.1.150", true},        {"0.1.150\n", true},   {"0.1.150\r\n", true},
      {"  0.1.150  ", true},    {"\xE3\x80\x80" "0.1.150", true},
      {"0.1.149", false},       {"0.1.1500", false},   {"v0.1.150", false},
      {"0.1.150\xFF", false},   {"", false},
  };
  for (const auto& [content, fresh] : cases) {
    write(workspace() / ".template-version", content);
    EXPECT_EQ(template_is_current(app_), fresh) << content;
    // The marker shows whether a refresh ran: a fresh version keeps it and the written version
    // text, while a stale one restores the template's server file and rewrites the version to
    // 0.1.150.
    write(workspace() / "server/index.ts", "marker");
    ASSERT_TRUE(ensure());
    EXPECT_EQ(read(workspace() / "server/index.ts"), fresh ? "marker" : "template server") << content;
    EXPECT_EQ(read(workspace() / ".template-version"), fresh ? content : "0.1.150");
  }
  // A missing version file also counts as stale.
  fs::remove(workspace() / ".template-version");
  EXPECT_FALSE(template_is_current(app_));
}

TEST_F(Provision, ADamagedManifestIsRefreshedOnEveryCall) {
  // Each entry fails package_json_intact for one reason: a missing start:apps, a blank or
  // non-string script, scripts given as an array or missing, a top-level array, trailing text, a
  // byte-order mark, an invalid byte, or no JSON at all.
  const std::string damaged[] = {
      R"({"scripts":{"build":"b","start":"s"}})",
      R"({"scripts":{"build":"  ","start":"s","start:apps":"a"}})",
      R"({"scripts":{"build":"\u3000","start":"s","start:apps":"a"}})",
      R"({"scripts":{"build":1,"start":"s","start:apps":"a"}})",
      R"({"scripts":["build","start","start:apps"]})",
      R"({"name":"navo"})",
      R"([1])",
      R"({"scripts":{"build":"b","start":"s","start:apps":"a"}} trailing)",
      "\xEF\xBB\xBF" + std::string(GOOD_PACKAGE_JSON),
      "{\"scripts\":{\"build\":\"b\xFF\",\"start\":\"s\",\"start:apps\":\"a\"}}",
      "not json",
  };
  ASSERT_TRUE(ensure());
  for (const auto& manifest : damaged) {
    write(workspace() / "package.json", manifest);
    EXPECT_FALSE(package_json_intact(workspace())) << manifest;
    // A damaged manifest forces a refresh even when the version marker is current.
    ASSERT_TRUE(ensure());
    EXPECT_EQ(read(workspace() / "package.json"), GOOD_PACKAGE_JSON) << manifest;
  }
  // A template that ships a damaged manifest is copied again on every call.
  write(template_ / "package.json", damaged[0]);
  fs::remove(workspace() / ".template-version");
  const size_t before = testing::count_of(log(), "workspace refreshed");
  ASSERT_TRUE(ensure());
  ASSERT_TRUE(ensure());
  EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), before + 2);

  // A missing manifest counts as damaged and causes a third refresh.
  fs::remove(workspace() / "package.json");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), before + 3);
}

TEST_F(Provision, LinksInTheTemplateAreNotCopied) {
  TempDir outside;
  write(outside / "secret", "outside");
  // Links to a directory and to a file, both outside the template, are left out of the copy
  // entirely.
  fs::create_symlink(outside.path(), template_ / "linked-dir");
  fs::create_symlink(outside / "secret", template_ / "server/linked-file");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(tree(workspace()), FIRST_RUN_TREE);
}

TEST_F(Provision, PreservedEntriesAreMovedBackAndMergedWithTheTemplate) {
  ASSERT_TRUE(ensure());
  // The user's data.
  write(workspace() / ".navo/settings.json", "user settings");  // the template ships this file
  write(workspace() / ".navo/user-only.json", "user file");
  write(workspace() / ".git/HEAD", "ref: refs/heads/main");
  write(workspace() / "apps/mine/app.js", "user app");
  write(workspace() / "apps/builtin/app.js", "user edit of a template file");
  write(workspace() / "database/navo.db", "rows");
  write(workspace() / "files/upload.bin", "bytes");
  write(workspace() / "gui/src/apps.js", "user apps list");
  write(workspace() / "language/zh/gui/views/apps/view.json", "zh view");
  write(workspace() / "server/apps/plugin.ts", "user plugin");
  write(workspace() / "server/scratch.txt", "not preserved");
  // Equal inode numbers after the refresh show the entries were renamed back, not copied.
  const std::map<std::string, ino_t> inodes = {
      {"database/navo.db", inode(workspace() / "database/navo.db")},
      {"apps/mine/app.js", inode(workspace() / "apps/mine/app.js")},
      {".git/HEAD", inode(workspace() / ".git/HEAD")},
      {"gui/src/apps.js", inode(workspace() / "gui/src/apps.js")},
  };
  // The template ships a file where the user has a directory and vice versa.
  write(template_ / "server/apps", "template file named like a preserved directory");

  // A stale marker forces the refresh.
  write(workspace() / ".template-version", "0.1.149");
  ASSERT_TRUE(ensure());

  // Where the template ships the same path, its copy wins. That covers settings.json,
  // apps/builtin/app.js, and the template's file at server/apps, which replaces the user's
  // directory. Files only the user has under preserved paths return; server/scratch.txt does not.
  EXPECT_EQ(read(workspace() / ".navo/settings.json"), "template settings");
  EXPECT_EQ(read(workspace() / ".navo/user-only.json"), "user file");
  EXPECT_EQ(read(workspace() / "apps/mine/app.js"), "user app");
  EXPECT_EQ(read(workspace() / "apps/builtin/app.js"), "template app");
  EXPECT_EQ(read(workspace() / "database/navo.db"), "rows");
  EXPECT_EQ(read(workspace() / "files/upload.bin"), "bytes");
  EXPECT_EQ(read(workspace() / "gui/src/apps.js"), "user apps list");
  EXPECT_EQ(read(workspace() / "language/zh/gui/views/apps/view.json"), "zh view");
  EXPECT_EQ(read(workspace() / "server/apps"), "template file named like a preserved directory");
  EXPECT_FALSE(fs::exists(workspace() / "server/scratch.txt"));
  for (const auto& [rel, ino] : inodes) {
    EXPECT_EQ(inode(workspace() / rel), ino) << rel << " was copied, not moved";
  }
  EXPECT_TRUE(transient().empty());
  EXPECT_EQ(read(workspace() / ".template-version"), "0.1.150");
}

TEST_F(Provision, AFreshWorkspaceGetsItsDataDirectoriesBackWithoutRefresh) {
  ASSERT_TRUE(ensure());
  // Losing database/ or files/ is not staleness: ensure() recreates them empty without refreshing,
  // as the kept marker shows.
  fs::remove_all(workspace() / "database");
  fs::remove_all(workspace() / "files");
  write(workspace() / "server/index.ts", "marker");
  ASSERT_TRUE(ensure());
  EXPECT_TRUE(fs::is_directory(workspace() / "database"));
  EXPECT_TRUE(fs::is_empty(workspace() / "files"));
  EXPECT_EQ(read(workspace() / "server/index.ts"), "marker");

  // A file in the way of "database" is the system's error.
  fs::remove_all(workspace() / "database");
  // A regular file named "database" makes creating the directory fail with ENOTDIR's text.
  write(workspace() / "database", "in the way");
  auto blocked = ensure();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text, "Not a directory");
}

TEST_F(Provision, AMissingTemplateFailsWithTheListingErrorAndKeepsTheOldWorkspace) {
  ASSERT_TRUE(ensure());
  write(workspace() / "database/navo.db", "rows");
  write(workspace() / "server/index.ts", "old");
  write(workspace() / ".template-version", "0.0.1");
  const auto before = tree(workspace());
  // Listing the missing template fails before anything moves, so the old tree, its stale marker
  // and its data stay put and nothing transient is left.
  fs::remove_all(template_);

  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "No such file or directory");
  EXPECT_EQ(tree(workspace()), before);
  EXPECT_EQ(read(workspace() / "server/index.ts"), "old");
  EXPECT_TRUE(transient().empty());
}

TEST_F(Provision, TransientDirectoriesAreNamedByTheClock) {
  std::set<std::string> seen;
  // At move_staging both transient directories exist, so the snapshot catches both names.
  set_refresh_fault_hook([&](RefreshStep step) -> Result<void> {
    if (step == RefreshStep::move_staging) seen = transient();
    return {};
  });
  ASSERT_TRUE(ensure());
  write(workspace() / ".template-version", "old");
  {
    // A clock 1 s before the epoch gives the suffix 0, not a negative number.
    os::ScopedClock clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(-1)); });
    ASSERT_TRUE(ensure());
  }
  EXPECT_EQ(seen, (std::set<std::string>{".workspace-preserve-0", ".workspace-staging-0"}));

  // Suffixes count nanoseconds since the epoch: 1,700,000,000 s plus 42 ns gives
  // 1700000000000000042, shared by both directories.
  os::ScopedClock clock([] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) +
                                                 std::chrono::nanoseconds(42));
  });
  write(workspace() / ".template-version", "old");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(seen, (std::set<std::string>{".workspace-preserve-1700000000000000042",
                                         ".workspace-staging-1700000000000000042"}));
}

// A failure injected at each step of a refresh, and what the recovery leaves.
struct FaultCase {
  // The stage whose hook call returns the injected failure.
  RefreshStep step;
  std::set<std::string> workspace;  // the workspace afterwards
  std::set<std::string> preserve;   // what stays in the preserve directory (empty: it is gone)
};

class RefreshRecovery : public testing::WorkspaceTest,
                        public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RefreshRecovery, RestoresTheUserDataAndReportsTheStepError) {
  ASSERT_TRUE(ensure());
  write(workspace() / ".navo/settings.json", "user settings");
  write(workspace() / ".navo/user.json", "user");
  write(workspace() / "apps/mine/app.js", "user app");
  write(workspace() / "database/navo.db", "rows");
  write(workspace() / "gui/src/apps.js", "user apps list");
  write(workspace() / ".template-version", "0.1.149");
  // With files/ removed, the expected trees show that a failed refresh does not recreate it.
  fs::remove_all(workspace() / "files");

  const FaultCase& c = GetParam();
  set_refresh_fault_hook([&](RefreshStep step) -> Result<void> {
    // Only the chosen step fails; every other hook call succeeds.
    if (step == c.step) return fail("injected failure");
    return {};
  });
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "injected failure");
  EXPECT_EQ(tree(workspace()), c.workspace);

  const auto left = transient();
  // No staging directory survives any failure; since at most one transient entry is expected,
  // checking the first name is enough.
  EXPECT_EQ(testing::count_of(std::string(left.empty() ? "" : *left.begin()), ".workspace-staging"), 0u);
  if (c.preserve.empty()) {
    EXPECT_TRUE(left.empty());
  } else {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(tree(data() / *left.begin()), c.preserve);
    EXPECT_EQ(read(data() / *left.begin() / ".navo/settings.json"), "user settings");
  }
  EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), 1u);  // only the first provisioning

  // Without the fault the next call refreshes and the user data is there.
  set_refresh_fault_hook({});
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read(workspace() / "apps/mine/app.js"), "user app");
  EXPECT_EQ(read(workspace() / "database/navo.db"), "rows");
  EXPECT_EQ(read(workspace() / "gui/src/apps.js"), "user apps list");
  EXPECT_EQ(read(workspace() / ".navo/user.json"), "user");
  EXPECT_EQ(read(workspace() / ".template-version"), "0.1.150");
}

// The tree before the refresh; a failure at any of the first three steps leaves it exactly so.
const std::set<std::string> OLD_WORKSPACE = {
    ".navo/", ".navo/settings.json", ".navo/user.json", ".template-version", "apps/",
    "apps/builtin/", "apps/builtin/app.js", "apps/mine/", "apps/mine/app.js", "database/",
    "database/navo.db", "gui/", "gui/src/", "gui/src/apps.js", "gui/src/main.ts", "package.json",
    "server/", "server/index.ts",
};
// After a move_staging failure the user's entries are back but no template copy is installed, so
// package.json, server/ and gui/src/main.ts are absent.
const std::set<std::string> PRESERVED_ONLY = {
    ".navo/", ".navo/settings.json", ".navo/user.json", "apps/", "apps/builtin/",
    "apps/builtin/app.js", "apps/mine/", "apps/mine/app.js", "database/", "database/navo.db",
    "gui/", "gui/src/", "gui/src/apps.js",
};
// Template copy with the user's entries merged in where they do not clash; the clashing user
// files (.navo/settings.json, apps/builtin/app.js) stay in the preserve directory.
const std::set<std::string> TEMPLATE_WITH_USER_DATA = {
    ".navo/", ".navo/settings.json", ".navo/user.json", "apps/", "apps/builtin/",
    "apps/builtin/app.js", "apps/mine/", "apps/mine/app.js", "database/", "database/navo.db",
    "gui/", "gui/src/", "gui/src/apps.js", "gui/src/main.ts", "package.json", "server/",
    "server/index.ts",
};
// The preserve directory after a restore_entries failure: the two clashing files and their
// parents, plus gui/src/, whose apps.js went back.
const std::set<std::string> CLASHES_KEPT = {
    ".navo/", ".navo/settings.json", "apps/", "apps/builtin/", "apps/builtin/app.js", "gui/",
    "gui/src/",
};

// Test names use the step's numeric value.
INSTANTIATE_TEST_SUITE_P(
    EachStep, RefreshRecovery,
    ::testing::Values(FaultCase{RefreshStep::create_staging, OLD_WORKSPACE, {}},
                      FaultCase{RefreshStep::copy_template, OLD_WORKSPACE, {}},
                      FaultCase{RefreshStep::preserve_entries, OLD_WORKSPACE, {}},
                      FaultCase{RefreshStep::move_staging, PRESERVED_ONLY, {}},
                      FaultCase{RefreshStep::restore_entries, TEMPLATE_WITH_USER_DATA,
                                CLASHES_KEPT}),
    [](const auto& info) { return std::to_string(static_cast<int>(info.param.step)); });

TEST_F(Provision, AFailureWhileTheOldWorkspaceIsDeletedBringsEveryPreservedEntryBack) {
  ASSERT_TRUE(ensure());
  write(workspace() / "database/navo.db", "rows");
  write(workspace() / "apps/mine/app.js", "user app");
  write(workspace() / ".template-version", "0.1.149");
  int calls = 0;
  set_refresh_fault_hook([&](RefreshStep step) -> Result<void> {
    // Fail after the second entry has left the workspace.
    if (step == RefreshStep::preserve_entries && ++calls == 2) return fail("disk full");
    return {};
  });
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "disk full");
  // Both entries already moved out are returned, the previous template files remain, and no
  // preserve directory is left.
  EXPECT_EQ(read(workspace() / "database/navo.db"), "rows");
  EXPECT_EQ(read(workspace() / "apps/mine/app.js"), "user app");
  EXPECT_EQ(read(workspace() / ".navo/settings.json"), "template settings");
  EXPECT_TRUE(transient().empty());
}

TEST_F(Provision, ARefreshKilledBetweenItsMovesLosesNothing) {
  ASSERT_TRUE(ensure());
  write(workspace() / ".git/HEAD", "ref: refs/heads/master");
  write(workspace() / ".navo/user.json", "user");
  write(workspace() / "apps/mine/app.js", "user app");
  write(workspace() / "database/navo.db", "rows");
  write(workspace() / ".template-version", "0.1.149");
  // The process dies after the second entry has left the workspace, before anything is deleted.
  EXPECT_EXIT(
      {
        int moved = 0;
        set_refresh_fault_hook([&](RefreshStep step) -> Result<void> {
          // std::_Exit ends the death-test child at once, with no unwinding or recovery; the later
          // _Exit(1) is reached only if the second move never came.
          if (step == RefreshStep::preserve_entries && ++moved == 2) std::_Exit(0);
          return {};
        });
        (void)ensure();
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  // The killed run leaves exactly one preserve directory.
  ASSERT_EQ(testing::names_with_prefix(data(), ".workspace-preserve-").size(), 1u);

  // The next start restores every entry from that leftover, refreshes to 0.1.150 and removes the
  // leftover.
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read(workspace() / ".git/HEAD"), "ref: refs/heads/master");
  EXPECT_EQ(read(workspace() / ".navo/user.json"), "user");
  EXPECT_EQ(read(workspace() / "apps/mine/app.js"), "user app");
  EXPECT_EQ(read(workspace() / "database/navo.db"), "rows");
  EXPECT_EQ(read(workspace() / ".template-version"), "0.1.150");
  EXPECT_EQ(testing::names_with_prefix(data(), ".workspace-preserve-"), std::set<std::string>{});
}

TEST_F(Provision, TwoCallersAtOnceRefreshOnce) {
  std::promise<void> inside;
  // The exchange lets only the first copy_template call signal and stall, since the promise can be
  // set only once.
  std::atomic<bool> signalled{false};
  set_refresh_fault_hook([&](RefreshStep step) -> Result<void> {
    if (step == RefreshStep::copy_template && !signalled.exchange(true)) {
      inside.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
  });
  auto first = std::async(std::launch::async, [&] { return ensure(); });
  // The second caller starts only after the first is inside its refresh and stalled for 200 ms.
  inside.get_future().wait();
  const auto started = std::chrono::steady_clock::now();
  auto second = std::async(std::launch::async, [&] { return ensure(); });
  const auto second_result = second.get();
  ASSERT_TRUE(second_result);
  ASSERT_TRUE(first.get());
  // A wait of at least 100 ms shows the second call blocked behind the first; a single log line
  // shows it then found the workspace fresh.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), 1u);
  EXPECT_EQ(tree(workspace()), FIRST_RUN_TREE);
}

// A fatal error while the lock is held breaks it for the rest of the process: run in a child.
TEST_F(Provision, AFatalErrorUnderTheLockPoisonsIt) {
  // In the child, a thread hits the fatal missing-resource error, expected on stderr; afterwards
  // provisioning and reset both fail with the poisoned-lock text, and no workspace exists.
  EXPECT_EXIT(
      {
        const platform::App no_resources = make_app(data(), std::nullopt);
        std::thread([&] {
          run_thread_body([&] { (void)ensure_workspace(no_resources); });
        }).join();
        auto provision = ensure_workspace(app_);
        auto reset = reset_workspace_data(app_);
        const bool ok = !provision && provision.error().text == "workspace refresh lock poisoned" &&
                        !reset && reset.error().text == "workspace refresh lock poisoned" &&
                        !fs::exists(workspace());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "fatal error: missing resource dir: no executable path");
}

}  // namespace
}  // namespace velmora
