// Something other than a small regular file where the client reads .navo/settings.json,
// .template-version or package.json (left there by a program running in the workspace): each
// read returns at once and counts the file as absent or damaged, and the client carries on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "os/clock.hpp"
#include "os/fs_tree.hpp"
#include "watchdog.hpp"
#include "workspace/git.hpp"
#include "workspace/paths.hpp"
#include "workspace_fixture.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::GOOD_PACKAGE_JSON;
using testing::outcome_within;
using testing::read;
using testing::TempDir;
using testing::write;

// Four kinds of entry, each placed where a small regular file is expected. Opening a FIFO for
// reading blocks until a writer appears, /dev/zero never ends, a directory cannot be read as a
// file, and the oversized file passes WORKSPACE_FILE_MAX_BYTES.
enum class Kind { fifo, link_to_dev_zero, directory, oversized };

// Lists all four kinds, so the loops below cover each of them.
const Kind KINDS[] = {Kind::fifo, Kind::link_to_dev_zero, Kind::directory, Kind::oversized};

// Used only to label failure messages.
std::string name(Kind kind) {
  switch (kind) {
    case Kind::fifo: return "a FIFO";
    case Kind::link_to_dev_zero: return "a link to /dev/zero";
    case Kind::directory: return "a directory";
    case Kind::oversized: return "an oversized file";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

// Puts an entry of `kind` at `path`. The oversized file holds `content` and then white space up
// to one byte past the bound, so that only its size keeps it from being read as `content`.
void place(Kind kind, const fs::path& path, std::string_view content) {
  // Clears whatever the previous kind left, so that mkfifo, create_symlink or create_directory do
  // not fail because the path already exists.
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Kind::fifo:
      // An ASSERT inside a void helper returns from place only; the calling test goes on.
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Kind::link_to_dev_zero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Kind::directory:
      fs::create_directory(path);
      break;
    case Kind::oversized: {
      std::string bytes(content);
      // With "0.1.150", the file holds those 7 bytes and then spaces up to
      // WORKSPACE_FILE_MAX_BYTES + 1 bytes. Trimming white space would leave the healthy value, so
      // only the size check can reject it.
      bytes.resize(WORKSPACE_FILE_MAX_BYTES + 1, ' ');
      write(path, bytes);
      break;
    }
  }
}

// symlink_status does not follow links, so a link counts as not regular even when it points at a
// regular file.
bool is_regular(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }

// The file's content when the path itself is a regular file; reading anything else could block
// the test.
std::string content_of(const fs::path& path) {
  return is_regular(path) ? read(path) : "<not a regular file>";
}

using SpecialFiles = testing::WorkspaceTest;

TEST_F(SpecialFiles, EachReadReturnsPromptlyWithTheAbsentOrDamagedOutcome) {
  ASSERT_TRUE(ensure());
  const fs::path settings = locale_settings_path(workspace());
  struct File {
    fs::path path;
    std::string content;  // what a healthy file holds
    std::string healthy;  // the read's outcome for it
    std::function<std::string()> read;
  };
  // Each reader's healthy outcome is listed here; its outcome for a bad entry is in absent[], at
  // the same index.
  const File files[] = {
      {settings, R"({"locale":"zh"})", "zh",
       [&] { return read_settings_locale(settings).value_or("none"); }},
      {workspace() / ".template-version", "0.1.150", "current",
       [&] { return template_is_current(app_) ? "current" : "stale"; }},
      {workspace() / "package.json", std::string(GOOD_PACKAGE_JSON), "intact",
       [&] { return package_json_intact(workspace()) ? "intact" : "damaged"; }},
  };
  const std::string absent[] = {"none", "stale", "damaged"};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const File& file = files[i];
    write(file.path, file.content);
    // Checks the healthy file first, so that any later difference comes only from the kind placed.
    EXPECT_EQ(outcome_within(file.read), file.healthy) << file.path;
    for (const Kind kind : KINDS) {
      place(kind, file.path, file.content);
      EXPECT_EQ(outcome_within(file.read), absent[i]) << file.path << " as " << name(kind);
    }
    // Restores a healthy file before the next reader, so that no case sees an earlier reader's bad
    // entry.
    fs::remove_all(file.path);
    write(file.path, file.content);
  }
}

