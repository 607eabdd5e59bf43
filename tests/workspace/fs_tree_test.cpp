/*
 * Tests the POSIX file-tree helpers that provisioning is built on: listing, recursive copy,
 * merging one directory into another, picking an unused directory name and atomic file
 * replacement. Symbolic links, dangling links and FIFOs are made with the system calls, which
 * checks that no helper follows a link or treats a special file as data. Failures are expected to
 * carry the system's error text, such as "No such file or directory".
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "os/file_io.hpp"
#include "os/fs_tree.hpp"
#include "temp_tree.hpp"

namespace velmora::os {
namespace {

namespace fs = std::filesystem;
using velmora::testing::inode;
using velmora::testing::read;
using velmora::testing::TempDir;
using velmora::testing::tree;
using velmora::testing::write;

// Entries are classified by the entry itself and not by its target. A link to a directory, a link
// to a file, a dangling link and a FIFO all come back as other.
TEST(ListDir, ReportsEachEntryKindWithoutFollowingLinks) {
  TempDir dir;
  write(dir / "file.txt", "x");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "sub", dir / "dir-link");
  fs::create_symlink(dir / "file.txt", dir / "file-link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  auto entries = list_dir(dir.path());
  ASSERT_TRUE(entries) << entries.error().text;
  std::map<std::string, EntryKind> kinds;
  for (const auto& entry : *entries) {
    EXPECT_EQ(entry.path.parent_path(), dir.path());
    kinds[entry.path.filename().string()] = entry.kind;
  }
  const std::map<std::string, EntryKind> expected = {
      {"file.txt", EntryKind::file},     {"sub", EntryKind::directory},
      {"dir-link", EntryKind::other},    {"file-link", EntryKind::other},
      {"dangling", EntryKind::other},    {"pipe", EntryKind::other},
  };
  EXPECT_EQ(kinds, expected);

  // A missing directory is an error, not an empty list.
  auto missing = list_dir(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

// Only regular files and real directories are copied. The a/loop link points back at its own
// parent, so following it would recurse without end. The nested destination parents are created,
// and empty directories are kept.
TEST(CopyDirRecursive, CopiesFilesAndDirectoriesAndSkipsLinksAndSpecialFiles) {
  TempDir dir;
  TempDir outside;
  write(outside / "secret.txt", "outside");
  const fs::path src = dir / "src";
  write(src / "package.json", "{}");
  write(src / "a/b/c.txt", "deep");
  fs::create_directories(src / "empty");
  fs::create_symlink(outside.path(), src / "linked-dir");
  fs::create_symlink(outside / "secret.txt", src / "linked-file");
  fs::create_symlink(src / "a", src / "a/loop");
  ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);

  const fs::path dst = dir / "new/nested/dst";
  auto copied = copy_dir_recursive(src, dst);
  ASSERT_TRUE(copied) << copied.error().text;
  EXPECT_EQ(tree(dst), (std::set<std::string>{"package.json", "a/", "a/b/", "a/b/c.txt", "empty/"}));
  EXPECT_EQ(read(dst / "a/b/c.txt"), "deep");
  // A different inode shows the file was copied and not hard-linked.
  EXPECT_NE(inode(dst / "package.json"), inode(src / "package.json"));
}

// When a link sits at the destination, the link itself is replaced by a regular file, so the
// outside file it pointed to keeps its content. Files that only the destination has are left
// alone.
TEST(CopyDirRecursive, ReplacesFilesAtTheTargetAndNeverWritesThroughALink) {
  TempDir dir;
  TempDir outside;
  write(outside / "victim.txt", "untouched");
  write(dir / "src/config.json", "new");
  write(dir / "src/linked.json", "new");
  write(dir / "dst/config.json", "old");
  write(dir / "dst/keep.txt", "mine");
  fs::create_symlink(outside / "victim.txt", dir / "dst/linked.json");

  ASSERT_TRUE(copy_dir_recursive(dir / "src", dir / "dst"));
  EXPECT_EQ(read(dir / "dst/config.json"), "new");
  EXPECT_EQ(read(dir / "dst/keep.txt"), "mine");
  EXPECT_FALSE(fs::is_symlink(dir / "dst/linked.json"));
  EXPECT_EQ(read(dir / "dst/linked.json"), "new");
  EXPECT_EQ(read(outside / "victim.txt"), "untouched");
}

TEST(CopyDirRecursive, ReturnsTheFirstErrorAndKeepsWhatWasCopied) {
  TempDir dir;
  auto missing = copy_dir_recursive(dir / "no-template", dir / "dst");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  // The destination is created before the source is read, so a missing source still leaves an
  // empty destination directory behind.
  EXPECT_TRUE(fs::is_directory(dir / "dst"));  // the destination is made first

  // A file where a directory must go.
  write(dir / "src/sub/x.txt", "x");
  // A regular file where a directory must be created stops the copy. Only a non-empty error text
  // is checked, not which system error it is.
  write(dir / "dst2/sub", "a file in the way");
  auto blocked = copy_dir_recursive(dir / "src", dir / "dst2");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().text.empty());
}

// Entries the destination lacks are moved by rename, which is why the inode is unchanged.
// Directories present on both sides are merged recursively. On any clash, including a file against
// a directory, the destination wins and the source entry stays where it was.
TEST(MergeDirInto, MovesWhatTheDestinationLacksAndKeepsWhatItHas) {
  TempDir dir;
  const fs::path src = dir / "src";
  const fs::path dst = dir / "dst";
  write(src / "only-src.txt", "user");
  write(src / "both.txt", "user");
  write(src / "dir/user.txt", "user");
  write(src / "dir/shared.txt", "user");
  write(src / "file-vs-dir", "user file");
  fs::create_directories(src / "dir-vs-file");
  write(dst / "both.txt", "template");
  write(dst / "dir/shared.txt", "template");
  fs::create_directories(dst / "file-vs-dir");
  write(dst / "dir-vs-file", "template file");
  const ino_t moved_inode = inode(src / "dir/user.txt");

  ASSERT_TRUE(merge_dir_into(src, dst));
  EXPECT_EQ(read(dst / "only-src.txt"), "user");
  EXPECT_EQ(read(dst / "both.txt"), "template");
  EXPECT_EQ(read(dst / "dir/user.txt"), "user");
  EXPECT_EQ(inode(dst / "dir/user.txt"), moved_inode);  // moved, not copied
  EXPECT_EQ(read(dst / "dir/shared.txt"), "template");
  EXPECT_TRUE(fs::is_directory(dst / "file-vs-dir"));
  EXPECT_EQ(read(dst / "dir-vs-file"), "template file");
  // What the destination already had stays behind in the source.
  EXPECT_EQ(tree(src), (std::set<std::string>{"both.txt", "dir/", "dir/shared.txt", "file-vs-dir",
                                              "dir-vs-file/"}));
}

// A source directory that is a link is not entered, even when the destination has a real directory
// of the same name. Nothing outside the tree is read or moved.
TEST(MergeDirInto, DoesNotDescendIntoALinkedSourceDirectory) {
  TempDir dir;
  TempDir outside;
  write(outside / "project/notes.txt", "outside the workspace");
  fs::create_directories(dir / "src");
  fs::create_symlink(outside / "project", dir / "src/apps");
  write(dir / "dst/apps/builtin.js", "template");

  ASSERT_TRUE(merge_dir_into(dir / "src", dir / "dst"));
  EXPECT_EQ(read(outside / "project/notes.txt"), "outside the workspace");
  EXPECT_FALSE(fs::exists(dir / "dst/apps/notes.txt"));
}

// Names are tried as prefix-N counting up from the start index, and any existing entry of any kind
// is skipped. With start 0, x-0 to x-3 are taken, so the result is x-4. Start 2 then gives x-5
// because x-4 is now taken. Start 7 gives x-7.
TEST(CreateFreshDir, NeverUsesANameThatIsTaken) {
  TempDir dir;
  // Taken: an empty directory, a full one, a file and a dangling link; 4 is free.
  fs::create_directories(dir / "x-0");
  write(dir / "x-1/old", "earlier");
  write(dir / "x-2", "a file");
  fs::create_symlink(dir / "nowhere", dir / "x-3");
  auto made = velmora::os::create_fresh_dir(dir.path(), "x", 0);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(*made, dir / "x-4");
  EXPECT_TRUE(fs::is_empty(*made));
  EXPECT_EQ(tree(dir / "x-1"), (std::set<std::string>{"old"}));
  EXPECT_EQ(*velmora::os::create_fresh_dir(dir.path(), "x", 2), dir / "x-5");
  EXPECT_EQ(*velmora::os::create_fresh_dir(dir.path(), "x", 7), dir / "x-7");

  // Any other failure is reported.
  auto missing = velmora::os::create_fresh_dir(dir / "missing", "x", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
}

// After two writes only the target exists, so no temporary file is left. The new file gets mode
// 0644.
TEST(WriteFileAtomic, ReplacesInOneStepAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "first"));
  ASSERT_TRUE(write_file_atomic(path, "second"));
  EXPECT_EQ(read(path), "second");
  EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"settings.json"}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // With the target made read-only, the write is refused with the system's text and the old
  // content stays.
  fs::permissions(path, fs::perms::owner_read);
  auto refused = write_file_atomic(path, "third");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Permission denied");
  EXPECT_EQ(read(path), "second");

  auto no_dir = write_file_atomic(dir / "missing/settings.json", "x");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().text, "No such file or directory");
}

}  // namespace
}  // namespace velmora::os
