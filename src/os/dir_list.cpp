// POSIX: directory listing through readdir. (Windows: windows/dir_list.cpp.)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "os/file_io.hpp"
#include "os/fs_tree.hpp"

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
    // readdir returns null both at the end and on failure; clearing errno first is what tells the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno_text(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    // The entries for the directory itself and its parent are left out; the rest come in whatever
    // order readdir returns them.
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::other;
    switch (entry->d_type) {
      case DT_DIR: kind = EntryKind::directory; break;
      case DT_REG: kind = EntryKind::file; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type out of the listing; ask without following links.
        struct stat info {};
        // The name is looked up relative to the open directory's descriptor; a link is reported as
        // other, never as what it points to.
        if (::fstatat(::dirfd(handle.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(errno_text(errno));
        }
        kind = kind_of_mode(info.st_mode);
        break;
      }
      // Links, pipes, devices and sockets all count as other, and a link is not followed.
      default: kind = EntryKind::other; break;
    }
    // Each path is the given directory joined with the bare name, so a relative directory gives
    // relative paths.
    entries.push_back(DirEntry{.path = dir / name, .kind = kind});
  }
  return entries;
}

}  // namespace velmora::os
