// The bounded read of a file that another program controls: what is read, what is refused, and
// that a refusal comes at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "os/regular_file.hpp"
#include "temp_tree.hpp"
#include "watchdog.hpp"

namespace velmora::os {
namespace {

namespace fs = std::filesystem;
using velmora::testing::outcome_within;
using velmora::testing::TempDir;
using velmora::testing::write;

TEST(ReadRegularFile, ReadsOnlyARegularFileWithinTheBound) {
  TempDir dir;
  write(dir / "file", "0123456789");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_directory(dir / "dir");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const auto path = [&](std::string_view name) { return (dir / name).string(); };
  struct Case {
    std::string path;
    std::size_t max_bytes;
    std::string outcome;  // the content, or "error: ", the error's text and the size found
  };
  const Case cases[] = {
      {path("file"), 10, "0123456789"},
      {path("file"), 64, "0123456789"},
      {path("link"), 10, "0123456789"},  // a link to a regular file is followed
      {path("file"), 9, "error: file larger than 9 bytes, 10 found"},
      {path("dir"), 64, "error: not a regular file"},
      {path("fifo"), 64, "error: not a regular file"},
      {path("link-to-fifo"), 64, "error: not a regular file"},
      {path("zero"), 64, "error: not a regular file"},
      {path("dangling"), 64, "error: No such file or directory"},
      {path("missing"), 64, "error: No such file or directory"},
      // A file whose size reads 0 but whose content is longer, as in /proc: the read stops one
      // byte past the bound.
      {"/proc/self/mountinfo", 8, "error: file larger than 8 bytes, 9 found"},
  };
  for (const Case& c : cases) {
    const auto outcome = outcome_within([&] {
      auto read = read_regular_file(c.path, c.max_bytes);
      if (read) return *read;
      const auto& error = read.error();
      return "error: " + error.text +
             (error.larger ? ", " + std::to_string(*error.larger) + " found" : "");
    });
    EXPECT_EQ(outcome, c.outcome) << c.path << " up to " << c.max_bytes;
  }
}

}  // namespace
}  // namespace velmora::os
