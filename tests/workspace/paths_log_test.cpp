/*
 * Checks the path and log helpers against two fresh temporary directories, one for the application
 * data and one for the resources. Path helpers are expected to join their layout onto these bases
 * without creating anything, and to throw FatalError when a base is absent. append_tray_log writes
 * "[seconds] message" lines to logs/tray.log, using the clock that os::ScopedClock replaces for
 * its scope. open_log_file returns an append-only descriptor or the system's error text.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_app.hpp"
#include "os/clock.hpp"
#include "platform/fatal.hpp"
#include "temp_tree.hpp"
#include "workspace/log.hpp"
#include "workspace/paths.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::make_app;
using testing::read;
using testing::TempDir;
using testing::write;

// Members are built in declaration order, so data_ and res_ exist before app_ is made from their
// paths.
class PathsTest : public ::testing::Test {
 protected:
  TempDir data_;
  TempDir res_;
  platform::App app_ = make_app(data_.path(), res_.path());
};

TEST_F(PathsTest, JoinsTheLayoutOntoTheBaseDirectoriesAndCreatesNothing) {
  const fs::path d = data_.path();
  const fs::path r = res_.path() / "resources";
  // Each pair holds a helper's result and its expected join; tsx_cli_path takes a workspace
  // directory instead of the App.
  const std::pair<fs::path, fs::path> cases[] = {
      {logs_dir(app_), d / "logs"},
      {workspace_dir(app_), d / "workspace"},
      {resources_dir(app_), r},
      {template_dir(app_), r / "navo"},
      {override_dir(app_, "zh"), r / "overrides/zh"},
      {git_executable(app_), r / "vendor/git/bin/git"},
      {git_templates_dir(app_), r / "vendor/git/share/git-core/templates"},
      {node_executable(app_), r / "vendor/node/node"},
      {tsx_cli_path(d / "workspace"), d / "workspace/node_modules/tsx/dist/cli.mjs"},
  };
  for (const auto& [actual, expected] : cases) {
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(actual.is_absolute());
  }
  // Both bases staying empty shows that computing the paths created no directory.
  EXPECT_TRUE(fs::is_empty(data_.path()));
  EXPECT_TRUE(fs::is_empty(res_.path()));
}

TEST_F(PathsTest, MissingBaseDirectoriesAreFatal) {
  const platform::App no_data = make_app(std::nullopt, res_.path());
  const platform::App no_res = make_app(data_.path(), std::nullopt);
  // Returns the FatalError's message, or "no fatal error" when the call returns normally; any
  // other exception escapes and fails the test.
  const auto fatal_text = [](auto&& fn) -> std::string {
    try {
      fn();
    } catch (const FatalError& error) {
      return error.message();
    }
    return "no fatal error";
  };
  EXPECT_EQ(fatal_text([&] { logs_dir(no_data); }), "missing app data dir: no home directory");
  EXPECT_EQ(fatal_text([&] { workspace_dir(no_data); }), "missing app data dir: no home directory");
  EXPECT_EQ(fatal_text([&] { append_tray_log(no_data, "x"); }),
            "missing app data dir: no home directory");
  EXPECT_EQ(fatal_text([&] { git_executable(no_res); }), "missing resource dir: no executable path");
  EXPECT_EQ(fatal_text([&] { override_dir(no_res, "en"); }),
            "missing resource dir: no executable path");
}

TEST_F(PathsTest, TrayLogLinesCarryTheSecondsAndTheMessageUnchanged) {
  using std::chrono::system_clock;
  struct Case {
    system_clock::time_point now;
    std::string message;
    std::string line;
  };
  // Times print as whole seconds: 12,999 ms prints 12 and 1 ms before the epoch prints 0.
  // Messages, empty or holding line breaks, are written as given and followed by one newline.
  const Case cases[] = {
      {system_clock::time_point(std::chrono::seconds(1'700'000'000)), "services stopped",
       "[1700000000] services stopped\n"},
      {system_clock::time_point(std::chrono::milliseconds(-1)), "before the epoch",
       "[0] before the epoch\n"},
      {system_clock::time_point(std::chrono::milliseconds(12'999)), "", "[12] \n"},
      {system_clock::time_point(std::chrono::seconds(7)), "two\nlines\r\nkept", "[7] two\nlines\r\nkept\n"},
  };
  std::string expected;
  for (const auto& c : cases) {
    // The clock override lasts one iteration, so each append sees its own case's time; expected
    // accumulates because every line lands in the same file.
    os::ScopedClock clock([&] { return c.now; });
    append_tray_log(app_, c.message);
    expected += c.line;
  }
  EXPECT_EQ(read(data_ / "logs/tray.log"), expected);
}

TEST_F(PathsTest, TrayLogIsRecreatedAfterTheLogsDirectoryWasDeleted) {
  append_tray_log(app_, "first");
  // Only the second line is expected, because the append recreates the deleted directory and the
  // file.
  fs::remove_all(data_ / "logs");
  os::ScopedClock clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(3)); });
  append_tray_log(app_, "second");
  EXPECT_EQ(read(data_ / "logs/tray.log"), "[3] second\n");
}

TEST_F(PathsTest, TrayLogLinesAreLostSilentlyWhenTheFileCannotBeOpened) {
  fs::create_directories(data_ / "logs/tray.log");  // a directory where the file should be
  // The failed open is swallowed: there is no exception, and nothing appears inside the directory
  // that sits where the file should be.
  append_tray_log(app_, "lost");
  EXPECT_TRUE(fs::is_empty(data_ / "logs/tray.log"));

  const TempDir blocked;
  write(blocked / "file", "x");  // the application data directory cannot hold "logs"
  // Here the data directory is itself a regular file, so "logs" cannot be created and the file
  // keeps its content.
  append_tray_log(make_app(blocked / "file", res_.path()), "lost");
  EXPECT_EQ(read(blocked / "file"), "x");
}

TEST_F(PathsTest, ConcurrentLinesStayWhole) {
  std::vector<std::thread> threads;
  // 8 threads append 50 lines each, 400 in all, each line being 100 copies of one thread's letter;
  // mixed letters or a different count would mean writes interleaved.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_tray_log(app_, std::string(100, static_cast<char>('a' + t)));
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(read(data_ / "logs/tray.log"));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const auto body = line.substr(line.find("] ") + 2);
    EXPECT_EQ(body, std::string(100, body[0]));
  }
  EXPECT_EQ(count, 400);
}

TEST_F(PathsTest, OpenLogFileAppendsAndNeverTruncates) {
  write(data_ / "logs/vite-build.log", "earlier run\n");
  {
    // The block closes the descriptor before the file is read back.
    auto fd = open_log_file(app_, VITE_BUILD_LOG);
    ASSERT_TRUE(fd) << fd.error().text;
    ::lseek(fd->get(), 0, SEEK_SET);  // appends land at the end whatever the offset
    ASSERT_EQ(::write(fd->get(), "next run\n", 9), 9);
    // The descriptor is expected to be close-on-exec and write-only.
    EXPECT_EQ(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    char byte;
    EXPECT_LT(::read(fd->get(), &byte, 1), 0);  // write access only
  }
  // The earlier run's text survives, so the open did not truncate and the write at offset 0 still
  // went to the end.
  EXPECT_EQ(read(data_ / "logs/vite-build.log"), "earlier run\nnext run\n");

  auto fresh = open_log_file(app_, SERVER_MAIN_LOG);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fs::status(data_ / "logs/server-main.log").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
}

TEST_F(PathsTest, OpenLogFileReturnsTheSystemError) {
  // A regular file named "logs" gives ENOTDIR's text; a directory at the log's own path gives
  // EISDIR's below.
  write(data_ / "logs", "a file where the directory should be");
  auto blocked_dir = open_log_file(app_, NAVO_START_LOG);
  ASSERT_FALSE(blocked_dir);
  EXPECT_EQ(blocked_dir.error().text, "Not a directory");

  fs::remove(data_ / "logs");
  fs::create_directories(data_ / "logs/server-apps.log");
  auto blocked_file = open_log_file(app_, SERVER_APPS_LOG);
  ASSERT_FALSE(blocked_file);
  EXPECT_EQ(blocked_file.error().text, "Is a directory");
}

}  // namespace
}  // namespace velmora
