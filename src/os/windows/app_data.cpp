/*
 * Finds the roaming application-data folder through the shell's known-folder call and joins an
 * identifier to it.
 */
#include "os/windows/app_data.hpp"

// clang-format off
#include <windows.h>
#include <shlobj.h>  // after windows.h, which it needs; brings knownfolders.h
// clang-format on

#include "os/windows/text.hpp"

namespace velmora::os::windows {

Result<std::filesystem::path> roaming_app_data_dir() {
  wchar_t* folder = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    return std::unexpected(error_text(static_cast<std::uint32_t>(result)));
  }
  // The path copies the text, so it is built before the buffer is freed.
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto roaming = roaming_app_data_dir();
  // An error passes through unchanged.
  if (!roaming) return roaming;
  return *roaming / utf8_path(identifier);
}

}  // namespace velmora::os::windows
