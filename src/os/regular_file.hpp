// Reading a small file that another program controls: only a regular file is read, and only up
// to a bound, so that a pipe, a device or an endless file in its place cannot hold the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::os {

// Why a bounded read gave nothing: the system's text, "not a regular file", or "file larger than
// <max_bytes> bytes" with the size found (the file's own, or one byte past the bound for a file
// that grew while it was read).
struct RegularFileError {
  std::string text;
  std::optional<std::uint64_t> larger;
};

// The whole content of the regular file at `path`; a link to one is followed. Anything else at
// the path (a pipe, a device, a socket, a directory) is an error, found without waiting for
// another program, and so is a file of more than `max_bytes` bytes.
std::expected<std::string, RegularFileError> read_regular_file(const std::filesystem::path& path,
                                                               std::size_t max_bytes);

}  // namespace velmora::os
