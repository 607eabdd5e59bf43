// Windows: files through the Win32 file API, paths as UTF-16. Renames and deletes are tried again
// for a moment while another program holds the file (os/transient_retry.hpp). (POSIX:
// os/file_io.cpp.)
#include "os/file_io.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "os/fs_tree.hpp"
#include "os/transient_retry.hpp"
#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct AttributeTag {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

// The path's own attributes and reparse tag; a link is not followed.
std::optional<AttributeTag> attribute_tag(const fs::path& path) {
  windows::Handle handle(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return std::nullopt;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  return AttributeTag{info.FileAttributes, info.ReparseTag};
}

bool is_link(const AttributeTag& tag) {
  return windows_entry_kind(tag.attributes, tag.reparse_tag) == EntryKind::other;
}

// The errors of a rename or delete while another program has the file open for a moment: it
// holds it without sharing, or the file is still open for deletion.
bool held_by_another_program(std::uint32_t code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// 0, or the calling thread's last error.
std::uint32_t outcome(BOOL done) { return done ? 0 : ::GetLastError(); }

Result<void> delete_entry(const fs::path& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  // A directory link is removed as a directory, which deletes the link and nothing behind it.
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::uint32_t code = retry_transient(
      [&] {
        return outcome(directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str()));
      },
      [&](std::uint32_t error) {
        // A file deleted while another program has it open keeps its name until that program
        // closes it, and so keeps its directory from being empty a moment longer.
        return held_by_another_program(error) || (directory && error == ERROR_DIR_NOT_EMPTY);
      });
  if (code != 0) return std::unexpected(windows::error_text(code));
  return {};
}

}  // namespace

Error system_error_text(const std::error_code& code) { return Error{code.message()}; }

Error errno_text(int code) { return Error{std::strerror(code)}; }

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int written = ::_write(fd, bytes.data(), chunk);
    if (written < 0) return std::unexpected(errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<UniqueFd> open_append(const fs::path& path) {
  // Append data only: the system places every write at the end of the file.
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, SHARE_ALL, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error_text());
  // Binary mode: the C runtime writes the bytes as they are.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    return std::unexpected(errno_text(errno));
  }
  return UniqueFd(fd);
}

Result<std::string> read_file(const fs::path& path) {
  windows::Handle file(::CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  std::string out;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    if (read == 0) break;
    out.append(buffer, read);
  }
  return out;
}

namespace {

Result<void> write_handle(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<void> write_file(const fs::path& path, std::string_view bytes) {
  // A link is removed first, so the write never goes through it.
  if (const auto existing = attribute_tag(path); existing && is_link(*existing)) {
    if (auto removed = delete_entry(path, existing->attributes); !removed) return removed;
  }
  // Opened and then cut to nothing, which also works on hidden files (CREATE_ALWAYS would not).
  windows::Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  if (!::SetEndOfFile(file.get())) return std::unexpected(windows::last_error_text());
  return write_handle(file.get(), bytes);
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  // A read-only file or a directory stays as it is, as a plain write would leave it.
  const DWORD existing = ::GetFileAttributesW(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return std::unexpected(windows::error_text(ERROR_ACCESS_DENIED));
  }
  static std::atomic<unsigned> counter{0};
  const fs::path temp =
      path.parent_path() /
      (L"." + path.filename().native() +
       windows::to_wide(fmt::format(".tmp-{}-{}", ::GetCurrentProcessId(), counter.fetch_add(1))));
  Result<void> written;
  {
    windows::Handle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(windows::last_error_text());
    written = write_handle(file.get(), bytes);
    if (written && !::FlushFileBuffers(file.get())) {
      written = std::unexpected(windows::last_error_text());
    }
  }
  if (written && !::MoveFileExW(temp.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = std::unexpected(windows::last_error_text());
  }
  if (!written) ::DeleteFileW(temp.c_str());
  return written;
}

Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
  if (const auto target = attribute_tag(to)) {
    if (is_link(*target)) {
      // A link at the target is removed first, so the copy never writes through it.
      if (auto removed = delete_entry(to, target->attributes); !removed) return removed;
    } else if ((target->attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
               (target->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // A read-only file is replaced as well.
      if (!::SetFileAttributesW(to.c_str(), target->attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        return std::unexpected(windows::last_error_text());
      }
    }
  }
  // The copy carries the source's attributes (read-only among them).
  if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) {
    return std::unexpected(windows::last_error_text());
  }
  return {};
}

Result<void> create_dirs(const fs::path& path) {
  if (path.empty() || is_dir(path)) return {};
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = create_dirs(parent); !made) return made;
  }
  if (!::CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_dir(path)) return {};
    return std::unexpected(windows::error_text(error));
  }
  return {};
}

Result<void> rename_path(const fs::path& from, const fs::path& to) {
  bool occupied = false;  // a directory with content is at the target: no retry helps
  const std::uint32_t code = retry_transient(
      [&]() -> std::uint32_t {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        const DWORD error = ::GetLastError();
        // An empty directory at the target is replaced as well. Removing it succeeds only while
        // it is empty, so nothing of the target's content can be lost.
        if (is_real_dir(to)) {
          if (!::RemoveDirectoryW(to.c_str())) {
            occupied = ::GetLastError() == ERROR_DIR_NOT_EMPTY;
            return error;
          }
          if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
        }
        return error;
      },
      [&](std::uint32_t error) { return !occupied && held_by_another_program(error); });
  if (code != 0) return std::unexpected(windows::error_text(code));
  return {};
}

Result<void> remove_tree(const fs::path& path) {
  const auto tag = attribute_tag(path);
  if (!tag) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return std::unexpected(windows::error_text(error));
  }
  if ((tag->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(*tag)) {
    auto entries = list_dir(path);
    if (!entries) return std::unexpected(entries.error());
    for (const DirEntry& entry : *entries) {
      // Links inside are deleted as entries of their own; what they point to stays.
      if (auto removed = remove_tree(entry.path); !removed) return removed;
    }
  }
  return delete_entry(path, tag->attributes);
}

bool entry_exists(const fs::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_dir(const fs::path& path) {
  windows::Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(handle.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_real_dir(const fs::path& path) {
  const auto tag = attribute_tag(path);
  return tag && (tag->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link(*tag);
}

}  // namespace velmora::os
