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

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
  windows::Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(windows::last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(fmt::format("not a regular file ({})", windows::path_utf8(path)));
  }
  const auto too_large = [&] {
    return fail(fmt::format("file larger than {} bytes ({})", max_bytes, windows::path_utf8(path)));
  };
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_large();

  // The file may grow while it is read: one byte past the bound is enough to tell.
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  char buffer[16384];
  for (;;) {
    const std::size_t room = max_bytes - out.size() + 1;
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, static_cast<DWORD>(std::min(sizeof buffer, room)), &read,
                    nullptr)) {
      return std::unexpected(windows::last_error_text());
    }
    if (read == 0) break;
    out.append(buffer, read);
    if (out.size() > max_bytes) return too_large();
  }
  return out;
}

}  // namespace velmora::os
