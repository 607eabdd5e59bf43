// Reading a small file that another program controls: only a regular file is read, and only up
// to a bound, so that a pipe, a device or an endless file in its place cannot hold the reader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace velmora::os {

// The whole content of the regular file at `path`; a link to one is followed. Anything else at
// the path (a pipe, a device, a socket, a directory) is an error, found without waiting for
// another program, and so is a file of more than `max_bytes` bytes.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace velmora::os
