// The git runner and the workspace repository, with the system's git in a temporary workspace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "sandbox.hpp"
#include "workspace/git.hpp"
#include "workspace/provision.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Sandbox;

class GitRunnerTest : public ::testing::Test {
 protected:
  fs::path repo() {
    // On failure, the test fails and the empty path is returned.
    auto dir = ensure_workspace_repo(box.app());
    EXPECT_TRUE(dir.has_value()) << dir.error().text;
    return dir.value_or(fs::path{});
  }
  Sandbox box;
};

struct OutputCase {
  const char* what;
  std::vector<std::string> args;
  bool ok;
  std::string text;
};

TEST_F(GitRunnerTest, OutputFollowsTheStreamRules) {
  const fs::path dir = repo();
  box.write("a.txt", "one\n");
  // bad.txt holds a byte that is not valid UTF-8, and padded.txt has blank lines and spaces around
  // text that has inner spacing of its own.
  box.write("bad.txt",
            "a\xff"
            "b\n");
  box.write("padded.txt", "\n\n \xe3\x80\x80 first\n  second\xc2\xa0\t\n\n");
  box.commit("base");
  box.git({"branch", "-q", "other"});
  // Changing a.txt after the branch makes the checkout report it as modified.
  box.write("a.txt", "two\n");

  // Run in order: each case leaves the repository as the next one expects it.
  const std::vector<OutputCase> cases = {
      {"output only", {"rev-parse", "--is-inside-work-tree"}, true, "true"},
      {"output and error output",
       {"checkout", "other"},
       true,
       "M\ta.txt\nSwitched to branch 'other'"},
      {"nothing at all", {"config", "test.key", "value"}, true, ""},
      {"failure with output but silent error output", {"diff", "--exit-code"}, false, ""},
      {"failure with error output",
       {"rev-parse", "--verify", "nope"},
       false,
       "fatal: Needed a single revision"},
      {"invalid UTF-8",
       {"show", "HEAD:bad.txt"},
       true,
       "a\xef\xbf\xbd"
       "b"},
      {"white space trimmed at both ends only",
       {"show", "HEAD:padded.txt"},
       true,
       "first\n  second"},
      {"standard input is empty",
       {"hash-object", "--stdin"},
       true,
       "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's name; on an unexpected outcome, it prints the error text
    // or the output.
    SCOPED_TRACE(c.what);
    auto result = run_git(box.app(), dir, c.args);
    ASSERT_EQ(result.has_value(), c.ok) << (c.ok ? result.error().text : *result);
    // Success compares the output and failure compares the error text: output comes first, then
    // error output, joined by a newline, and a failure with silent error output gives empty text.
    EXPECT_EQ(c.ok ? *result : result.error().text, c.text);
  }
  // Only error output after the switch: the work tree is clean again.
  box.git({"checkout", "-q", "--", "a.txt"});
  auto switched = run_git(box.app(), dir, {"switch", "-c", "third"});
  ASSERT_TRUE(switched.has_value());
  EXPECT_EQ(*switched, "Switched to a new branch 'third'");
}

TEST_F(GitRunnerTest, LogsEachRunWithItsArgumentsUnquoted) {
  const fs::path dir = repo();
  box.write("a.txt", "one\n");
  ASSERT_TRUE(run_git(box.app(), dir, {"add", "-A"}));
  ASSERT_TRUE(run_git(box.app(), dir, {"commit", "-m", "two  words \"quoted\""}));
  // The log joins the arguments with single spaces and no quoting, so double spaces and quotes
  // appear as given.
  EXPECT_NE(box.tray_log().find("] running git commit -m two  words \"quoted\" in " + dir.string() +
                                "\n"),
            std::string::npos)
      << box.tray_log();
  // The message reached git as one argument.
  EXPECT_EQ(box.git({"log", "-1", "--format=%s"}), "two  words \"quoted\"\n");
}

TEST_F(GitRunnerTest, MissingBundledGitStopsBeforeAnythingRuns) {
  struct Case {
    const char* what;
    std::function<fs::path(Sandbox&)> remove;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"executable", [](Sandbox& b) { return b.git_path(); }, "bundled git missing: "},
      {"templates", [](Sandbox& b) { return b.templates_dir(); },
       "bundled git templates missing: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh sandbox for each case keeps the removal out of the fixture's box and out of the
    // other case.
    Sandbox fresh;
    const fs::path missing = c.remove(fresh);
    fs::remove_all(missing);
    const std::string expected = c.prefix + missing.string();

    // A workspace that is no repository yet: no .git appears.
    auto first = ensure_workspace_repo(fresh.app());
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().text, expected);
    EXPECT_FALSE(fs::exists(fresh.workspace() / ".git"));

    // An existing repository: still no run.
    fs::create_directories(fresh.workspace() / ".git");
    auto run = run_git(fresh.app(), fresh.workspace(), {"status"});
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error().text, expected);
    EXPECT_EQ(fresh.tray_log().find("running git"), std::string::npos) << fresh.tray_log();
  }
}

TEST_F(GitRunnerTest, GitThatCannotStartFailsWithTheSystemError) {
  const fs::path dir = repo();
  // The git path is replaced by a file that is readable only, so starting it fails with the
  // system's message. The "running git" line is still logged before the attempt.
  fs::remove(box.git_path());
  {
    std::ofstream script(box.git_path());
    script << "not a program\n";
  }
  fs::permissions(box.git_path(), fs::perms::owner_read);
  auto run = run_git(box.app(), dir, {"status"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().text, "Permission denied");
  EXPECT_NE(box.tray_log().find("running git status in " + dir.string()), std::string::npos);
}

TEST_F(GitRunnerTest, FirstUseCreatesTheRepositoryWithTheClientIdentity) {
  // An inherited template directory is replaced by the bundled one.
  ::setenv("GIT_TEMPLATE_DIR", box.root().c_str(), 1);
  auto dir = ensure_workspace_repo(box.app());
  ::unsetenv("GIT_TEMPLATE_DIR");
  ASSERT_TRUE(dir.has_value()) << dir.error().text;
  EXPECT_EQ(*dir, box.workspace());
  EXPECT_TRUE(fs::is_directory(*dir / ".git"));
  EXPECT_EQ(read_file(*dir / ".git" / "description"), testing::TEMPLATE_MARKER);
  EXPECT_EQ(box.git({"config", "--local", "user.name"}), "Velmora Client\n");
  EXPECT_EQ(box.git({"config", "--local", "user.email"}), "client@velmora.invalid\n");
  EXPECT_EQ(read_file(*dir / ".gitignore"), WORKSPACE_GITIGNORE);
  EXPECT_EQ(WORKSPACE_GITIGNORE,
            "database/\nfiles/\nnode_modules/\ngui/dist/\n.template-version\n");

  const std::string log = box.tray_log();
  const auto init = log.find("running git init in ");
  const auto name = log.find("running git config user.name Velmora Client in ");
  const auto mail = log.find("running git config user.email client@velmora.invalid in ");
  const auto done = log.find("git repository initialized in " + dir->string() + "\n");
  ASSERT_NE(done, std::string::npos) << log;
  // The log shows init, then both identity settings, then the closing message, in that order.
  EXPECT_TRUE(init < name && name < mail && mail < done) << log;

  // The next call finds the repository and only rewrites the ignore file.
  box.write(".gitignore", "user edit\n");
  ASSERT_TRUE(ensure_workspace_repo(box.app()));
  EXPECT_EQ(read_file(*dir / ".gitignore"), WORKSPACE_GITIGNORE);
  // An unchanged log means the second call ran no git.
  EXPECT_EQ(box.tray_log(), log);
}

TEST_F(GitRunnerTest, AGitFileCountsAsARepository) {
  auto workspace = ensure_workspace(box.app());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().text;
  // A .git file with a gitdir line counts as a repository: no git runs, but the ignore file is
  // still written.
  box.write(".git", "gitdir: elsewhere\n");
  auto dir = ensure_workspace_repo(box.app());
  ASSERT_TRUE(dir.has_value()) << dir.error().text;
  EXPECT_TRUE(fs::is_regular_file(*dir / ".git"));
  EXPECT_EQ(read_file(*dir / ".gitignore"), WORKSPACE_GITIGNORE);
  EXPECT_EQ(box.tray_log().find("running git"), std::string::npos) << box.tray_log();
}

TEST_F(GitRunnerTest, UnwritableIgnoreFileStopsBeforeGit) {
  auto workspace = ensure_workspace(box.app());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().text;
  fs::create_directories(*workspace / ".gitignore");  // a directory cannot be opened for writing
  auto dir = ensure_workspace_repo(box.app());
  ASSERT_FALSE(dir.has_value());
  // The error is the system's text, and setup stops before git creates .git.
  EXPECT_EQ(dir.error().text, "Is a directory");
  EXPECT_FALSE(fs::exists(*workspace / ".git"));
}

}  // namespace
}  // namespace velmora
