// Content types of the pages' own origin, chosen by file extension.
#pragma once

#include <string_view>

namespace velmora::platform::gtk {

// The MIME type for `path` ("/main.js" -> "text/javascript"); "application/octet-stream" when the
// extension is unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace velmora::platform::gtk