TEST_F(SpecialFiles, TheLocaleWriteReplacesAFifoOrALinkWithARegularFile) {
  // The clock is fixed at 1'700'000'000 s, which the writer records as "appliedAt": "1700000000"
  // in the expected bytes below.
  os::ScopedClock clock(
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  const fs::path settings = locale_settings_path(workspace());
  const std::string written = "{\n  \"appliedAt\": \"1700000000\",\n  \"locale\": \"zh\"\n}\n";
  TempDir outside;
  // The target lies outside the workspace, so a write that went through a link would show up
  // there.
  const fs::path target = outside / "settings.json";
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { place(Kind::fifo, settings, ""); }},
      {"a read-only FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0444), 0); }},
      {"a link to /dev/zero", [&] { place(Kind::link_to_dev_zero, settings, ""); }},
      {"a link to a FIFO outside",
       [&] {
         ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
         fs::create_symlink(target, settings);
       }},
      {"a link to a file outside without a usable locale",
       [&] {
         // A locale of "fr" in the target gives no usable locale; the writers still replace the
         // link and must leave the target as it is.
         write(target, R"({"locale":"fr"})");
         fs::create_symlink(target, settings);
       }},
  };
  // At setup, and in the start (which replaces the file only while the start is current).
  const std::pair<std::string, std::function<std::string()>> writers[] = {
      {"setup",
       [&] {
         // Clears the chosen locale so current_locale works it out again from the app's preferred
         // "zh-CN", which yields "zh".
         reset_locale_for_testing();
         return current_locale(testing::make_app(data(), res_.path(), {"zh-CN"}));
       }},
      {"start",
       [&] {
         // The third argument reports that the start is still current, which lets the write go
         // ahead.
         auto done = write_locale_settings(workspace(), "zh", [] { return true; });
         return done ? std::string("zh") : done.error().text;
       }},
  };
  for (const auto& [writer, run] : writers) {
    for (const Case& c : cases) {
      const std::string what = writer + ": settings.json as " + c.what;
      // Removes the whole .navo directory, so that each case starts with nothing from the one
      // before.
      fs::remove_all(settings.parent_path());
      fs::remove_all(target);
      fs::create_directories(settings.parent_path());
      c.make();
      EXPECT_EQ(outcome_within(run), "zh") << what;
      EXPECT_EQ(content_of(settings), written) << what;
      // The result is mode 0644 whatever the FIFO's mode (0644 or 0444) was.
      EXPECT_EQ(fs::status(settings).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::others_read)
          << what;
      // Read only a regular target; reading the FIFO target would block.
      if (fs::is_regular_file(target)) {
        EXPECT_EQ(read(target), R"({"locale":"fr"})") << what;  // nothing written through the link
      }
      // No dot-named entry is left beside settings.json, so nothing the writer made along the way
      // remains.
      EXPECT_EQ(testing::names_with_prefix(settings.parent_path(), "."), std::set<std::string>{})
          << what;
    }
  }
}

// The writer refuses to remove a directory at the settings path. The locale is still chosen and
// held in memory, and a later write fails instead of touching the directory.
TEST_F(SpecialFiles, ADirectoryAtTheSettingsPathStaysAndTheLocaleIsStillSet) {
  const fs::path settings = locale_settings_path(workspace());
  fs::create_directories(settings);
  reset_locale_for_testing();
  EXPECT_EQ(outcome_within([&] {
              const std::string chosen =
                  current_locale(testing::make_app(data(), res_.path(), {"zh-CN"}));
              return chosen + " " + std::string(locale());
            }),
            "zh zh");
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(settings)));
  auto refused = write_locale_settings(workspace(), "en");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(settings)));
}

