// Whole-file reads and writes, renames, recursive deletes: errors as the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "os/unique_fd.hpp"
#include "platform/result.hpp"

namespace velmora::os {

// The system's text for an error code or errno value.
Error system_error_text(const std::error_code& code);
Error errno_text(int code);

// Opens a file for appending only: every write lands at the current end, whatever else writes to
// it; created when missing, existing content kept, never truncated. The descriptor is not
// inherited by children unless handed to one (`SpawnOptions::output_fd`). On Windows other
// handles may read, write and delete the file while it is open.
Result<UniqueFd> open_append(const std::filesystem::path& path);

// Writes all bytes to the descriptor (retrying short writes).
Result<void> write_all(int fd, std::string_view bytes);

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file, then writes all bytes. A link or a special file (a pipe, a
// device) at `path` is replaced by a new file, never opened or written through.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces the file in one step: the bytes go to a temporary file in the same directory, which
// is flushed to disk and then renamed over `path`. A crash leaves either the old or the new file.
// A link or a special file (a pipe, a device) at `path` is replaced, never opened or written
// through; a directory or a read-only file there makes it fail without touching it.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Copies a regular file's bytes and permission bits to `to`, replacing a file there. A link or a
// special file at `to` is replaced by the copy, never opened or written through.
Result<void> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

Result<void> create_dirs(const std::filesystem::path& path);
Result<void> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Deletes a file or a whole tree; links inside are removed, never followed.
Result<void> remove_tree(const std::filesystem::path& path);

// Whether something (including a dangling symbolic link) is at the path.
bool entry_exists(const std::filesystem::path& path);
// Whether the path leads to a directory (links followed).
bool is_dir(const std::filesystem::path& path);
// Whether the path itself is a directory (a link to one is not).
bool is_real_dir(const std::filesystem::path& path);

}  // namespace velmora::os
