/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls, each run twice (once to
 * size the output, once to fill it), and turns a Windows error code into UTF-8 message text.
 */
#include "os/windows/text.hpp"

#include <fmt/format.h>
#include <windows.h>

#include "os/text.hpp"

namespace velmora::os::windows {

std::wstring to_wide(std::string_view utf8) {
  // Empty input returns at once, since the conversion call fails on a zero length.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With a null buffer the call returns the count of UTF-16 units needed; because the length is
  // given explicitly, no terminating NUL is counted or written.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::filesystem::path utf8_path(std::string_view utf8) {
  return std::filesystem::path(to_wide(utf8));
}

std::string path_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

Error error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and writes its address through `buffer`, which is why it is
  // freed with LocalFree; inserts are ignored so that placeholders in the text stay literal.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return Error{fmt::format("Windows error {}", code)};
  std::wstring_view message(buffer, length);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  // Converted before the buffer is freed, since `message` still views it.
  Error error{to_utf8(message)};
  ::LocalFree(buffer);
  return error;
}

// GetLastError must be read right after the failing call, before any other Windows call can
// overwrite it.
Error last_error_text() { return error_text(::GetLastError()); }

}  // namespace velmora::os::windows

namespace velmora::os {

std::string utf8_lossy(std::wstring_view utf16) { return windows::to_utf8(utf16); }

}  // namespace velmora::os
