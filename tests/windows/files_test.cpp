// Files and directories on Windows: listings with attributes and reparse tags, links skipped by
// the tree copy, copies over read-only files, renames that replace, deletes, both waiting a
// moment for a program that holds a file, and UTF-8 names through UTF-16 calls.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "os/fs_tree.hpp"
#include "tests/windows/support.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using os::windows::path_utf8;
using testing::read;
using testing::TempDir;
using testing::write;

const std::string UTF8_NAME = "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt";

// The entries of a listing by UTF-8 name.
std::map<std::string, os::DirEntry> listing(const fs::path& dir) {
  std::map<std::string, os::DirEntry> out;
  auto entries = os::list_dir(dir);
  if (!entries) ADD_FAILURE() << entries.error().text;
  for (const auto& entry : entries.value_or(std::vector<os::DirEntry>{})) {
    out[path_utf8(entry.path.filename())] = entry;
  }
  return out;
}

TEST(WindowsFiles, EntryKindFollowsTheAttributesAndTheReparseTag) {
  constexpr std::uint32_t DIR = FILE_ATTRIBUTE_DIRECTORY;
  constexpr std::uint32_t REPARSE = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr std::uint32_t DEDUP = 0x80000013;  // IO_REPARSE_TAG_DEDUP: not a name surrogate
  constexpr std::uint32_t CLOUD = 0x9000001A;  // IO_REPARSE_TAG_CLOUD_6: not a name surrogate
  struct Case {
    std::uint32_t attributes;
    std::uint32_t tag;
    os::EntryKind kind;
  };
  const Case cases[] = {
      {DIR | REPARSE, IO_REPARSE_TAG_MOUNT_POINT, os::EntryKind::other},  // directory junction
      {DIR | REPARSE, IO_REPARSE_TAG_SYMLINK, os::EntryKind::other},      // directory link
      {FILE_ATTRIBUTE_ARCHIVE | REPARSE, IO_REPARSE_TAG_SYMLINK, os::EntryKind::other},
      {DIR | REPARSE, DEDUP, os::EntryKind::directory},
      {FILE_ATTRIBUTE_ARCHIVE | REPARSE, CLOUD, os::EntryKind::file},
      {DIR, 0, os::EntryKind::directory},
      {DIR | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0, os::EntryKind::directory},
      {FILE_ATTRIBUTE_ARCHIVE, 0, os::EntryKind::file},
      {FILE_ATTRIBUTE_NORMAL, 0, os::EntryKind::file},
      // A tag without the reparse-point attribute means nothing.
      {DIR, IO_REPARSE_TAG_MOUNT_POINT, os::EntryKind::directory},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::windows_entry_kind(c.attributes, c.tag), c.kind)
        << std::hex << c.attributes << " " << c.tag;
  }
}

