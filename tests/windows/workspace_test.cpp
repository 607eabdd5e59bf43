// The workspace units on Windows: the application data directory in the roaming folder, the logs
// (appended, one line per message), provisioning from a template with the user's data moved
// aside and back by renames, the locale setting file, the Node steps of the preparation and the
// git runs of the snapshots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "os/windows/app_data.hpp"
#include "src/context/config.hpp"
#include "tests/windows/support.hpp"
#include "tests/workspace/fake_app.hpp"
#include "workspace/git.hpp"
#include "workspace/locale.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"
#include "workspace/prepare.hpp"
#include "workspace/provision.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using os::windows::path_utf8;
using testing::read;
using testing::TempDir;
using testing::write;

std::string environment(const wchar_t* name) {
  wchar_t buffer[32768];
  return os::windows::to_utf8(
      std::wstring_view(buffer, ::GetEnvironmentVariableW(name, buffer, 32768)));
}

TEST(WindowsWorkspace, AppDataDirectoryIsTheIdentifierInTheRoamingFolder) {
  auto roaming = os::windows::roaming_app_data_dir();
  ASSERT_TRUE(roaming) << roaming.error().text;
  EXPECT_EQ(path_utf8(*roaming), environment(L"APPDATA"));
  auto dir = os::windows::app_data_dir(APP_IDENTIFIER);
  ASSERT_TRUE(dir) << dir.error().text;
  EXPECT_EQ(path_utf8(*dir), environment(L"APPDATA") + "\\app.velmora.client");

  // The path functions join one component at a time with backslashes.
  const auto app = testing::make_app(*dir, fs::path(L"C:\\Program Files\\Velmora"));
  EXPECT_EQ(path_utf8(logs_dir(app)), environment(L"APPDATA") + "\\app.velmora.client\\logs");
  EXPECT_EQ(path_utf8(workspace_dir(app)),
            environment(L"APPDATA") + "\\app.velmora.client\\workspace");
  EXPECT_EQ(path_utf8(node_executable(app)),
            "C:\\Program Files\\Velmora\\resources\\vendor\\node\\node.exe");
  EXPECT_EQ(path_utf8(git_executable(app)),
            "C:\\Program Files\\Velmora\\resources\\vendor\\git\\bin\\git.exe");
}

TEST(WindowsWorkspace, LogLinesAreAppendedInTheRoamingFolder) {
  // A directory of its own under the roaming folder, so no real log of the client is touched.
  auto dir = os::windows::app_data_dir(std::string(APP_IDENTIFIER) + ".windows-test");
  ASSERT_TRUE(dir) << dir.error().text;
  ASSERT_TRUE(os::remove_tree(*dir));
  const auto app = testing::make_app(*dir, std::nullopt);

  append_tray_log(app, "services stopped");
  append_tray_log(app, "");
  append_tray_log(app, "two\nlines");
  const std::string log = read(logs_dir(app) / L"tray.log");
  const std::vector<std::string> messages = {"services stopped", "", "two\nlines"};
  std::size_t at = 0;
  for (const std::string& message : messages) {
    ASSERT_EQ(log.compare(at, 1, "["), 0) << log;
    const std::size_t close = log.find("] ", at);
    ASSERT_NE(close, std::string::npos);
    EXPECT_GT(std::stoull(log.substr(at + 1, close - at - 1)), 1700000000ull);
    EXPECT_EQ(log.substr(close + 2, message.size() + 1), message + "\n");
    at = close + 2 + message.size() + 1;
  }
  EXPECT_EQ(at, log.size());
  EXPECT_EQ(log.find('\r'), std::string::npos);

  // A child's log keeps what it had and takes both of its streams; the logs directory comes back
  // when it was deleted.
  ASSERT_TRUE(os::remove_tree(logs_dir(app)));
  auto server_log = open_log_file(app, SERVER_MAIN_LOG);
  ASSERT_TRUE(server_log) << server_log.error().text;
  ASSERT_TRUE(os::write_all(server_log->get(), "first start\n"));
  auto again = open_log_file(app, SERVER_MAIN_LOG);
  ASSERT_TRUE(again);
  auto options = testing::probe("streams");
  options.output_fd = again->get();
  auto child = os::spawn(options);
  ASSERT_TRUE(child) << child.error().text;
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(read(logs_dir(app) / L"server-main.log"),
            "first start\nout 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\n");

  server_log->reset();
  again->reset();
  EXPECT_TRUE(testing::remove_soon(*dir));
}

