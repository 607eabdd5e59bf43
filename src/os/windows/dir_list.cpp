// Windows: directory listing through FindFirstFileW, which reports each entry's attributes and,
// for a reparse point, its reparse tag. (POSIX: os/dir_list.cpp.)
#include <windows.h>

#include "os/fs_tree.hpp"
#include "os/windows/text.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

// A reparse point with a name-surrogate tag, such as a symbolic link or junction, counts as other,
// so callers do not follow it into its target; any other entry is a directory or a file by its
// attribute.
EntryKind windows_entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag)) {
    return EntryKind::other;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::file;
}

Result<std::vector<DirEntry>> list_dir(const fs::path& dir) {
  WIN32_FIND_DATAW found{};
  // The pattern * matches every entry, including . and .., which are skipped below.
  const fs::path pattern = dir / L"*";
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error_text());
  std::vector<DirEntry> entries;
  // Holds a value unless the listing stops on a real error; only its error is ever returned.
  Result<std::vector<DirEntry>> result;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      // dwReserved0 holds the reparse tag when the entry is a reparse point.
      const std::uint32_t tag =
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
      entries.push_back(DirEntry{.path = dir / fs::path(std::wstring(name)),
                                 .kind = windows_entry_kind(found.dwFileAttributes, tag),
                                 .attributes = found.dwFileAttributes,
                                 .reparse_tag = tag});
    }
    if (!::FindNextFileW(search, &found)) {
      const DWORD error = ::GetLastError();
      // ERROR_NO_MORE_FILES ends the listing normally; any other failure discards the entries
      // gathered so far.
      if (error != ERROR_NO_MORE_FILES) result = std::unexpected(windows::error_text(error));
      break;
    }
  }
  ::FindClose(search);
  // Checked only after the search handle is closed, so an error does not leave it open.
  if (!result) return result;
  return entries;
}

}  // namespace velmora::os
