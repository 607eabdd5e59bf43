/*
 * Tests reset_workspace_data on a real data directory from the WorkspaceTest fixture. It deletes
 * the workspace and every directory or link whose name begins with ".workspace-staging-" or
 * ".workspace-preserve-", keeps all other entries, and appends a log line only when it succeeds.
 * The failure cases fork a death-test child that drops to an ordinary user, so that removed
 * permissions really block deletion. Each test then checks that the next ensure() builds the
 * workspace afresh from the template.
 */
#include "workspace/reset.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ordinary_user.hpp"
#include "workspace_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read;
using testing::run_as_ordinary_user;
using testing::tree;
using testing::write;
using Reset = testing::WorkspaceTest;

// Leftovers go by exact prefix (the suffix may be empty, arbitrary or invalid UTF-8) and must be a
// directory or a link; every near miss placed below must survive.
TEST_F(Reset, DeletesTheWorkspaceAndRefreshLeftoversAndKeepsEverythingElse) {
  ASSERT_TRUE(ensure());
  write(workspace() / ".git/HEAD", "ref");
  write(workspace() / ".navo/settings.json", R"({"locale":"zh"})");
  write(data_ / "logs/server-main.log", "service output\n");
  const std::string log_before = log();

  const std::string removed[] = {".workspace-staging-1", ".workspace-preserve-123",
                                 ".workspace-preserve-", ".workspace-staging-x-y"};
  for (const auto& name : removed) write(data_ / name / "inner/file", "leftover");
  fs::create_directories(data_ / "real-leftover");
  fs::create_directory_symlink(data_ / "real-leftover", data_ / ".workspace-staging-9");
  write(data_ / "real-leftover/kept", "behind a link");
  // Invalid UTF-8 after the prefix still marks a leftover.
  fs::create_directories(data() / std::string(".workspace-staging-\xFF"));

  // Right prefix, but a regular file, so the reset keeps it.
  write(data_ / ".workspace-preserve-456", "a file, not a directory");
  fs::create_directories(data_ / ".workspace-preserve");
  fs::create_directories(data_ / ".workspace-staging");
  fs::create_directories(data_ / ".workspace-stagingX1");
  fs::create_directories(data_ / "x.workspace-staging-1");

  ASSERT_TRUE(reset_workspace_data(app_));
  EXPECT_FALSE(fs::exists(workspace()));
  // An empty prefix lists every entry, so this is the complete set of survivors; the workspace and
  // the four leftovers are absent from it.
  EXPECT_EQ(testing::names_with_prefix(data(), ""),
            (std::set<std::string>{".workspace-preserve", ".workspace-preserve-456",
                                   ".workspace-staging", ".workspace-stagingX1", "logs",
                                   "real-leftover", "x.workspace-staging-1"}));
  EXPECT_EQ(read(data_ / "real-leftover/kept"), "behind a link");
  EXPECT_EQ(read(data_ / "logs/server-main.log"), "service output\n");
  // The log is appended to, not rewritten: the earlier text stays in front.
  EXPECT_TRUE(log().starts_with(log_before));
  EXPECT_TRUE(log().ends_with("] workspace data reset requested\n"));

  // Reset twice in a row: nothing to delete, still logged; the next provisioning starts afresh.
  ASSERT_TRUE(reset_workspace_data(app_));
  EXPECT_EQ(testing::count_of(log(), "] workspace data reset requested\n"), 2u);
  ASSERT_TRUE(ensure());
  // .git and the "zh" settings were written before the first reset; after it, provisioning gives
  // the template's files only.
  EXPECT_FALSE(fs::exists(workspace() / ".git"));
  EXPECT_EQ(read(workspace() / ".navo/settings.json"), "template settings");
}

// With no data directory, the reset still succeeds and logs the request.
TEST_F(Reset, AMissingApplicationDataDirectoryIsNotAnError) {
  fs::remove_all(data());
  ASSERT_TRUE(reset_workspace_data(app_));
  EXPECT_TRUE(log().ends_with("] workspace data reset requested\n"));
}

// The reset stops at the first failure and reports the OS error text. The staging leftover is
// untouched and nothing is logged, so the log line comes only after full success. Exit code 2
// marks a child that could not drop privileges, since root would ignore the permission bits.
TEST_F(Reset, AWorkspaceThatCannotBeDeletedFailsWithTheSystemText) {
  ASSERT_TRUE(ensure());
  write(data_ / ".workspace-staging-1/x", "leftover");
  // A directory whose entries cannot be removed.
  EXPECT_EXIT(
      {
        if (!run_as_ordinary_user({data()})) std::_Exit(2);
        fs::permissions(workspace() / "server", fs::perms::owner_read | fs::perms::owner_exec);
        auto result = reset_workspace_data(app_);
        const bool ok = !result && result.error().text == "Permission denied" &&
                        fs::exists(data_ / ".workspace-staging-1") &&
                        log().find("reset requested") == std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Part of a preserve leftover cannot be deleted, yet the reset still succeeds, and the next
// ensure() must not restore its .git or database.
TEST_F(Reset, ALeftoverThatCannotBeDeletedNeverComesBack) {
  ASSERT_TRUE(ensure());
  // A refresh killed part-way left the user's old entries aside, and part of them cannot be
  // deleted: the reset goes on without them, and the next start must not bring them back.
  const fs::path leftover = data_ / ".workspace-preserve-123";
  write(leftover / ".git/HEAD", "ref: refs/heads/old");
  write(leftover / ".git/objects/pack/old.pack", "old objects");
  write(leftover / "database/navo.db", "old rows");
  write(leftover / ".navo/settings.json", R"({"locale":"zh"})");
  EXPECT_EXIT(
      {
        if (!run_as_ordinary_user({data(), res_.path()})) std::_Exit(2);
        fs::permissions(leftover / ".git/objects/pack",
                        fs::perms::owner_read | fs::perms::owner_exec);
        const bool reset = reset_workspace_data(app_).has_value();
        const bool started = ensure().has_value();
        const bool ok = reset && started && !fs::exists(workspace() / ".git") &&
                        !fs::exists(workspace() / "database/navo.db") &&
                        read(workspace() / ".navo/settings.json") == "template settings";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // What could not go stays for the next reset, out of reach of the refresh recovery.
  EXPECT_EQ(testing::names_with_prefix(data(), ".workspace-preserve"), std::set<std::string>{});
  // No preserve-named entry is left, and exactly one staging-named entry holds what could not be
  // deleted.
  EXPECT_EQ(testing::names_with_prefix(data(), ".workspace-staging-").size(), 1u);
}

}  // namespace
}  // namespace velmora