TEST(WindowsFiles, ListingReportsNamesKindsAndAttributes) {
  TempDir dir;
  write(dir / "plain.txt", "p");
  write(dir / UTF8_NAME, "u");
  write(dir / "locked.txt", "l");
  write(dir / "sub/inner.txt", "i");
  ::SetFileAttributesW((dir / "locked.txt").c_str(),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

  const auto entries = listing(dir.path());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.at("sub").kind, os::EntryKind::directory);
  EXPECT_NE(entries.at("sub").attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(entries.at("plain.txt").kind, os::EntryKind::file);
  EXPECT_EQ(entries.at(UTF8_NAME).kind, os::EntryKind::file);
  EXPECT_EQ(read(entries.at(UTF8_NAME).path), "u");
  const auto& locked = entries.at("locked.txt");
  EXPECT_EQ(locked.kind, os::EntryKind::file);
  EXPECT_EQ(locked.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<std::uint32_t>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  for (const auto& [name, entry] : entries) EXPECT_EQ(entry.reparse_tag, 0u) << name;

  auto missing = os::list_dir(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().text.empty());
  // A file is no directory to list.
  EXPECT_FALSE(os::list_dir(dir / "plain.txt"));
}

// A directory junction through FSCTL_SET_REPARSE_POINT; false where the system refuses.
bool make_junction(const fs::path& link, const fs::path& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + target.native();
  const std::wstring& print = target.native();
  const std::size_t strings = (substitute.size() + print.size() + 2) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(16 + strings);
  const auto put16 = [&](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<unsigned char>(value & 0xff);
    buffer[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);                           // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));             // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD returned = 0;
  const BOOL made =
      ::DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(handle);
  if (!made) ::RemoveDirectoryW(link.c_str());
  return made;
}

// Where the system can make them (Windows does; Wine 8 cannot: CreateSymbolicLinkW reports
// success without making anything, and FSCTL_SET_REPARSE_POINT is not supported), a junction
// and symbolic links in a template are listed as name surrogates and not copied, while what lies
// behind them stays untouched by a delete of the tree.
TEST(WindowsFiles, LinksInATemplateAreSkippedByTheCopy) {
  TempDir dir;
  write(dir / "outside/secret.txt", "outside");
  write(dir / "template/kept.txt", "kept");
  write(dir / "template/sub/file.txt", "file");

  std::set<std::string> links;
  if (make_junction(dir / "template/junction", dir / "outside")) links.insert("junction");
  ::CreateSymbolicLinkW(
      (dir / "template/dirlink").c_str(), (dir / "outside").c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  ::CreateSymbolicLinkW((dir / "template/filelink").c_str(), (dir / "outside/secret.txt").c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const auto entries = listing(dir / "template");
  for (const char* name : {"dirlink", "filelink"}) {
    if (entries.contains(name)) links.insert(name);
  }

  ASSERT_TRUE(os::copy_dir_recursive(dir / "template", dir / "copy"));
  EXPECT_EQ(read(dir / "copy/kept.txt"), "kept");
  EXPECT_EQ(read(dir / "copy/sub/file.txt"), "file");
  for (const std::string& name : links) {
    EXPECT_NE(entries.at(name).attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << name;
    EXPECT_TRUE(IsReparseTagNameSurrogate(entries.at(name).reparse_tag)) << name;
    EXPECT_EQ(entries.at(name).kind, os::EntryKind::other) << name;
    EXPECT_FALSE(os::entry_exists(dir / "copy" / name)) << name;
  }
  ASSERT_TRUE(os::remove_tree(dir / "template"));
  EXPECT_EQ(read(dir / "outside/secret.txt"), "outside");
  if (links.empty()) GTEST_SKIP() << "this system made no junction or symbolic link";
}

TEST(WindowsFiles, CopyReplacesFilesAndKeepsUtf8Names) {
  TempDir dir;
  write(dir / "from/a.txt", "new a");
  write(dir / ("from/" + UTF8_NAME), "unicode");
  write(dir / "from/deep/er/b.txt", "b");
  write(dir / "to/a.txt", "old a");
  write(dir / "to/own.txt", "own");
  ASSERT_TRUE(os::copy_dir_recursive(dir / "from", dir / "to"));
  EXPECT_EQ(read(dir / "to/a.txt"), "new a");
  EXPECT_EQ(read(dir / ("to/" + UTF8_NAME)), "unicode");
  EXPECT_EQ(read(dir / "to/deep/er/b.txt"), "b");
  EXPECT_EQ(read(dir / "to/own.txt"), "own");
  EXPECT_FALSE(os::copy_dir_recursive(dir / "missing", dir / "to2"));
}

// Files of a git repository and of a template unpacked from an archive are often read-only; the
// tree copy (template and locale overrides) replaces them like any other file.
TEST(WindowsFiles, CopyReplacesReadOnlyFiles) {
  TempDir dir;
  write(dir / "from/pack.idx", "new");
  write(dir / "from/sub/settings.json", "new settings");
  write(dir / "to/pack.idx", "old");
  write(dir / "to/sub/settings.json", "old settings");
  for (const char* name : {"to/pack.idx", "to/sub/settings.json"}) {
    ASSERT_TRUE(::SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_READONLY));
  }
  ASSERT_TRUE(os::copy_file_replacing(dir / "from/pack.idx", dir / "to/pack.idx"));
  EXPECT_EQ(read(dir / "to/pack.idx"), "new");
  ASSERT_TRUE(os::copy_dir_recursive(dir / "from", dir / "to"));
  EXPECT_EQ(read(dir / "to/sub/settings.json"), "new settings");
  // The copy carries the source's attributes: a read-only source gives a read-only copy.
  ASSERT_TRUE(::SetFileAttributesW((dir / "from/pack.idx").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(os::copy_file_replacing(dir / "from/pack.idx", dir / "to/copy.idx"));
  EXPECT_NE(::GetFileAttributesW((dir / "to/copy.idx").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// A rename or delete that another program blocks for a moment succeeds once it lets go; one that
// stays blocked fails within a few hundred milliseconds with the system's text. A program that
// shares deletion (as the search indexer does) lets the file be deleted, but its name stays until
// the program closes it, and so the directory is not empty yet.
TEST(WindowsFiles, RenamesAndDeletesWaitBrieflyForAProgramHoldingAFile) {
  constexpr DWORD SCANNER = FILE_SHARE_READ;
  constexpr DWORD INDEXER = FILE_SHARE_READ | FILE_SHARE_DELETE;
  struct Case {
    std::string name;
    DWORD share;
    std::function<Result<void>(const TempDir&)> operation;
    std::string gone;      // what the operation removes when it succeeds
    bool held_file_stays;  // when the operation fails
  };
  const Case cases[] = {
      {"rename of a file", SCANNER,
       [](const TempDir& d) { return os::rename_path(d / "tree/new.pack", d / "tree/moved.pack"); },
       "tree/new.pack", true},
      {"delete of a tree", SCANNER, [](const TempDir& d) { return os::remove_tree(d / "tree"); },
       "tree", true},
      {"delete of a tree while deletion is shared", INDEXER,
       [](const TempDir& d) { return os::remove_tree(d / "tree"); }, "tree", false},
      {"rename of a directory", SCANNER,
       [](const TempDir& d) { return os::rename_path(d / "tree", d / "moved"); }, "tree", true},
  };
  const std::string held = "tree/new.pack";
  for (const Case& c : cases) {
    {
      TempDir dir;
      write(dir / held, "pack");
      testing::Holder brief(dir / held, std::chrono::milliseconds(120), c.share);
      ASSERT_TRUE(brief.holds()) << c.name;
      const auto done = c.operation(dir);
      EXPECT_TRUE(done) << c.name << ": " << done.error().text;
      EXPECT_FALSE(os::entry_exists(dir / c.gone)) << c.name;
    }
    {
      TempDir dir;
      write(dir / held, "pack");
      testing::Holder long_held(dir / held, std::chrono::milliseconds(1200), c.share);
      const auto start = std::chrono::steady_clock::now();
      const auto done = c.operation(dir);
      const auto spent = std::chrono::steady_clock::now() - start;
      if (done) {
        // Wine renames a directory whatever is open inside it, as its Unix host does.
        EXPECT_EQ(c.name, "rename of a directory");
        continue;
      }
      EXPECT_FALSE(done.error().text.empty()) << c.name;
      EXPECT_GE(spent, std::chrono::milliseconds(300)) << c.name;
      EXPECT_LT(spent, std::chrono::milliseconds(1500)) << c.name;
      if (c.held_file_stays) {
        EXPECT_EQ(read(dir / held), "pack") << c.name;
      }
    }
  }
}

TEST(WindowsFiles, RenameReplacesAFileOrAnEmptyDirectory) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> arrange;
    bool moves;
  };
  const Case cases[] = {
      {"file over file", [](const TempDir& d) { write(d / "from", "new"), write(d / "to", "old"); },
       true},
      {"file to nowhere", [](const TempDir& d) { write(d / "from", "new"); }, true},
      {"directory over empty directory",
       [](const TempDir& d) {
         write(d / "from/inner.txt", "new");
         (void)os::create_dirs(d / "to");
       },
       true},
      {"directory over non-empty directory",
       [](const TempDir& d) {
         write(d / "from/inner.txt", "new");
         write(d / "to/keep.txt", "old");
       },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.arrange(dir);
    const auto moved = os::rename_path(dir / "from", dir / "to");
    EXPECT_EQ(moved.has_value(), c.moves) << c.name;
    if (c.moves) {
      EXPECT_FALSE(os::entry_exists(dir / "from")) << c.name;
      const auto file = os::is_real_dir(dir / "to") ? dir / "to/inner.txt" : dir / "to";
      EXPECT_EQ(read(file), "new") << c.name;
    } else {
      EXPECT_FALSE(moved.error().text.empty());
      EXPECT_EQ(read(dir / "from/inner.txt"), "new") << c.name;
      EXPECT_EQ(read(dir / "to/keep.txt"), "old") << c.name;
    }
  }
}

TEST(WindowsFiles, RemoveTreeDeletesReadOnlyEntriesAndIgnoresMissingPaths) {
  TempDir dir;
  write(dir / "tree/a/b/c.txt", "c");
  write(dir / "tree/locked.txt", "l");
  ::SetFileAttributesW((dir / "tree/locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ::SetFileAttributesW((dir / "tree/a").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(os::remove_tree(dir / "tree"));
  EXPECT_FALSE(os::entry_exists(dir / "tree"));
  EXPECT_TRUE(os::remove_tree(dir / "tree"));
}

TEST(WindowsFiles, WholeFileWritesAndTests) {
  TempDir dir;
  const auto file = dir / "settings.json";
  ASSERT_TRUE(os::write_file(file, "first, longer"));
  ASSERT_TRUE(os::write_file(file, "second"));
  EXPECT_EQ(read(file), "second");
  ASSERT_TRUE(os::write_file_atomic(file, "third\r\n"));
  EXPECT_EQ(read(file), "third\r\n");
  EXPECT_EQ(listing(dir.path()).size(), 1u);  // no temporary file left behind
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(os::write_file_atomic(file, "refused"));
  EXPECT_EQ(read(file), "third\r\n");
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_TRUE(os::entry_exists(file));
  EXPECT_FALSE(os::is_dir(file));
  EXPECT_TRUE(os::is_dir(dir.path()));
  EXPECT_TRUE(os::is_real_dir(dir.path()));
  EXPECT_FALSE(os::entry_exists(dir / "missing"));
  auto missing = os::read_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().text.empty());
}

// A link where a whole file is written (.gitignore, .template-version) is replaced by the file;
// what it points to stays as it was.
TEST(WindowsFiles, AWholeFileWriteReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  write(dir / "outside/secret.txt", "outside");
  const auto link = dir / "workspace/.gitignore";
  (void)os::create_dirs(link.parent_path());
  ::CreateSymbolicLinkW(link.c_str(), (dir / "outside/secret.txt").c_str(),
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const auto before = listing(link.parent_path());
  if (!before.contains(".gitignore") || before.at(".gitignore").kind != os::EntryKind::other) {
    GTEST_SKIP() << "this system made no symbolic link";
  }
  ASSERT_TRUE(os::write_file(link, "database/\n"));
  EXPECT_EQ(read(link), "database/\n");
  EXPECT_EQ(listing(link.parent_path()).at(".gitignore").kind, os::EntryKind::file);
  EXPECT_EQ(read(dir / "outside/secret.txt"), "outside");
}

}  // namespace
}  // namespace velmora
