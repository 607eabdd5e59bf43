// Directory trees: listing with entry kinds, copying without following links, merging by moves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace velmora::os {

// What a listing entry is, taken from the entry itself (links are not followed).
enum class EntryKind {
  directory,
  file,   // a regular file
  other,  // a symbolic link, a directory junction, a device, a pipe, a socket
};

struct DirEntry {
  std::filesystem::path path;  // the listed directory joined with the entry's name
  EntryKind kind = EntryKind::other;
  // Windows only (0 elsewhere): the entry's file attributes as the listing reports them, and for
  // a reparse point its reparse tag.
  std::uint32_t attributes = 0;
  std::uint32_t reparse_tag = 0;
};

#ifdef _WIN32
// The kind of a Windows listing entry: a reparse point whose tag is a name surrogate (bit 29:
// symbolic links and directory junctions) is `other`, never followed; otherwise the directory
// attribute makes a directory and anything else is a file.
EntryKind windows_entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag);
#endif

// A path's file name as UTF-8 text; whatever UTF-8 cannot represent (invalid bytes on POSIX, a
// lone surrogate on Windows) becomes U+FFFD.
std::string file_name_text(const std::filesystem::path& path);

// Creates a new, empty directory "<prefix>-<n>" inside `parent` (which must exist) and returns
// its path: n is `first`, or the next number after it whose name is free. A name already taken by
// anything (a directory too) is never used, so the caller owns the directory alone; this relies on
// the system's directory creation failing for a name that exists.
Result<std::filesystem::path> create_fresh_dir(const std::filesystem::path& parent,
                                               std::string_view prefix, std::uint64_t first);

// Lists a directory ("." and ".." left out) in the order the system gives.
Result<std::vector<DirEntry>> list_dir(const std::filesystem::path& dir);

// Copies the tree at `source` into `destination` (created when missing). Directories are copied
// recursively and regular files replace what is at their target; symbolic links and every other
// kind of entry are skipped without being followed. The first error ends the copy; what was
// copied so far stays.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& destination);

// Moves into `destination` (created when missing) every entry of `source` that the destination
// lacks, descending where both sides hold a directory. Where the destination already has an
// entry of another kind, the destination's entry wins and the source's stays behind.
Result<void> merge_dir_into(const std::filesystem::path& source,
                            const std::filesystem::path& destination);

}  // namespace velmora::os
