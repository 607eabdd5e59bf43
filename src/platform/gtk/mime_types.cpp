/*
 * Picks a content type from a path's file extension, compared case-insensitively against a fixed
 * table of 17 web formats; any other extension gets "application/octet-stream".
 */
#include "platform/gtk/mime_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace velmora::platform::gtk {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> TYPES{{
    {"html", "text/html"},        {"htm", "text/html"},
    {"js", "text/javascript"},    {"mjs", "text/javascript"},
    {"css", "text/css"},          {"json", "application/json"},
    {"png", "image/png"},         {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
    {"webp", "image/webp"},       {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last path segment is searched for a dot, so "/a.b/file" has no extension. In
  // "x.tar.gz", only "gz" is checked, and it is unknown.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // Lowercasing makes "/Logo.PNG" match "png" and yield "image/png". A trailing dot leaves an
  // empty extension, which matches nothing.
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : TYPES) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace velmora::platform::gtk
