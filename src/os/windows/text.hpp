// UTF-8 inside, UTF-16 at every Windows call: the conversions between the two, and the system's
// text for a Windows error code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace velmora::os::windows {

// Invalid input (a lone surrogate, an ill-formed UTF-8 sequence) becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// A path from UTF-8 text, and a path's UTF-8 text. (A path made straight from a narrow string
// would take it as text of the ANSI code page.)
std::filesystem::path utf8_path(std::string_view utf8);
std::string path_utf8(const std::filesystem::path& path);

// The system's message for a Windows error code, without its trailing line end.
Error error_text(std::uint32_t code);
// The message for the calling thread's last error (GetLastError).
Error last_error_text();

}  // namespace velmora::os::windows
