#include "os/fs_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "os/file_io.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISREG(mode)) return EntryKind::file;
  return EntryKind::other;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result<std::vector<DirEntry>> list_dir(const fs::path& dir) {
  std::unique_ptr<DIR, DirCloser> handle(::opendir(dir.c_str()));
  if (!handle) return std::unexpected(errno_text(errno));
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno_text(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (entry->d_type) {
      case DT_DIR: kind = EntryKind::directory; break;
      case DT_REG: kind = EntryKind::file; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing; ask without following links.
        struct stat info {};
        if (::fstatat(::dirfd(handle.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(errno_text(errno));
        }
        kind = kind_of_mode(info.st_mode);
        break;
      }
      default: kind = EntryKind::other; break;
    }
    entries.push_back(DirEntry{dir / name, kind});
  }
  return entries;
}

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  if (!is_dir(destination)) {
    if (auto made = create_dirs(destination); !made) return made;
  }
  auto entries = list_dir(source);
  if (!entries) return std::unexpected(entries.error());
  for (const DirEntry& entry : *entries) {
    const fs::path target = destination / entry.path.filename();
    switch (entry.kind) {
      case EntryKind::other:
        // Links are never followed: nothing behind them is read or copied.
        break;
      case EntryKind::directory:
        if (auto copied = copy_dir_recursive(entry.path, target); !copied) return copied;
        break;
      case EntryKind::file:
        // The target's parent is `destination`, made above.
        if (auto copied = copy_file_replacing(entry.path, target); !copied) return copied;
        break;
    }
  }
  return {};
}

Result<void> merge_dir_into(const fs::path& source, const fs::path& destination) {
  if (auto made = create_dirs(destination); !made) return made;
  auto entries = list_dir(source);
  if (!entries) return std::unexpected(entries.error());
  for (const DirEntry& entry : *entries) {
    const fs::path target = destination / entry.path.filename();
    if (!entry_exists(target)) {
      if (auto moved = rename_path(entry.path, target); !moved) return moved;
    } else if (entry.kind == EntryKind::directory && is_dir(target)) {
      // Only a real directory is descended into: a link in the source is never followed, so
      // nothing outside the tree is moved.
      if (auto merged = merge_dir_into(entry.path, target); !merged) return merged;
    }
    // Otherwise the destination's entry wins and the source's stays where it is.
  }
  return {};
}

}  // namespace velmora::os
