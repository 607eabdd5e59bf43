#include "os/fs_tree.hpp"

#include <fmt/format.h>

#include <system_error>

#include "os/file_io.hpp"
#include "os/text.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

std::string file_name_text(const fs::path& path) { return utf8_lossy(path.filename().native()); }

Result<fs::path> create_fresh_dir(const fs::path& parent, std::string_view prefix,
                                  std::uint64_t first) {
  for (std::uint64_t n = first;; ++n) {
    const fs::path dir = parent / fmt::format("{}-{}", prefix, n);
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
    // Nothing was created: the name is taken (by a directory, which reports no error, or by
    // something else), and the next number is tried; any other failure is the caller's.
    if (ec && ec != std::errc::file_exists) return std::unexpected(system_error_text(ec));
  }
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
