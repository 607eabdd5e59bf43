// Path texts by this platform's (POSIX) rules, for the framework's path commands: "/" is the one
// separator, a path is absolute when it begins with "/", and nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

bool path_is_absolute(std::string_view path);

// "." and empty components dropped, ".." taken against the component before it ("/.." is "/"), a
// trailing "/" kept; "" becomes ".".
std::string path_normalize(std::string_view path);

// The non-empty parts joined by "/" and normalized; "." when there are none.
std::string path_join(const std::vector<std::string>& parts);

// The parts taken from the last absolute one (or `cwd` before them all), joined and normalized,
// without a trailing "/".
std::string path_resolve(const std::vector<std::string>& parts, std::string_view cwd);

// As POSIX dirname(3) and basename(3): trailing "/" ignored; "/" for the root; "." (dirname) for
// a path without "/". basename takes `ext` off the end when the name ends with it and is longer.
std::string path_dirname(std::string_view path);
std::string path_basename(std::string_view path,
                          const std::optional<std::string>& ext = std::nullopt);

// The last "." of the last component and what follows (".gz" of "a.tar.gz"); "" when the name
// has no "." but at its start (".profile") and for "..".
std::string path_extname(std::string_view path);

}  // namespace velmora::platform
