// The bounded read of a file that another program controls, on Windows: only a disk file that is
// not a directory is read, up to the bound; a directory, a device or a pipe in its place is
// refused at once. And where the workspace reads its small files with it, such an entry counts as
// absent or damaged.
#include <gtest/gtest.h>

#include <future>

#include "os/regular_file.hpp"
#include "tests/windows/support.hpp"
#include "tests/workspace/fake_app.hpp"
#include "workspace/locale.hpp"
#include "workspace/paths.hpp"
#include "workspace/provision.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using os::windows::path_utf8;
using testing::read;
using testing::TempDir;
using testing::write;

// "error: " and the error's text, with the size found for a file over the bound.
std::string error_outcome(const os::RegularFileError& error) {
  return "error: " + error.text +
         (error.larger ? ", " + std::to_string(*error.larger) + " found" : "");
}

// The read's content, or its error_outcome; a read that takes longer than a few
// seconds fails the test (its thread is left behind to end the process with it).
std::string outcome(const fs::path& path, std::size_t max_bytes) {
  auto read = std::make_shared<std::promise<std::string>>();
  auto done = read->get_future();
  std::thread([read, path, max_bytes] {
    auto bytes = os::read_regular_file(path, max_bytes);
    read->set_value(bytes ? *bytes : error_outcome(bytes.error()));
  }).detach();
  if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "<blocked>";
  return done.get();
}

TEST(WindowsRegularFile, ReadsOnlyADiskFileWithinTheBound) {
  TempDir dir;
  write(dir / "file", "0123456789");
  (void)os::create_dirs(dir / "dir");
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\velmora-regular-file-" + std::to_wstring(::GetCurrentProcessId());
  os::windows::Handle pipe(::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                              PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                              nullptr));
  ASSERT_TRUE(pipe);

  struct Case {
    fs::path path;
    std::size_t max_bytes;
    std::string outcome;
  };
  const Case cases[] = {
      {dir / "file", 10, "0123456789"},
      {dir / "file", 64, "0123456789"},
      {dir / "file", 9, "error: file larger than 9 bytes, 10 found"},
      {dir / "dir", 64, "error: not a regular file"},
      {L"NUL", 64, "error: not a regular file"},
      {pipe_name, 64, "error: not a regular file"},
      {dir / "missing", 64, "error: " + os::windows::error_text(ERROR_FILE_NOT_FOUND).text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.path, c.max_bytes), c.outcome) << path_utf8(c.path);
  }
}

// A directory or an oversized file where the workspace keeps its settings, version and manifest.
TEST(WindowsRegularFile, ADirectoryOrAnOversizedFileCountsAsAbsentOrDamaged) {
  TempDir dir;
  const auto resources = dir / "install";
  write(resources / L"resources" / L"navo" / L"package.json",
        R"({"scripts":{"build":"vite build","start":"tsx scripts/start.ts","start:apps":"x"}})");
  const auto app = testing::make_app(dir / "data", resources);
  auto ensured = ensure_workspace(app);
  ASSERT_TRUE(ensured) << ensured.error().text;
  const fs::path workspace = *ensured;
  const fs::path settings = locale_settings_path(workspace);

  const auto oversized = [](const fs::path& path, std::string content) {
    content.resize(WORKSPACE_FILE_MAX_BYTES + 1, ' ');
    write(path, content);
  };
  const auto directory = [](const fs::path& path, const std::string&) {
    (void)os::remove_tree(path);
    (void)os::create_dirs(path);
  };
  const std::pair<std::string, std::function<void(const fs::path&, std::string)>> kinds[] = {
      {"a directory", directory}, {"an oversized file", oversized}};
  for (const auto& [kind, place] : kinds) {
    place(settings, R"({"locale":"zh"})");
    EXPECT_EQ(read_settings_locale(settings), std::nullopt) << kind;
    (void)os::remove_tree(settings);

    place(workspace / L".template-version", "0.1.150");
    EXPECT_FALSE(template_is_current(app)) << kind;
    place(workspace / L"package.json", read(resources / L"resources" / L"navo" / L"package.json"));
    EXPECT_FALSE(package_json_intact(workspace)) << kind;
    auto refreshed = ensure_workspace(app);
    ASSERT_TRUE(refreshed) << kind << ": " << refreshed.error().text;
    EXPECT_TRUE(template_is_current(app)) << kind;
    EXPECT_TRUE(package_json_intact(workspace)) << kind;
  }
}

}  // namespace
}  // namespace velmora