TEST(WindowsWorkspace, ProvisioningRefreshesAndKeepsTheUsersData) {
  TempDir dir;
  const auto resources = dir / "install";
  const auto navo = resources / L"resources" / L"navo";
  write(navo / L"package.json",
        R"({"scripts":{"build":"vite build","start":"tsx scripts/start.ts","start:apps":"x"}})");
  write(navo / L"server" / L"index.ts", "template server");
  write(navo / L"apps" / L"builtin" / L"app.js", "builtin");
  const auto app = testing::make_app(dir / "data", resources);

  auto first = ensure_workspace(app);
  ASSERT_TRUE(first) << first.error().text;
  const fs::path workspace = *first;
  EXPECT_EQ(read(workspace / L".template-version"), "0.1.150");
  EXPECT_TRUE(os::is_real_dir(workspace / L"database"));
  EXPECT_TRUE(os::is_real_dir(workspace / L"files"));
  EXPECT_NE(read(logs_dir(app) / L"tray.log")
                .find("] workspace refreshed from template in " + path_utf8(workspace) + "\n"),
            std::string::npos);

  // The user's data survives a refresh for another version; the template's files come back.
  write(workspace / L".navo" / L"settings.json", R"({"locale":"zh"})");
  write(workspace / L"apps" / L"mine" / L"app.js", "mine");
  write(workspace / L"database" / L"navo.db", "rows");
  write(workspace / L"server" / L"index.ts", "edited");
  write(workspace / L".template-version", "0.1.149");
  auto refreshed = ensure_workspace(app);
  ASSERT_TRUE(refreshed) << refreshed.error().text;
  EXPECT_EQ(read(workspace / L".navo" / L"settings.json"), R"({"locale":"zh"})");
  EXPECT_EQ(read(workspace / L"apps" / L"mine" / L"app.js"), "mine");
  EXPECT_EQ(read(workspace / L"apps" / L"builtin" / L"app.js"), "builtin");
  EXPECT_EQ(read(workspace / L"database" / L"navo.db"), "rows");
  EXPECT_EQ(read(workspace / L"server" / L"index.ts"), "template server");
  EXPECT_EQ(read(workspace / L".template-version"), "0.1.150");
  EXPECT_TRUE(template_is_current(app));
  // No staging or preserve directory is left beside the workspace.
  auto beside = os::list_dir(workspace.parent_path());
  ASSERT_TRUE(beside);
  for (const auto& entry : *beside) {
    EXPECT_FALSE(path_utf8(entry.path.filename()).starts_with(".workspace-"))
        << path_utf8(entry.path);
  }
}

TEST(WindowsWorkspace, LocaleSettingIsWrittenAndReadBack) {
  TempDir dir;
  const fs::path base = dir / "data \xC3\xA9/workspace";
  write(base / L".navo" / L"settings.json", R"({"theme":"dark","locale":"fr"})");
  EXPECT_EQ(read_settings_locale(locale_settings_path(base)), std::nullopt);
  ASSERT_TRUE(write_locale_settings(base, "zh"));
  EXPECT_EQ(read_settings_locale(locale_settings_path(base)), "zh");
  const std::string text = read(base / L".navo" / L"settings.json");
  EXPECT_NE(text.find(R"("theme": "dark")"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("}\n")) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// A Node step: the bundled node.exe (here the probe under that name) runs the workspace's tsx
// runner with the script and its arguments, in the workspace, with both streams appended to the
// step's log; a non-zero exit is "<label> failed".
TEST(WindowsWorkspace, NodeStepsRunTheBundledNodeInTheWorkspace) {
  TempDir dir;
  const auto app = testing::make_app(dir / "data \xC3\xA9", dir / "install dir");
  const fs::path node = node_executable(app);
  ASSERT_TRUE(os::create_dirs(node.parent_path()));
  ASSERT_TRUE(::CopyFileW(testing::probe_program().c_str(), node.c_str(), FALSE));
  const fs::path workspace = workspace_dir(app);
  write(tsx_cli_path(workspace), "// tsx");
  write(workspace / L"scripts" / L"start.ts", "// start");

  ASSERT_TRUE(run_node_step(app, workspace, START_SCRIPT_LABEL, NAVO_START_LOG,
                            workspace / L"scripts" / L"start.ts", {"zh", "--force"}, true));
  const nlohmann::json expected = {
      {"args",
       {path_utf8(tsx_cli_path(workspace)), path_utf8(workspace / L"scripts" / L"start.ts"), "zh",
        "--force"}},
      {"cwd", path_utf8(workspace)}};
  EXPECT_EQ(read(logs_dir(app) / L"navo-start.log"), expected.dump() + "\nnode stderr\n");
  const std::string log = read(logs_dir(app) / L"tray.log");
  EXPECT_NE(log.find("] running navo start.ts in " + path_utf8(workspace) +
                     " (node=" + path_utf8(node) + ", tsx=" + path_utf8(tsx_cli_path(workspace)) +
                     ", log=" + path_utf8(logs_dir(app) / L"navo-start.log") + ")\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] navo start.ts completed\n"), std::string::npos) << log;

  ::SetEnvironmentVariableW(L"VELMORA_FAKE_NODE_EXIT", L"3");
  auto failed = run_node_step(app, workspace, VITE_BUILD_LABEL, VITE_BUILD_LOG,
                              workspace / L"scripts" / L"start.ts", {"build"}, false);
  ::SetEnvironmentVariableW(L"VELMORA_FAKE_NODE_EXIT", nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "vite build failed");
}

// The bundled git.exe (here the probe under that name) runs in the given directory with its
// template directory; a missing one is named in the error.
TEST(WindowsWorkspace, GitRunsTheBundledGit) {
  TempDir dir;
  const auto app = testing::make_app(dir / "data", dir / "install \xC3\xA9");
  auto missing = run_git(app, dir.path(), {"status"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "bundled git missing: " + path_utf8(git_executable(app)));
  ASSERT_TRUE(os::create_dirs(git_executable(app).parent_path()));
  ASSERT_TRUE(os::create_dirs(git_templates_dir(app)));
  ASSERT_TRUE(::CopyFileW(testing::probe_program().c_str(), git_executable(app).c_str(), FALSE));

  const fs::path repo = dir / "work tree";
  ASSERT_TRUE(os::create_dirs(repo));
  auto ran = run_git(app, repo, {"commit", "-m", "two words"});
  ASSERT_TRUE(ran) << ran.error().text;
  EXPECT_EQ(*ran, nlohmann::json({{"args", {"commit", "-m", "two words"}},
                                  {"cwd", path_utf8(repo)},
                                  {"templates", path_utf8(git_templates_dir(app))}})
                      .dump());
  EXPECT_NE(read(logs_dir(app) / L"tray.log")
                .find("] running git commit -m two words in " + path_utf8(repo) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora
