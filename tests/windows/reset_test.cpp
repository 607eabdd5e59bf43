// The local data reset on Windows: the workspace goes with its read-only files (git writes its
// objects read-only), the leftovers of interrupted refreshes go whatever their names, the logs
// and every other entry stay, and a file that a scanner holds for a moment does not fail it.
#include "workspace/reset.hpp"

#include <gtest/gtest.h>

#include <set>

#include "os/text.hpp"
#include "tests/windows/support.hpp"
#include "tests/workspace/fake_app.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using os::windows::path_utf8;
using testing::read;
using testing::TempDir;
using testing::write;

class WindowsReset : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path navo = install_ / "resources/navo";
    write(navo / L"package.json",
          R"({"scripts":{"build":"vite build","start":"tsx start.ts","start:apps":"x"}})");
    write(navo / L"server" / L"index.ts", "template server");
    auto made = ensure_workspace(app_);
    ASSERT_TRUE(made) << made.error().text;
  }

  // The names in the application data directory.
  std::set<std::wstring> names() const {
    std::set<std::wstring> out;
    for (const auto& entry : os::list_dir(data_.path()).value_or(std::vector<os::DirEntry>{})) {
      out.insert(entry.path.filename().native());
    }
    return out;
  }
  fs::path workspace() const { return workspace_dir(app_); }
  std::string log() const { return read(logs_dir(app_) / L"tray.log"); }

  TempDir data_;
  TempDir install_;
  platform::App app_ = testing::make_app(data_.path(), install_.path());
};

TEST_F(WindowsReset, DeletesReadOnlyFilesAndEveryLeftoverAndKeepsTheRest) {
  write(workspace() / L".git/objects/pack/pack-1.pack", "objects");
  write(workspace() / L"database/navo.db", "rows");
  write(logs_dir(app_) / L"server-main.log", "service output\n");
  const std::wstring leftovers[] = {
      L".workspace-staging-1",
      L".workspace-preserve-2",
      L".workspace-staging-\u65e5\u672c",
      // A lone surrogate, as only UTF-16 names can hold. Windows makes it; Wine cannot (its
      // names are UTF-8 on the host), and the case is left out there.
      L".workspace-preserve-\xD800",
  };
  std::set<std::wstring> made_leftovers;
  for (const std::wstring& name : leftovers) {
    write(data_.path() / name / L".git/objects/old.pack", "old objects");
    if (os::entry_exists(data_.path() / name / L".git/objects/old.pack")) {
      made_leftovers.insert(name);
    }
  }
  ASSERT_TRUE(made_leftovers.contains(L".workspace-preserve-2"));
  const std::wstring kept[] = {L".workspace-preserve", L".workspace-stagingX1", L"notes"};
  for (const std::wstring& name : kept) write(data_.path() / name / L"file.txt", "kept");
  // Every file git made read-only, in the workspace and in the leftovers.
  for (const fs::path& file : {workspace() / L".git/objects/pack/pack-1.pack",
                               data_.path() / L".workspace-preserve-2/.git/objects/old.pack"}) {
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  const std::string log_before = log();

  auto reset = reset_workspace_data(app_);
  ASSERT_TRUE(reset) << reset.error().text;
  EXPECT_EQ(names(), (std::set<std::wstring>{L".workspace-preserve", L".workspace-stagingX1",
                                             L"logs", L"notes"}));
  EXPECT_EQ(read(logs_dir(app_) / L"server-main.log"), "service output\n");
  EXPECT_TRUE(log().starts_with(log_before));
  EXPECT_TRUE(log().ends_with("] workspace data reset requested\n")) << log();

  // The next provisioning starts afresh.
  auto again = ensure_workspace(app_);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_FALSE(os::entry_exists(workspace() / L".git"));
  EXPECT_FALSE(os::entry_exists(workspace() / L"database/navo.db"));
}

TEST_F(WindowsReset, AFileHeldForAMomentDoesNotFailIt) {
  write(workspace() / L"database/navo.db", "rows");
  testing::Holder scanner(workspace() / L"database/navo.db", std::chrono::milliseconds(120));
  ASSERT_TRUE(scanner.holds());
  auto reset = reset_workspace_data(app_);
  ASSERT_TRUE(reset) << reset.error().text;
  EXPECT_FALSE(os::entry_exists(workspace()));
}

TEST_F(WindowsReset, AFileHeldOpenFailsItWithTheSystemText) {
  write(workspace() / L"database/navo.db", "rows");
  testing::Holder editor(workspace() / L"database/navo.db", std::chrono::milliseconds(1500));
  ASSERT_TRUE(editor.holds());
  auto reset = reset_workspace_data(app_);
  ASSERT_FALSE(reset);
  // Windows refuses to move a directory with a file open inside it, so the reset fails before it
  // deletes anything; Wine moves it, and the delete of the moved workspace then fails on the file.
  EXPECT_TRUE(reset.error().text == os::windows::error_text(ERROR_SHARING_VIOLATION).text ||
              reset.error().text == os::windows::error_text(ERROR_ACCESS_DENIED).text)
      << reset.error().text;
  EXPECT_EQ(log().find("workspace data reset requested"), std::string::npos);
  std::set<std::string> holders;
  for (const auto& entry : os::list_dir(data_.path()).value_or(std::vector<os::DirEntry>{})) {
    if (read(entry.path / L"database/navo.db") == "rows" ||
        read(entry.path / L"workspace/database/navo.db") == "rows") {
      holders.insert(path_utf8(entry.path.filename()));
    }
  }
  // The held file is whole, in the workspace or in the staging directory it was moved to, out of
  // reach of every recovery.
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_TRUE(*holders.begin() == "workspace" ||
              holders.begin()->starts_with(".workspace-staging-"))
      << *holders.begin();
}

// The reset tells leftovers by the UTF-8 text of their names; a name that is not valid UTF-16
// still gives one, with U+FFFD in place of each lone surrogate.
TEST(WindowsNames, NativeNamesAsUtf8) {
  EXPECT_EQ(os::utf8_lossy(std::wstring(L".workspace-staging-\u65e5")),
            ".workspace-staging-\xE6\x97\xA5");
  EXPECT_EQ(os::utf8_lossy(std::wstring(L".workspace-preserve-\xD800x")),
            ".workspace-preserve-\xEF\xBF\xBDx");
  EXPECT_EQ(os::utf8_lossy(std::wstring()), "");
}

}  // namespace
}  // namespace velmora
