// The URL opener service: web, mail and telephone addresses go to the system's default handler
// (GIO), files are shown in the file manager.
#pragma once

#include <string>
#include <vector>

#include "platform/result.hpp"

namespace velmora::platform::gtk {

// Opens an http, https, mailto or tel address with the default handler; other schemes are refused.
Result<void> open_in_default_handler(const std::string& url);

// Shows each path selected in the file manager (FileManager1 over D-Bus), or opens its folder.
Result<void> reveal_in_file_manager(const std::vector<std::string>& paths);

}  // namespace velmora::platform::gtk
