// Windows: the file is opened as it is found (a directory too, so that it can be told apart) and
// judged by its open handle: only a disk file that is not a directory is read. (POSIX:
// os/regular_file.cpp.)
#include "os/regular_file.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <algorithm>

#include "os/windows/handle.hpp"
#include "os/windows/text.hpp"

namespace velmora::os {

namespace fs = std::filesystem;

std::expected<std::string, RegularFileError> read_regular_file(const fs::path& path,
                                                               std::size_t max_bytes) {
  const auto failed = [](std::string text) {
    return std::unexpected(RegularFileError{std::move(text), std::nullopt});
  };
  const auto too_large = [max_bytes](std::uint64_t size) {
    return std::unexpected(
        RegularFileError{fmt::format("file larger than {} bytes", max_bytes), size});
  };
  windows::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return failed(windows::last_error_text().text);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return failed("not a regular file");
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_large(size);

  // The file may grow while it is read: one byte past the bound is enough to tell.
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    const std::size_t room = max_bytes - out.size() + 1;
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(std::min(sizeof buffer, room)), &read,
                    nullptr)) {
      return failed(windows::last_error_text().text);
    }
    if (read == 0) break;
    out.append(buffer, read);
    if (out.size() > max_bytes) return too_large(out.size());
  }
  return out;
}

}  // namespace velmora::os