// A special .template-version or package.json makes ensure() refresh once. The refresh restores
// both files as regular files and keeps user files such as files/note.txt.
TEST_F(SpecialFiles, ASpecialVersionFileOrManifestMakesTheWorkspaceStaleAndIsRefreshed) {
  const std::pair<std::string, std::string> files[] = {
      {".template-version", "0.1.150"},
      {"package.json", std::string(GOOD_PACKAGE_JSON)},
  };
  for (const auto& [file, content] : files) {
    for (const Kind kind : KINDS) {
      const std::string what = file + " as " + name(kind);
      // Starts each case from a freshly provisioned workspace, even if the last case failed
      // part-way.
      fs::remove_all(workspace());  // whatever a failed case left behind
      ASSERT_TRUE(ensure()) << what;
      write(workspace() / "files/note.txt", "kept");
      place(kind, workspace() / file, content);
      const std::size_t before = testing::count_of(log(), "workspace refreshed");
      EXPECT_EQ(outcome_within([&] {
                  auto ensured = ensure();
                  return ensured ? std::string("ready") : ensured.error().text;
                }),
                "ready")
          << what;
      // Exactly one refresh per case, counted by its log line.
      EXPECT_EQ(testing::count_of(log(), "workspace refreshed"), before + 1) << what;
      EXPECT_EQ(content_of(workspace() / ".template-version"), "0.1.150") << what;
      EXPECT_EQ(content_of(workspace() / "package.json"), GOOD_PACKAGE_JSON) << what;
      EXPECT_EQ(content_of(workspace() / "files/note.txt"), "kept") << what;
    }
  }
}

// The client's own writes into the workspace: .gitignore before each snapshot command (on the
// main thread) and the locale's override tree copied over the workspace at every start.
TEST_F(SpecialFiles, TheWritesIntoTheWorkspaceReplaceAFifoOrALinkWithoutOpeningIt) {
  ASSERT_TRUE(ensure());
  // With .git already present, ensure_workspace_repo only writes .gitignore.
  fs::create_directories(workspace() / ".git");  // a repository already: no git runs
  const fs::path overrides = res_ / "resources/overrides/zh";
  write(overrides / "gui/branding.json", "zh branding");
  TempDir outside;
  const fs::path target = outside / "file";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
      {"a link to a FIFO outside",
       [&](const fs::path& path) {
         ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
         fs::create_symlink(target, path);
       }},
      {"a link to a file outside",
       [&](const fs::path& path) {
         write(target, "outside");
         fs::create_symlink(target, path);
       }},
  };
  struct Writer {
    fs::path path;
    std::string content;
    std::function<std::string()> run;
  };
  // Two writers: ensure_workspace_repo writes .gitignore, and copy_dir_recursive copies the "zh"
  // override tree over the workspace.
  const Writer writers[] = {
      {workspace() / ".gitignore", std::string(WORKSPACE_GITIGNORE),
       [&] {
         auto done = ensure_workspace_repo(app_);
         return done ? std::string("done") : done.error().text;
       }},
      {workspace() / "gui/branding.json", "zh branding",
       [&] {
         auto done = os::copy_dir_recursive(overrides, workspace());
         return done ? std::string("done") : done.error().text;
       }},
  };
  for (const Writer& writer : writers) {
    for (const Case& c : cases) {
      const std::string what = writer.path.filename().string() + " as " + c.what;
      // Clears both the path and the outside target, so each case places its own entry on an empty
      // spot.
      fs::remove_all(writer.path);
      fs::remove_all(target);
      fs::create_directories(writer.path.parent_path());
      c.make(writer.path);
      EXPECT_EQ(outcome_within(writer.run), "done") << what;
      EXPECT_EQ(content_of(writer.path), writer.content) << what;
      // The target is a regular file only in the last case, where it must still hold "outside".
      if (fs::is_regular_file(target)) {
        EXPECT_EQ(read(target), "outside") << what;  // nothing written through the link
      }
    }
  }
}

}  // namespace
}  // namespace velmora
