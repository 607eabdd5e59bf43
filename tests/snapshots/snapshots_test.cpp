// Listing and creating snapshots, with the system's git in a temporary workspace.
#include "workspace/snapshots.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/clock.hpp"
#include "sandbox.hpp"
#include "workspace/git.hpp"
#include "workspace/locale.hpp"
#include "workspace/texts.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::Sandbox;

// The cases fix parse_snapshot_line's rules. Whitespace around the whole line is trimmed, and the
// hash ends at the first space only, so a tab stays inside the hash. The summary keeps any spaces
// after that one separator, so three spaces give a summary with two. A line that is empty after
// trimming gives no entry.
TEST(SnapshotLineTest, SplitsAtTheFirstBlank) {
  struct Case {
    std::string line;
    std::optional<SnapshotEntry> entry;
  };
  const std::vector<Case> cases = {
      {"1a2b3c4 Add the settings page", SnapshotEntry{"1a2b3c4", "Add the settings page"}},
      {"1a2b3c4", SnapshotEntry{"1a2b3c4", ""}},
      {"1a2b3c4   indented", SnapshotEntry{"1a2b3c4", "  indented"}},
      {" \t1a2b3c4 note \r", SnapshotEntry{"1a2b3c4", "note"}},
      {"1a2b3c4\tafter-a-tab", SnapshotEntry{"1a2b3c4\tafter-a-tab", ""}},
      {"1a2b3c4 \xe2\x80\x83wide", SnapshotEntry{"1a2b3c4", "\xe2\x80\x83wide"}},
      {"", std::nullopt},
      {" \t\r\xc2\xa0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_snapshot_line(c.line), c.entry);
  }
}

TEST(SnapshotJsonTest, IsCompactWithHashFirst) {
  EXPECT_EQ(serialize_snapshot_entry({"1a2b3c4", "Add page"}),
            R"({"hash":"1a2b3c4","summary":"Add page"})");
  EXPECT_EQ(serialize_snapshot_entry({"1a2b3c4", ""}), R"({"hash":"1a2b3c4","summary":""})");
  EXPECT_EQ(serialize_snapshot_entry({"a", "say \"hi\" \\ \n\t\x01 \xe5\xa4\x87\xe4\xbb\xbd"}),
            "{\"hash\":\"a\",\"summary\":\"say \\\"hi\\\" \\\\ \\n\\t\\u0001 "
            "\xe5\xa4\x87\xe4\xbb\xbd\"}");
  EXPECT_EQ(nlohmann::json(std::vector<SnapshotEntry>{{"a", "x"}, {"b", "y"}}).dump(),
            R"([{"hash":"a","summary":"x"},{"hash":"b","summary":"y"}])");
}

class SnapshotCommandTest : public ::testing::Test {
 protected:
  Sandbox box;
};

// Listing without ensure_workspace_repo still creates the .git directory and returns an empty list
// rather than an error.
TEST_F(SnapshotCommandTest, RepositoryWithoutCommitsListsNothing) {
  auto list = list_snapshots_command(box.app());
  ASSERT_TRUE(list.has_value()) << list.error().text;
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(box.workspace() / ".git"));
}

// The history holds 57 commits: base, 54 fast-imported ones, an indented summary and an empty
// message. Newest first, index 0 is the empty message, index 1 the indented one, and index k from
// 2 on is "change (56 - k)", so index 49 is "change 7". The cap of 50 leaves out changes 1 to 6
// and base.
TEST_F(SnapshotCommandTest, ListsTheFiftyNewestNewestFirst) {
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  box.commit("base");
  box.add_commits(54, "change");
  box.commit("   indented summary");
  box.commit("");  // a log line that holds only the hash

  auto list = list_snapshots_command(box.app());
  ASSERT_TRUE(list.has_value()) << list.error().text;
  ASSERT_EQ(list->size(), 50u);
  // Comparing with git's own -50 short-hash log checks both the order and the hash abbreviation.
  const std::string hashes = box.git({"log", "--format=%h", "-50"});
  std::string expected_hashes;
  for (const auto& entry : *list) expected_hashes += entry.hash + "\n";
  EXPECT_EQ(hashes, expected_hashes);
  EXPECT_EQ((*list)[0].summary, "");
  // The oneline log puts one space after the hash, which the parser removes, so the message's own
  // three leading spaces survive.
  EXPECT_EQ((*list)[1].summary, "   indented summary");
  EXPECT_EQ((*list)[2].summary, "change 54");
  EXPECT_EQ((*list)[49].summary, "change 7");
  EXPECT_NE(box.tray_log().find("running git log --oneline -50 in " + box.workspace().string()),
            std::string::npos);
}

TEST_F(SnapshotCommandTest, ListFailureReturnsGitsText) {
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  // A corrupt HEAD makes git log fail, and the command passes git's own error text on.
  box.write(".git/HEAD", "garbage\n");
  auto list = list_snapshots_command(box.app());
  ASSERT_FALSE(list.has_value());
  EXPECT_TRUE(list.error().text.starts_with("fatal: ")) << list.error().text;
}

// The note's outer spaces are trimmed, but its inner double spaces and both kinds of quote reach
// the commit message, so git got it unchanged as one argument. The result is "Backup created."
// followed by the log line without its newline.
TEST_F(SnapshotCommandTest, CreateCommitsTheNoteAsOneArgument) {
  box.write("apps/app.txt", "v1\n");
  auto created = create_snapshot_command(box.app(), "  say \"hello\"  to 'you'  ");
  ASSERT_TRUE(created.has_value()) << created.error().text;
  const std::string log_line = box.git({"log", "--oneline", "-1"});
  EXPECT_EQ(*created, "Backup created.\n" + log_line.substr(0, log_line.size() - 1));
  EXPECT_EQ(box.git({"log", "-1", "--format=%s"}), "say \"hello\"  to 'you'\n");
  // Ignored paths and the ignore file itself.
  const std::string files = box.git({"ls-files"});
  EXPECT_NE(files.find("apps/app.txt\n"), std::string::npos);
  EXPECT_NE(files.find(".gitignore\n"), std::string::npos);
  // ls-files shows that the ignore file is committed and that no .template-version path is.
  EXPECT_EQ(files.find(".template-version"), std::string::npos);

  // A note that looks like an option is still only the message.
  box.write("apps/app.txt", "v2\n");
  auto option_like = create_snapshot_command(box.app(), "--amend");
  ASSERT_TRUE(option_like.has_value()) << option_like.error().text;
  // Two commits means "--amend" made a new commit instead of amending the first one.
  EXPECT_EQ(box.commit_count(), 2u);
  EXPECT_EQ(box.git({"log", "-1", "--format=%s"}), "--amend\n");
}

// The first call, without a note, commits the initial state. The second only adds a file under
// database/, which stays uncommitted, so the commit count is unchanged and the tray log shows no
// commit run with the note.
TEST_F(SnapshotCommandTest, CreateWithoutChangesCommitsNothing) {
  ASSERT_TRUE(create_snapshot_command(box.app(), std::nullopt));
  const std::size_t commits = box.commit_count();
  box.write("database/data.db", "ignored\n");
  auto again = create_snapshot_command(box.app(), "nothing new");
  ASSERT_TRUE(again.has_value()) << again.error().text;
  EXPECT_EQ(*again, "There are no changes to back up.");
  EXPECT_EQ(box.commit_count(), commits);
  EXPECT_EQ(box.tray_log().find("running git commit -m nothing new"), std::string::npos);
}

TEST_F(SnapshotCommandTest, BlankOrMissingNoteGivesTheDefaultMessage) {
  // The fixed clock makes the default message exactly "Snapshot 1700000000". Both the missing note
  // and the all-whitespace note fall back to it. Each round writes different content, so the
  // second call has a change to commit.
  os::ScopedClock clock(
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  for (const std::optional<std::string>& note :
       {std::optional<std::string>{}, std::optional<std::string>{" \t\n "}}) {
    box.write("apps/app.txt", note ? "blank\n" : "missing\n");
    auto created = create_snapshot_command(box.app(), note);
    ASSERT_TRUE(created.has_value()) << created.error().text;
    EXPECT_EQ(box.git({"log", "-1", "--format=%s"}), "Snapshot 1700000000\n");
  }
}

TEST_F(SnapshotCommandTest, TextsFollowTheProcessLocale) {
  // Both calls run while the locale is zh, and the locale is reset before asserting. The second
  // call finds no new changes, so it returns the no-changes text.
  ASSERT_TRUE(set_locale_once("zh"));
  box.write("apps/app.txt", "v1\n");
  auto created = create_snapshot_command(box.app(), "one");
  auto unchanged = create_snapshot_command(box.app(), "two");
  reset_locale_for_testing();
  ASSERT_TRUE(created.has_value()) << created.error().text;
  EXPECT_TRUE(created->starts_with(std::string(SHELL_TEXTS_ZH.backup_created) + "\n"));
  ASSERT_TRUE(unchanged.has_value()) << unchanged.error().text;
  EXPECT_EQ(*unchanged, SHELL_TEXTS_ZH.no_changes);
}

// Listing and creating each rewrite .gitignore to WORKSPACE_GITIGNORE. In the second half, the
// user's "apps/" rule would otherwise have kept apps/app.txt out of the commit, so the rewrite
// must come before files are added.
TEST_F(SnapshotCommandTest, ListAndCreateRewriteTheIgnoreFile) {
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  box.write(".gitignore", "user edit\n");
  ASSERT_TRUE(list_snapshots_command(box.app()));
  EXPECT_EQ(testing::read_file(box.workspace() / ".gitignore"), WORKSPACE_GITIGNORE);

  box.write(".gitignore", "apps/\n");
  box.write("apps/app.txt", "kept\n");
  ASSERT_TRUE(create_snapshot_command(box.app(), "with apps"));
  EXPECT_EQ(box.git({"show", "HEAD:.gitignore"}), WORKSPACE_GITIGNORE);
  EXPECT_EQ(box.git({"show", "HEAD:apps/app.txt"}), "kept\n");
}

TEST_F(SnapshotCommandTest, CreateFailureLeavesChangesStaged) {
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  box.commit("base");
  // The hook prints padded text to stderr and exits with 1. The expected error is that text
  // trimmed, and the staged diff shows that the add step ran and is not undone when the commit
  // fails.
  box.write(".git/hooks/pre-commit", "#!/bin/sh\necho '  refused by hook  ' >&2\nexit 1\n");
  // owner_all makes the hook executable. git does not run a hook it cannot execute.
  fs::permissions(box.workspace() / ".git/hooks/pre-commit", fs::perms::owner_all);
  box.write("apps/app.txt", "v1\n");
  auto created = create_snapshot_command(box.app(), "note");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().text, "refused by hook");
  EXPECT_EQ(box.git({"diff", "--cached", "--name-only"}), "apps/app.txt\n");
}

}  // namespace
}  // namespace velmora
