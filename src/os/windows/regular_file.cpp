// Windows: the file is opened as it is found (a directory too, so that it can be told apart) and
// judged by its open handle: only a disk file that is not a directory is read. (POSIX:
// os/regular_file.cpp.)
#include "os/regular_file.hpp"

#include <windows.h>

#include <cstdint>

#include "os/bounded_read.hpp"
#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

std::expected<std::string, RegularFileError> read_regular_file(const fs::path& path,
                                                               std::size_t max_bytes) {
  windows::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(system_failure(windows::last_error_text().text));
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(not_a_regular_file());
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return read_within(
      size, max_bytes,
      [&](char* buffer, std::size_t room) -> std::expected<std::size_t, std::string> {
        DWORD read = 0;
        if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(room), &read, nullptr)) {
          return std::unexpected(windows::last_error_text().text);
        }
        return read;
      });
}

}  // namespace velmora::os
